#pragma once

#include "app/core/settings/models/settings_state.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::settings {

// The preference keys of the settings.
namespace keys {
QString subtitleReading();         // "pref_subtitle_reading"
QString themeMode();               // "pref_theme_mode"
QString layoutMode();              // "pref_layout_mode"
QString playbackQuality();         // "pref_playback_quality" (read only)
QString wifiPlaybackQuality();     // "pref_wifi_playback_quality"
QString mobilePlaybackQuality();   // "pref_mobile_playback_quality"
QString transcodingCodec();        // "pref_transcoding_codec"
QString skipIntroMode();           // "pref_skip_intro_mode"
QString playerEngine();            // "player_engine" (read only)
QString autoPlay();                // "pref_autoplay"
QString downloadsWifiOnly();       // "pref_downloads_wifi_only"
QString playerControlsTimeout();   // "pref_player_controls_timeout"
QString hardwareAcceleration();    // "hardware_acceleration"
} // namespace keys

// Knows the keys, encodings and defaults of the settings. Enumerations are stored by position,
// the engine by name. A key that is absent, holds a value of another type, or holds a position
// outside its enumeration (or a negative timeout) reads as the key's default.
class SettingsRepository {
public:
    explicit SettingsRepository(std::shared_ptr<storage::PreferenceStore> store);

    // Every field of the snapshot, each with its default.
    SettingsState load() const;

    bool getSubtitleReading() const;
    ThemeMode getThemeMode() const;
    AppLayoutMode getLayoutMode() const;
    QualityProfile getPlaybackQuality() const;
    // Default: getPlaybackQuality().
    QualityProfile getWifiPlaybackQuality() const;
    QualityProfile getMobilePlaybackQuality() const;
    TranscodingCodec getTranscodingCodec() const;
    SkipMode getSkipIntroMode() const;
    PlayerEngineType getPlayerEngine() const;
    bool getAutoPlay() const;
    bool getDownloadsWifiOnly() const;
    int getPlayerControlsTimeout() const;
    bool getHardwareAcceleration() const;

    // Each completes when the value is stored, or with the store's failure.
    QCoro::Task<Result<void>> setSubtitleReading(bool value);
    QCoro::Task<Result<void>> setThemeMode(ThemeMode value);
    QCoro::Task<Result<void>> setLayoutMode(AppLayoutMode value);
    QCoro::Task<Result<void>> setWifiPlaybackQuality(QualityProfile value);
    QCoro::Task<Result<void>> setMobilePlaybackQuality(QualityProfile value);
    QCoro::Task<Result<void>> setTranscodingCodec(TranscodingCodec value);
    QCoro::Task<Result<void>> setSkipIntroMode(SkipMode value);
    QCoro::Task<Result<void>> setAutoPlay(bool value);
    QCoro::Task<Result<void>> setDownloadsWifiOnly(bool value);
    QCoro::Task<Result<void>> setPlayerControlsTimeout(int seconds);
    QCoro::Task<Result<void>> setHardwareAcceleration(bool value);

private:
    bool boolOr(const QString &key, bool fallback) const;
    template <class E, class FromPosition>
    E enumOr(const QString &key, E fallback, FromPosition fromPosition) const;

    std::shared_ptr<storage::PreferenceStore> m_store;
};

} // namespace velmo::settings
