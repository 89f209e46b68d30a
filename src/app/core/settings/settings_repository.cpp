#include "app/core/settings/settings_repository.h"

#include <limits>

namespace velmo::settings {

namespace keys {
QString subtitleReading() { return QStringLiteral("pref_subtitle_reading"); }
QString themeMode() { return QStringLiteral("pref_theme_mode"); }
QString layoutMode() { return QStringLiteral("pref_layout_mode"); }
QString playbackQuality() { return QStringLiteral("pref_playback_quality"); }
QString wifiPlaybackQuality() { return QStringLiteral("pref_wifi_playback_quality"); }
QString mobilePlaybackQuality() { return QStringLiteral("pref_mobile_playback_quality"); }
QString transcodingCodec() { return QStringLiteral("pref_transcoding_codec"); }
QString skipIntroMode() { return QStringLiteral("pref_skip_intro_mode"); }
QString playerEngine() { return QStringLiteral("player_engine"); }
QString autoPlay() { return QStringLiteral("pref_autoplay"); }
QString downloadsWifiOnly() { return QStringLiteral("pref_downloads_wifi_only"); }
QString playerControlsTimeout() { return QStringLiteral("pref_player_controls_timeout"); }
QString hardwareAcceleration() { return QStringLiteral("hardware_acceleration"); }
} // namespace keys

namespace {
constexpr int kDefaultControlsTimeout = 5;
}

SettingsRepository::SettingsRepository(std::shared_ptr<storage::PreferenceStore> store) : m_store(std::move(store)) {}

SettingsState SettingsRepository::load() const
{
    SettingsState state;
    state.enableSubtitleReading = getSubtitleReading();
    state.themeMode = getThemeMode();
    state.layoutMode = getLayoutMode();
    state.defaultPlaybackQuality = getPlaybackQuality();
    state.preferredTranscodingCodec = getTranscodingCodec();
    state.skipIntroMode = getSkipIntroMode();
    state.playerEngine = getPlayerEngine();
    state.autoPlayNextEpisode = getAutoPlay();
    state.downloadsWifiOnly = getDownloadsWifiOnly();
    state.playerControlsTimeout = getPlayerControlsTimeout();
    state.enableHardwareAcceleration = getHardwareAcceleration();
    return state;
}

bool SettingsRepository::boolOr(const QString &key, bool fallback) const
{
    return m_store->getBool(key).value_or(fallback);
}

template <class E, class FromPosition>
E SettingsRepository::enumOr(const QString &key, E fallback, FromPosition fromPosition) const
{
    const auto stored = m_store->getInt(key);
    if (!stored)
        return fallback;
    return fromPosition(*stored).value_or(fallback);
}

bool SettingsRepository::getSubtitleReading() const
{
    return boolOr(keys::subtitleReading(), true);
}

ThemeMode SettingsRepository::getThemeMode() const
{
    return enumOr(keys::themeMode(), ThemeMode::system, themeModeFromPosition);
}

AppLayoutMode SettingsRepository::getLayoutMode() const
{
    return enumOr(keys::layoutMode(), AppLayoutMode::auto_, appLayoutModeFromPosition);
}

QualityProfile SettingsRepository::getPlaybackQuality() const
{
    return enumOr(keys::playbackQuality(), QualityProfile::direct, qualityProfileFromPosition);
}

QualityProfile SettingsRepository::getWifiPlaybackQuality() const
{
    return enumOr(keys::wifiPlaybackQuality(), getPlaybackQuality(), qualityProfileFromPosition);
}

QualityProfile SettingsRepository::getMobilePlaybackQuality() const
{
    return enumOr(keys::mobilePlaybackQuality(), getPlaybackQuality(), qualityProfileFromPosition);
}

TranscodingCodec SettingsRepository::getTranscodingCodec() const
{
    return enumOr(keys::transcodingCodec(), TranscodingCodec::h264, transcodingCodecFromPosition);
}

SkipMode SettingsRepository::getSkipIntroMode() const
{
    return enumOr(keys::skipIntroMode(), SkipMode::manual, skipModeFromPosition);
}

PlayerEngineType SettingsRepository::getPlayerEngine() const
{
    const auto stored = m_store->getString(keys::playerEngine());
    return stored ? playerEngineTypeFromName(*stored).value_or(PlayerEngineType::mpv) : PlayerEngineType::mpv;
}

bool SettingsRepository::getAutoPlay() const
{
    return boolOr(keys::autoPlay(), true);
}

bool SettingsRepository::getDownloadsWifiOnly() const
{
    return boolOr(keys::downloadsWifiOnly(), true);
}

int SettingsRepository::getPlayerControlsTimeout() const
{
    const auto stored = m_store->getInt(keys::playerControlsTimeout());
    if (!stored || *stored < 0 || *stored > std::numeric_limits<int>::max())
        return kDefaultControlsTimeout;
    return static_cast<int>(*stored);
}

bool SettingsRepository::getHardwareAcceleration() const
{
    return boolOr(keys::hardwareAcceleration(), true);
}

QCoro::Task<Result<void>> SettingsRepository::setSubtitleReading(bool value)
{
    return m_store->setBool(keys::subtitleReading(), value);
}

QCoro::Task<Result<void>> SettingsRepository::setThemeMode(ThemeMode value)
{
    return m_store->setInt(keys::themeMode(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setLayoutMode(AppLayoutMode value)
{
    return m_store->setInt(keys::layoutMode(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setWifiPlaybackQuality(QualityProfile value)
{
    return m_store->setInt(keys::wifiPlaybackQuality(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setMobilePlaybackQuality(QualityProfile value)
{
    return m_store->setInt(keys::mobilePlaybackQuality(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setTranscodingCodec(TranscodingCodec value)
{
    return m_store->setInt(keys::transcodingCodec(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setSkipIntroMode(SkipMode value)
{
    return m_store->setInt(keys::skipIntroMode(), position(value));
}

QCoro::Task<Result<void>> SettingsRepository::setAutoPlay(bool value)
{
    return m_store->setBool(keys::autoPlay(), value);
}

QCoro::Task<Result<void>> SettingsRepository::setDownloadsWifiOnly(bool value)
{
    return m_store->setBool(keys::downloadsWifiOnly(), value);
}

QCoro::Task<Result<void>> SettingsRepository::setPlayerControlsTimeout(int seconds)
{
    return m_store->setInt(keys::playerControlsTimeout(), seconds);
}

QCoro::Task<Result<void>> SettingsRepository::setHardwareAcceleration(bool value)
{
    return m_store->setBool(keys::hardwareAcceleration(), value);
}

} // namespace velmo::settings
