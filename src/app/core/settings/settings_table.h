#pragma once

#include "app/core/settings/setting.h"

#include <tuple>

namespace velmo::settings {

// The one place where a setting is declared. A new setting is a field of SettingsState and an
// entry here; the repository, the state's defaults and text form, and the notifier's set<Field>()
// and toggle<Field>() follow from it.

// The base preset; the network presets below read it as their default.
inline constexpr auto kBasePlaybackQuality =
    byPosition(u"defaultPlaybackQuality", &SettingsState::defaultPlaybackQuality, u"pref_playback_quality",
               QualityProfile::direct, kAllQualityProfiles)
        .readOnly();

// Every field of SettingsState, in field order.
inline constexpr std::tuple kStateSettings{
    flag(u"enableSubtitleReading", &SettingsState::enableSubtitleReading, u"pref_subtitle_reading", true),
    byPosition(u"themeMode", &SettingsState::themeMode, u"pref_theme_mode", ThemeMode::system, kAllThemeModes),
    byPosition(u"layoutMode", &SettingsState::layoutMode, u"pref_layout_mode", AppLayoutMode::auto_, kAllAppLayoutModes),
    kBasePlaybackQuality,
    byPosition(u"preferredTranscodingCodec", &SettingsState::preferredTranscodingCodec, u"pref_transcoding_codec",
               TranscodingCodec::h264, kAllTranscodingCodecs),
    byPosition(u"skipIntroMode", &SettingsState::skipIntroMode, u"pref_skip_intro_mode", SkipMode::manual, kAllSkipModes),
    byName(u"playerEngine", &SettingsState::playerEngine, u"player_engine", PlayerEngineType::mpv, kAllPlayerEngineTypes)
        .readOnly(),
    flag(u"autoPlayNextEpisode", &SettingsState::autoPlayNextEpisode, u"pref_autoplay", true),
    flag(u"downloadsWifiOnly", &SettingsState::downloadsWifiOnly, u"pref_downloads_wifi_only", true),
    // Seconds; 0 = the player controls never hide.
    integer(u"playerControlsTimeout", &SettingsState::playerControlsTimeout, u"pref_player_controls_timeout", 5, 0),
    flag(u"enableHardwareAcceleration", &SettingsState::enableHardwareAcceleration, u"hardware_acceleration", true),
};

// The presets by network, outside the snapshot: read from the store whenever they are asked for.
inline constexpr auto kWifiPlaybackQuality =
    byPosition<QualityProfile>(u"wifiPlaybackQuality", nullptr, u"pref_wifi_playback_quality", QualityProfile::direct,
                               kAllQualityProfiles)
        .defaultingTo(kBasePlaybackQuality);
inline constexpr auto kMobilePlaybackQuality =
    byPosition<QualityProfile>(u"mobilePlaybackQuality", nullptr, u"pref_mobile_playback_quality",
                               QualityProfile::direct, kAllQualityProfiles)
        .defaultingTo(kBasePlaybackQuality);

// The type of a field of SettingsState, e.g. FieldType<&SettingsState::themeMode> is ThemeMode.
template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<SettingsState &>().*Field)>;

// The entry of kStateSettings that fills a field: settingOf<&SettingsState::themeMode>().key.
template <auto Field, std::size_t I = 0>
constexpr const auto &settingOf()
{
    constexpr std::size_t count = std::tuple_size_v<decltype(kStateSettings)>;
    if constexpr (I >= count) {
        static_assert(I < count, "the field has no entry in kStateSettings");
        return std::get<0>(kStateSettings);
    } else {
        constexpr const auto &entry = std::get<I>(kStateSettings);
        if constexpr (std::is_same_v<decltype(entry.field), decltype(Field)>) {
            if constexpr (entry.field == Field)
                return entry;
            else
                return settingOf<Field, I + 1>();
        } else {
            return settingOf<Field, I + 1>();
        }
    }
}

// Calls visit(entry) for every entry of kStateSettings, in field order.
template <class Visit>
void forEachStateSetting(Visit &&visit)
{
    std::apply([&visit](const auto &...entry) { (visit(entry), ...); }, kStateSettings);
}

// The key texts by name, for callers that need the text itself.
namespace keys {
inline QString subtitleReading() { return settingOf<&SettingsState::enableSubtitleReading>().key.toString(); }
inline QString themeMode() { return settingOf<&SettingsState::themeMode>().key.toString(); }
inline QString layoutMode() { return settingOf<&SettingsState::layoutMode>().key.toString(); }
inline QString playbackQuality() { return kBasePlaybackQuality.key.toString(); }
inline QString wifiPlaybackQuality() { return kWifiPlaybackQuality.key.toString(); }
inline QString mobilePlaybackQuality() { return kMobilePlaybackQuality.key.toString(); }
inline QString transcodingCodec() { return settingOf<&SettingsState::preferredTranscodingCodec>().key.toString(); }
inline QString skipIntroMode() { return settingOf<&SettingsState::skipIntroMode>().key.toString(); }
inline QString playerEngine() { return settingOf<&SettingsState::playerEngine>().key.toString(); }
inline QString autoPlay() { return settingOf<&SettingsState::autoPlayNextEpisode>().key.toString(); }
inline QString downloadsWifiOnly() { return settingOf<&SettingsState::downloadsWifiOnly>().key.toString(); }
inline QString playerControlsTimeout() { return settingOf<&SettingsState::playerControlsTimeout>().key.toString(); }
inline QString hardwareAcceleration() { return settingOf<&SettingsState::enableHardwareAcceleration>().key.toString(); }
} // namespace keys

} // namespace velmo::settings
