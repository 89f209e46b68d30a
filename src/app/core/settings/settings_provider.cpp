#include "app/core/settings/settings_provider.h"

#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::settings {

namespace {

// A toggle needs the current state, which is gone once the cell has been disposed.
QCoro::Task<Result<void>> notMounted()
{
    co_return fail(QStringLiteral("The settings are no longer available"));
}

} // namespace

SettingsState SettingsNotifier::build(state::Ref &ref)
{
    const auto store = ref.watch(core::sharedPreferencesProvider);
    if (!store.hasValue() || store.isError())
        throw StateError(QStringLiteral("settingsProvider needs the preference store, which is not loaded yet"));
    m_repository = std::make_shared<SettingsRepository>(*store.value());
    return m_repository->load();
}

template <class Change>
QCoro::Task<Result<void>> SettingsNotifier::storeThenPublish(QCoro::Task<Result<void>> write, Change change)
{
    auto self = shared_from_this();
    auto written = co_await std::move(write);
    if (!written)
        co_return written;
    if (mounted())
        setState(change(state()));
    co_return Result<void>{};
}

QCoro::Task<Result<void>> SettingsNotifier::setThemeMode(ThemeMode mode)
{
    return storeThenPublish(m_repository->setThemeMode(mode), [mode](const SettingsState &s) { return s.withThemeMode(mode); });
}

QCoro::Task<Result<void>> SettingsNotifier::setLayoutMode(AppLayoutMode mode)
{
    return storeThenPublish(m_repository->setLayoutMode(mode), [mode](const SettingsState &s) { return s.withLayoutMode(mode); });
}

QCoro::Task<Result<void>> SettingsNotifier::setTranscodingCodec(TranscodingCodec codec)
{
    return storeThenPublish(m_repository->setTranscodingCodec(codec),
                            [codec](const SettingsState &s) { return s.withPreferredTranscodingCodec(codec); });
}

QCoro::Task<Result<void>> SettingsNotifier::setSkipIntroMode(SkipMode mode)
{
    return storeThenPublish(m_repository->setSkipIntroMode(mode),
                            [mode](const SettingsState &s) { return s.withSkipIntroMode(mode); });
}

QCoro::Task<Result<void>> SettingsNotifier::setPlayerControlsTimeout(int seconds)
{
    return storeThenPublish(m_repository->setPlayerControlsTimeout(seconds),
                            [seconds](const SettingsState &s) { return s.withPlayerControlsTimeout(seconds); });
}

QCoro::Task<Result<void>> SettingsNotifier::setDownloadsWifiOnly(bool wifiOnly)
{
    return storeThenPublish(m_repository->setDownloadsWifiOnly(wifiOnly),
                            [wifiOnly](const SettingsState &s) { return s.withDownloadsWifiOnly(wifiOnly); });
}

QCoro::Task<Result<void>> SettingsNotifier::setWifiPlaybackQuality(QualityProfile profile)
{
    return storeThenPublish(m_repository->setWifiPlaybackQuality(profile),
                            [profile](const SettingsState &s) { return s.withDefaultPlaybackQuality(profile); });
}

QCoro::Task<Result<void>> SettingsNotifier::setMobilePlaybackQuality(QualityProfile profile)
{
    return storeThenPublish(m_repository->setMobilePlaybackQuality(profile),
                            [profile](const SettingsState &s) { return s.withDefaultPlaybackQuality(profile); });
}

QCoro::Task<Result<void>> SettingsNotifier::toggleSubtitleReading()
{
    if (!mounted())
        return notMounted();
    const bool next = !state().enableSubtitleReading;
    return storeThenPublish(m_repository->setSubtitleReading(next),
                            [next](const SettingsState &s) { return s.withEnableSubtitleReading(next); });
}

QCoro::Task<Result<void>> SettingsNotifier::toggleAutoPlay()
{
    if (!mounted())
        return notMounted();
    const bool next = !state().autoPlayNextEpisode;
    return storeThenPublish(m_repository->setAutoPlay(next),
                            [next](const SettingsState &s) { return s.withAutoPlayNextEpisode(next); });
}

namespace {
SettingsNotifier::SignOutAction &signOutAction()
{
    static SettingsNotifier::SignOutAction action;
    return action;
}
} // namespace

void SettingsNotifier::setSignOutAction(SignOutAction action)
{
    signOutAction() = std::move(action);
}

QCoro::Task<> SettingsNotifier::logout()
{
    auto self = shared_from_this();
    const auto action = signOutAction();
    if (action && mounted())
        co_await action(ref().container());
}

QCoro::Task<Result<void>> SettingsNotifier::toggleHardwareAcceleration()
{
    if (!mounted())
        return notMounted();
    const bool next = !state().enableHardwareAcceleration;
    return storeThenPublish(m_repository->setHardwareAcceleration(next),
                            [next](const SettingsState &s) { return s.withEnableHardwareAcceleration(next); });
}

QualityProfile SettingsNotifier::wifiPlaybackQuality() const
{
    return m_repository->getWifiPlaybackQuality();
}

QualityProfile SettingsNotifier::mobilePlaybackQuality() const
{
    return m_repository->getMobilePlaybackQuality();
}

const state::NotifierProvider<SettingsNotifier> settingsProvider =
    state::notifierProvider<SettingsNotifier>(QStringLiteral("settingsProvider")).autoDispose();

} // namespace velmo::settings
