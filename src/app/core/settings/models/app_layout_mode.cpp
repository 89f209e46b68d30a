/*
 * Conversions between a layout mode and its name, its text form and its stored position.
 */
#include "app/core/settings/models/app_layout_mode.h"

namespace velmo::settings {

QString name(AppLayoutMode value)
{
    switch (value) {
    case AppLayoutMode::auto_:
        return QStringLiteral("auto");
    case AppLayoutMode::mobile:
        return QStringLiteral("mobile");
    case AppLayoutMode::tablet:
        return QStringLiteral("tablet");
    }
    // Reached by a number cast to the type that matches no enumerator; textForm then gives
    // "AppLayoutMode." alone.
    return {};
}

QString textForm(AppLayoutMode value)
{
    return QStringLiteral("AppLayoutMode.") + name(value);
}

std::optional<AppLayoutMode> appLayoutModeFromPosition(qint64 position)
{
    // Checked while still signed, since -1 cast to size_t would be a huge index. With three modes,
    // 2 gives tablet and 3 gives none.
    if (position < 0 || position >= static_cast<qint64>(kAllAppLayoutModes.size()))
        return std::nullopt;
    return kAllAppLayoutModes[static_cast<std::size_t>(position)];
}

} // namespace velmo::settings
