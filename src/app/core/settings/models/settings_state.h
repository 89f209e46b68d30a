#pragma once

#include "app/core/settings/models/quality_profile.h"
#include "app/core/settings/models/app_layout_mode.h"
#include "app/core/settings/models/player_engine_type.h"
#include "app/core/settings/models/skip_mode.h"
#include "app/core/settings/models/theme_mode.h"
#include "app/core/settings/models/transcoding_codec.h"

#include <QString>

#include <type_traits>
#include <utility>

namespace velmo::settings {

// One immutable snapshot of the user's settings. Replaced whole on every change; copy it with
// one field changed through the with...() functions:
//   const auto next = current.withThemeMode(ThemeMode::dark);
// The keys, encodings and defaults of the fields are in settings_table.h.
struct SettingsState {
    // Every field at its default, the value it reads as when its key is absent.
    SettingsState();

    bool enableSubtitleReading{};
    ThemeMode themeMode{};
    AppLayoutMode layoutMode{};
    QualityProfile defaultPlaybackQuality{};  // the preset most recently set for Wi-Fi or mobile data
    TranscodingCodec preferredTranscodingCodec{};
    SkipMode skipIntroMode{};
    PlayerEngineType playerEngine{};
    bool autoPlayNextEpisode{};
    bool downloadsWifiOnly{};
    int playerControlsTimeout{};  // seconds; 0 = never hide the player controls
    bool enableHardwareAcceleration{};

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
    // A copy with any one field changed: state.with(&SettingsState::themeMode, ThemeMode::dark).
    template <class T>
    SettingsState with(T SettingsState::*field, std::type_identity_t<T> value) const
    {
        SettingsState copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    // "SettingsState(enableSubtitleReading: true, themeMode: ThemeMode.system, ..., enableHardwareAcceleration: true)"
    QString toString() const;
};

} // namespace velmo::settings
