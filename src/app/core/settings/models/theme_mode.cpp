/*
 * Converts ThemeMode to text and turns a stored position back into a value.
 */
#include "app/core/settings/models/theme_mode.h"

namespace velmo::settings {

QString name(ThemeMode value)
{
    switch (value) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

QString textForm(ThemeMode value)
{
    return QStringLiteral("ThemeMode.") + name(value);
}

std::optional<ThemeMode> themeModeFromPosition(qint64 position)
{
    // Checked as a signed number before the cast, since -1 would otherwise become a huge index; 0
    // to 2 pass.
    if (position < 0 || position >= static_cast<qint64>(kAllThemeModes.size()))
        return std::nullopt;
    return kAllThemeModes[static_cast<std::size_t>(position)];
}

} // namespace velmo::settings
