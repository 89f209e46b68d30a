/*
 * Lets tests name a stored setting without spelling its key text. The functions in keys read the
 * text from the app's own settings table, so a changed key reaches the tests by itself. The preset
 * helpers translate between a QualityProfile, its index in kAllQualityProfiles and its name.
 */
#pragma once

// Test helpers over settings_table.h: the key texts by name, and the presets by stored position.

#include "app/core/settings/settings_table.h"

#include <QString>

#include <optional>

namespace velmo::settings {

namespace keys {
// The setting is picked by its SettingsState field as a template argument, so a renamed or removed
// field stops the build instead of giving a wrong key.
inline QString subtitleReading()
{
    return settingOf<&SettingsState::enableSubtitleReading>().key.toString();
}
inline QString themeMode()
{
    return settingOf<&SettingsState::themeMode>().key.toString();
}
inline QString layoutMode()
{
    return settingOf<&SettingsState::layoutMode>().key.toString();
}
// The three playback quality keys come from named constants, not from a state field.
inline QString playbackQuality()
{
    return kBasePlaybackQuality.key.toString();
}
inline QString wifiPlaybackQuality()
{
    return kWifiPlaybackQuality.key.toString();
}
inline QString mobilePlaybackQuality()
{
    return kMobilePlaybackQuality.key.toString();
}
inline QString transcodingCodec()
{
    return settingOf<&SettingsState::preferredTranscodingCodec>().key.toString();
}
inline QString skipIntroMode()
{
    return settingOf<&SettingsState::skipIntroMode>().key.toString();
}
inline QString playerEngine()
{
    return settingOf<&SettingsState::playerEngine>().key.toString();
}
inline QString autoPlay()
{
    return settingOf<&SettingsState::autoPlayNextEpisode>().key.toString();
}
inline QString downloadsWifiOnly()
{
    return settingOf<&SettingsState::downloadsWifiOnly>().key.toString();
}
inline QString playerControlsTimeout()
{
    return settingOf<&SettingsState::playerControlsTimeout>().key.toString();
}
inline QString hardwareAcceleration()
{
    return settingOf<&SettingsState::enableHardwareAcceleration>().key.toString();
}
} // namespace keys

// The position a preset is stored at: 0 for direct ... 6 for ask.
inline int position(QualityProfile profile)
{
    for (std::size_t i = 0; i < kAllQualityProfiles.size(); ++i) {
        if (kAllQualityProfiles[i] == profile)
            return int(i);
    }
    // A profile that is not in the table gives -1, which qualityProfileFromPosition() turns into
    // nullopt.
    return -1;
}

inline std::optional<QualityProfile> qualityProfileFromPosition(qint64 position)
{
    // The range is checked in qint64 before the cast to an index, so neither a negative nor a very
    // large stored number can wrap into a valid one. Position 0 is accepted, size() is not.
    if (position < 0 || position >= static_cast<qint64>(kAllQualityProfiles.size()))
        return std::nullopt;
    return kAllQualityProfiles[static_cast<std::size_t>(position)];
}

inline std::optional<QualityProfile> qualityProfileFromName(const QString &name)
{
    return valueNamed(kAllQualityProfiles, name);
}

} // namespace velmo::settings
