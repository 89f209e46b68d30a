#include "app/core/settings/models/skip_mode.h"

namespace velmo::settings {

QString name(SkipMode value)
{
    switch (value) {
    case SkipMode::disabled:
        return QStringLiteral("disabled");
    case SkipMode::manual:
        return QStringLiteral("manual");
    case SkipMode::auto_:
        return QStringLiteral("auto");
    }
    return {};
}

QString textForm(SkipMode value)
{
    return QStringLiteral("SkipMode.") + name(value);
}

std::optional<SkipMode> skipModeFromPosition(qint64 position)
{
    if (position < 0 || position >= static_cast<qint64>(kAllSkipModes.size()))
        return std::nullopt;
    return kAllSkipModes[static_cast<std::size_t>(position)];
}

QString label(SkipMode value)
{
    switch (value) {
    case SkipMode::disabled:
        return QStringLiteral("Desactivado");
    case SkipMode::manual:
        return QStringLiteral("Manual");
    case SkipMode::auto_:
        return QString::fromUtf8("Automático");
    }
    return {};
}

} // namespace velmo::settings
