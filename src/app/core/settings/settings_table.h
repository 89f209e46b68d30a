#pragma once

#include "app/core/settings/models/quality_profile.h"
#include "app/core/settings/setting.h"

#include <QString>
#include <QStringView>

#include <tuple>
#include <type_traits>
#include <utility>

namespace velmo::settings {

// The one place where a setting is declared: a new setting is a field of SettingsState and its
// entry in kStateSettings below. The repository, the state's defaults and text form, the
// notifier's set<Field>() and toggle<Field>(), and the settings screen's access by key follow
// from them.

// One immutable snapshot of the user's settings. Replaced whole on every change; copy it with
// one field changed through with():
//   const auto next = current.with(&SettingsState::themeMode, ThemeMode::dark);
struct SettingsState {
    // Every field at its default, the value it reads as when its key is absent.
    SettingsState();

    bool enableSubtitleReading{};
    ThemeMode themeMode{};
    AppLayoutMode layoutMode{};
    QualityProfile defaultPlaybackQuality{}; // the preset most recently set for Wi-Fi or mobile data
    TranscodingCodec preferredTranscodingCodec{};
    SkipMode skipIntroMode{};
    PlayerEngineType playerEngine{};
    bool autoPlayNextEpisode{};
    bool downloadsWifiOnly{};
    int playerControlsTimeout{}; // seconds; 0 = never hide the player controls
    bool enableHardwareAcceleration{};

    bool operator==(const SettingsState &) const = default;

    // A copy with any one field changed.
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

// The base preset; the network presets below read it as their default.
inline constexpr auto kBasePlaybackQuality =
    byPosition(u"defaultPlaybackQuality", &SettingsState::defaultPlaybackQuality, u"pref_playback_quality",
               QualityProfile::direct, kAllQualityProfiles)
        .readOnly();

// Every field of SettingsState, in field order.
inline constexpr std::tuple kStateSettings{
    flag(u"enableSubtitleReading", &SettingsState::enableSubtitleReading, u"pref_subtitle_reading", true),
    byPosition(u"themeMode", &SettingsState::themeMode, u"pref_theme_mode", ThemeMode::system, kAllThemeModes),
    byPosition(u"layoutMode", &SettingsState::layoutMode, u"pref_layout_mode", AppLayoutMode::auto_,
               kAllAppLayoutModes),
    kBasePlaybackQuality,
    byPosition(u"preferredTranscodingCodec", &SettingsState::preferredTranscodingCodec, u"pref_transcoding_codec",
               TranscodingCodec::h264, kAllTranscodingCodecs),
    byPosition(u"skipIntroMode", &SettingsState::skipIntroMode, u"pref_skip_intro_mode", SkipMode::manual,
               kAllSkipModes),
    byName(u"playerEngine", &SettingsState::playerEngine, u"player_engine", PlayerEngineType::mpv,
           kAllPlayerEngineTypes)
        .readOnly(),
    flag(u"autoPlayNextEpisode", &SettingsState::autoPlayNextEpisode, u"pref_autoplay", true),
    flag(u"downloadsWifiOnly", &SettingsState::downloadsWifiOnly, u"pref_downloads_wifi_only", true),
    // Seconds; 0 = the player controls never hide.
    integer(u"playerControlsTimeout", &SettingsState::playerControlsTimeout, u"pref_player_controls_timeout", 5, 0),
    flag(u"enableHardwareAcceleration", &SettingsState::enableHardwareAcceleration, u"hardware_acceleration", true),
};

// The presets by network, outside the snapshot: read from the store whenever they are asked for.
// Setting one publishes it as the snapshot's defaultPlaybackQuality, the field of the setting
// they default to.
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

// The type of the values of a setting: SettingType<decltype(kWifiPlaybackQuality)> is QualityProfile.
template <class S>
using SettingType = decltype(std::remove_cvref_t<S>::fallback);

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

// Calls visit(entry) for every setting the app keeps: those of the snapshot, then the network
// presets.
template <class Visit>
void forEachSetting(Visit &&visit)
{
    forEachStateSetting(visit);
    visit(kWifiPlaybackQuality);
    visit(kMobilePlaybackQuality);
}

// Calls visit(entry) for the setting stored under `key`; false when there is none.
template <class Visit>
bool visitSetting(QStringView key, Visit &&visit)
{
    bool found = false;
    forEachSetting([&](const auto &setting) {
        if (!found && setting.key == key) {
            found = true;
            visit(setting);
        }
    });
    return found;
}

} // namespace velmo::settings
