#include "app/core/settings/models/settings_state.h"

namespace velmo::settings {

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

SettingsState SettingsState::withEnableSubtitleReading(bool value) const
{
    SettingsState copy = *this;
    copy.enableSubtitleReading = value;
    return copy;
}

SettingsState SettingsState::withThemeMode(ThemeMode value) const
{
    SettingsState copy = *this;
    copy.themeMode = value;
    return copy;
}

SettingsState SettingsState::withLayoutMode(AppLayoutMode value) const
{
    SettingsState copy = *this;
    copy.layoutMode = value;
    return copy;
}

SettingsState SettingsState::withDefaultPlaybackQuality(QualityProfile value) const
{
    SettingsState copy = *this;
    copy.defaultPlaybackQuality = value;
    return copy;
}

SettingsState SettingsState::withPreferredTranscodingCodec(TranscodingCodec value) const
{
    SettingsState copy = *this;
    copy.preferredTranscodingCodec = value;
    return copy;
}

SettingsState SettingsState::withSkipIntroMode(SkipMode value) const
{
    SettingsState copy = *this;
    copy.skipIntroMode = value;
    return copy;
}

SettingsState SettingsState::withPlayerEngine(PlayerEngineType value) const
{
    SettingsState copy = *this;
    copy.playerEngine = value;
    return copy;
}

SettingsState SettingsState::withAutoPlayNextEpisode(bool value) const
{
    SettingsState copy = *this;
    copy.autoPlayNextEpisode = value;
    return copy;
}

SettingsState SettingsState::withDownloadsWifiOnly(bool value) const
{
    SettingsState copy = *this;
    copy.downloadsWifiOnly = value;
    return copy;
}

SettingsState SettingsState::withPlayerControlsTimeout(int value) const
{
    SettingsState copy = *this;
    copy.playerControlsTimeout = value;
    return copy;
}

SettingsState SettingsState::withEnableHardwareAcceleration(bool value) const
{
    SettingsState copy = *this;
    copy.enableHardwareAcceleration = value;
    return copy;
}

QString SettingsState::toString() const
{
    return QStringLiteral("SettingsState(enableSubtitleReading: ") + boolText(enableSubtitleReading)
        + QStringLiteral(", themeMode: ") + settings::textForm(themeMode)
        + QStringLiteral(", layoutMode: ") + settings::textForm(layoutMode)
        + QStringLiteral(", defaultPlaybackQuality: ") + textForm(defaultPlaybackQuality)
        + QStringLiteral(", preferredTranscodingCodec: ") + settings::textForm(preferredTranscodingCodec)
        + QStringLiteral(", skipIntroMode: ") + settings::textForm(skipIntroMode)
        + QStringLiteral(", playerEngine: ") + settings::textForm(playerEngine)
        + QStringLiteral(", autoPlayNextEpisode: ") + boolText(autoPlayNextEpisode)
        + QStringLiteral(", downloadsWifiOnly: ") + boolText(downloadsWifiOnly)
        + QStringLiteral(", playerControlsTimeout: ") + QString::number(playerControlsTimeout)
        + QStringLiteral(", enableHardwareAcceleration: ") + boolText(enableHardwareAcceleration)
        + QStringLiteral(")");
}

} // namespace velmo::settings
