/*
 * Connects the settings table and the preference store to the state that watchers see. build()
 * creates the repository that the setters and the two preset getters use, so it has to run before
 * them. The named setters pass through set<Field>() or toggle<Field>() into write(), which stores
 * first and publishes afterwards. logout() changes no setting itself and hands over to the active
 * server's notifier.
 */
#include "app/core/settings/settings_provider.h"

#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::settings {

Failure detail::settingsUnavailable()
{
    return Failure(QStringLiteral("The settings are no longer available"));
}

SettingsState SettingsNotifier::build(state::Ref &ref)
{
    const auto store = ref.watch(core::sharedPreferencesProvider);
    // Throwing here keeps a store that is not loaded from passing for one with no saved settings.
    if (!store.hasValue() || store.isError())
        throw StateError(QStringLiteral("settingsProvider needs the preference store, which is not loaded yet"));
    m_repository = std::make_shared<SettingsRepository>(*store.value());
    return m_repository->load();
}

QCoro::Task<Result<void>> SettingsNotifier::setThemeMode(ThemeMode mode)
{
    return set<&SettingsState::themeMode>(mode);
}

QCoro::Task<Result<void>> SettingsNotifier::setLayoutMode(AppLayoutMode mode)
{
    return set<&SettingsState::layoutMode>(mode);
}

QCoro::Task<Result<void>> SettingsNotifier::setTranscodingCodec(TranscodingCodec codec)
{
    return set<&SettingsState::preferredTranscodingCodec>(codec);
}

QCoro::Task<Result<void>> SettingsNotifier::setSkipIntroMode(SkipMode mode)
{
    return set<&SettingsState::skipIntroMode>(mode);
}

QCoro::Task<Result<void>> SettingsNotifier::setPlayerControlsTimeout(int seconds)
{
    // The table's minimum is 0, so -1 comes back as a failure and the state keeps its old timeout.
    return set<&SettingsState::playerControlsTimeout>(seconds);
}

QCoro::Task<Result<void>> SettingsNotifier::setDownloadsWifiOnly(bool wifiOnly)
{
    return set<&SettingsState::downloadsWifiOnly>(wifiOnly);
}

QCoro::Task<Result<void>> SettingsNotifier::setWifiPlaybackQuality(QualityProfile profile)
{
    // The preset has no field that set<Field>() could look up, so its table entry is passed
    // directly. publishedField() then follows defaultFrom to defaultPlaybackQuality: the snapshot
    // changes there, while the base preset's own key is not written.
    return write(kWifiPlaybackQuality, profile);
}

QCoro::Task<Result<void>> SettingsNotifier::setMobilePlaybackQuality(QualityProfile profile)
{
    return write(kMobilePlaybackQuality, profile);
}

QCoro::Task<Result<void>> SettingsNotifier::toggleSubtitleReading()
{
    return toggle<&SettingsState::enableSubtitleReading>();
}

QCoro::Task<Result<void>> SettingsNotifier::toggleAutoPlay()
{
    return toggle<&SettingsState::autoPlayNextEpisode>();
}

QCoro::Task<Result<void>> SettingsNotifier::toggleHardwareAcceleration()
{
    return toggle<&SettingsState::enableHardwareAcceleration>();
}

QCoro::Task<Result<void>> SettingsNotifier::logout()
{
    // Keeps the notifier alive while the coroutine is suspended, even if the caller drops its
    // reference.
    auto self = shared_from_this();
    if (!mounted())
        co_return std::unexpected(detail::settingsUnavailable());
    const auto active = ref().read(sources::activeServerIdProvider.notifier());
    co_return co_await active->setActiveId(std::nullopt);
}

QualityProfile SettingsNotifier::wifiPlaybackQuality() const
{
    // Tries the preset's own key, then the base preset's key, then QualityProfile::direct.
    return m_repository->get(kWifiPlaybackQuality);
}

QualityProfile SettingsNotifier::mobilePlaybackQuality() const
{
    return m_repository->get(kMobilePlaybackQuality);
}

const state::NotifierProvider<SettingsNotifier> settingsProvider =
    state::notifierProvider<SettingsNotifier>(QStringLiteral("settingsProvider")).autoDispose();

} // namespace velmo::settings
