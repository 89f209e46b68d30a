#pragma once

#include "app/core/settings/settings_repository.h"
#include "app/core/settings/models/settings_state.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmo::settings {

// Holds the current SettingsState. Every setter first waits for the store write and only then
// publishes a copy of the state as it is at that moment with the one field changed; a failed
// write returns the failure and leaves the state as it was. Overlapping calls are not serialised.
//
//   auto settings = container.read(settingsProvider.notifier());
//   if (auto done = co_await settings->setThemeMode(ThemeMode::dark); !done) { ... done.error() ... }
//   const SettingsState now = container.read(settingsProvider);
//
// The Wi-Fi and mobile presets are not part of the state: wifiPlaybackQuality() and
// mobilePlaybackQuality() read them from the store at every call. Setting one also sets
// defaultPlaybackQuality, which tells watchers of the state about it.
class SettingsNotifier : public state::Notifier<SettingsState>, public std::enable_shared_from_this<SettingsNotifier> {
public:
    // Fails (StateError) while the preference store is not loaded; start-up loads it first.
    SettingsState build(state::Ref &ref) override;

    QCoro::Task<Result<void>> setThemeMode(ThemeMode mode);
    QCoro::Task<Result<void>> setLayoutMode(AppLayoutMode mode);
    QCoro::Task<Result<void>> setTranscodingCodec(TranscodingCodec codec);
    QCoro::Task<Result<void>> setSkipIntroMode(SkipMode mode);
    // Seconds; 0 = the player controls never hide.
    QCoro::Task<Result<void>> setPlayerControlsTimeout(int seconds);
    QCoro::Task<Result<void>> setDownloadsWifiOnly(bool wifiOnly);
    QCoro::Task<Result<void>> setWifiPlaybackQuality(QualityProfile profile);
    QCoro::Task<Result<void>> setMobilePlaybackQuality(QualityProfile profile);
    // Each stores and publishes the negation of the field's value at the moment of the call.
    QCoro::Task<Result<void>> toggleSubtitleReading();
    QCoro::Task<Result<void>> toggleAutoPlay();
    // Read by the playback engine when it is created, so it takes effect at the next start.
    QCoro::Task<Result<void>> toggleHardwareAcceleration();
    // Signs out through the sign-in controller and waits for it.
    QCoro::Task<> logout();

    // The sign-in feature lives above the settings; it hands its sign-out here at start.
    using SignOutAction = std::function<QCoro::Task<>(state::Container &)>;
    static void setSignOutAction(SignOutAction action);

    QualityProfile wifiPlaybackQuality() const;
    QualityProfile mobilePlaybackQuality() const;

private:
    // Awaits `write`, then publishes change(current state) if the write succeeded.
    template <class Change>
    QCoro::Task<Result<void>> storeThenPublish(QCoro::Task<Result<void>> write, Change change);

    std::shared_ptr<SettingsRepository> m_repository;
};

// Disposed when nothing watches it; the root view watches it for the whole run.
extern const state::NotifierProvider<SettingsNotifier> settingsProvider;

} // namespace velmo::settings
