#pragma once

#include "app/core/settings/models/quality_profile.h"
#include "app/core/settings/models/app_layout_mode.h"
#include "app/core/settings/models/player_engine_type.h"
#include "app/core/settings/models/skip_mode.h"
#include "app/core/settings/models/theme_mode.h"
#include "app/core/settings/models/transcoding_codec.h"

#include <QString>

namespace velmo::settings {

// One immutable snapshot of the user's settings. Replaced whole on every change; copy it with
// one field changed through the with...() functions:
//   const auto next = current.withThemeMode(ThemeMode::dark);
struct SettingsState {
    bool enableSubtitleReading = true;
    ThemeMode themeMode = ThemeMode::system;
    AppLayoutMode layoutMode = AppLayoutMode::auto_;
    QualityProfile defaultPlaybackQuality = QualityProfile::direct;  // the preset most recently set for Wi-Fi or mobile data
    TranscodingCodec preferredTranscodingCodec = TranscodingCodec::h264;
    SkipMode skipIntroMode = SkipMode::manual;
    PlayerEngineType playerEngine = PlayerEngineType::mpv;
    bool autoPlayNextEpisode = true;
    bool downloadsWifiOnly = true;
    int playerControlsTimeout = 5;  // seconds; 0 = never hide the player controls
    bool enableHardwareAcceleration = true;

    bool operator==(const SettingsState &) const = default;

    SettingsState withEnableSubtitleReading(bool value) const;
    SettingsState withThemeMode(ThemeMode value) const;
    SettingsState withLayoutMode(AppLayoutMode value) const;
    SettingsState withDefaultPlaybackQuality(QualityProfile value) const;
    SettingsState withPreferredTranscodingCodec(TranscodingCodec value) const;
    SettingsState withSkipIntroMode(SkipMode value) const;
    SettingsState withPlayerEngine(PlayerEngineType value) const;
    SettingsState withAutoPlayNextEpisode(bool value) const;
    SettingsState withDownloadsWifiOnly(bool value) const;
    SettingsState withPlayerControlsTimeout(int value) const;
    SettingsState withEnableHardwareAcceleration(bool value) const;

    // "SettingsState(enableSubtitleReading: true, themeMode: ThemeMode.system, ..., enableHardwareAcceleration: true)"
    QString toString() const;
};

} // namespace velmo::settings
