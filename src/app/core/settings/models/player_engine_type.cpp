/*
 * Conversions between a playback engine and its name, text form and position, where the lookup by
 * name reuses name() so both directions agree.
 */
#include "app/core/settings/models/player_engine_type.h"

namespace velmo::settings {

QString name(PlayerEngineType value)
{
    switch (value) {
    case PlayerEngineType::mpv:
        return QStringLiteral("mpv");
    }
    return {};
}

QString textForm(PlayerEngineType value)
{
    return QStringLiteral("PlayerEngineType.") + name(value);
}

std::optional<PlayerEngineType> playerEngineTypeFromPosition(qint64 position)
{
    // With one engine, position 0 gives mpv, while -1 and 1 give none.
    if (position < 0 || position >= static_cast<qint64>(kAllPlayerEngineTypes.size()))
        return std::nullopt;
    return kAllPlayerEngineTypes[static_cast<std::size_t>(position)];
}

// The match is exact, so "MPV" finds nothing. A new engine must be in both the array and the
// switch of name() to be found.
std::optional<PlayerEngineType> playerEngineTypeFromName(const QString &text)
{
    for (const auto value : kAllPlayerEngineTypes) {
        if (name(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace velmo::settings
