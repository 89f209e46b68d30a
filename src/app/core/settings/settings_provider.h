#pragma once

#include "app/core/settings/settings_repository.h"
#include "app/core/settings/settings_table.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::settings {

// Holds the current SettingsState. Every setter first waits for the store write and only then
// publishes a copy of the state as it is at that moment with the one field changed; a failed
// write returns the failure and leaves the state as it was. A value out of the setting's range
// is refused the same way, before anything is stored. Overlapping calls are not serialised.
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

    // Any writable setting of the state, by its field:
    //   co_await settings->set<&SettingsState::skipIntroMode>(SkipMode::auto_);
    template <auto Field>
    QCoro::Task<Result<void>> set(FieldType<Field> value);
    // Any setting of settings_table.h, by its entry (a screen that finds it by key); a read-only
    // one is refused like a value out of range.
    template <class T>
    QCoro::Task<Result<void>> write(Setting<T> setting, T value);
    // The current value of any setting of settings_table.h: the snapshot's field, or the stored
    // value of a preset outside the snapshot.
    template <class T>
    T value(const Setting<T> &setting) const;
    // Stores and publishes the negation of a flag's value at the moment of the call.
    template <auto Field>
    QCoro::Task<Result<void>> toggle();

    QCoro::Task<Result<void>> setThemeMode(ThemeMode mode);
    QCoro::Task<Result<void>> setLayoutMode(AppLayoutMode mode);
    QCoro::Task<Result<void>> setTranscodingCodec(TranscodingCodec codec);
    QCoro::Task<Result<void>> setSkipIntroMode(SkipMode mode);
    // Seconds, 0 or more; 0 = the player controls never hide.
    QCoro::Task<Result<void>> setPlayerControlsTimeout(int seconds);
    QCoro::Task<Result<void>> setDownloadsWifiOnly(bool wifiOnly);
    QCoro::Task<Result<void>> setWifiPlaybackQuality(QualityProfile profile);
    QCoro::Task<Result<void>> setMobilePlaybackQuality(QualityProfile profile);
    QCoro::Task<Result<void>> toggleSubtitleReading();
    QCoro::Task<Result<void>> toggleAutoPlay();
    // Read by the playback engine when it is created, so it takes effect at the next start.
    QCoro::Task<Result<void>> toggleHardwareAcceleration();
    // Signs out: chooses no active source, which removes the sign-in keys; the sign-in state
    // follows. When a removal fails, that failure is returned and the user stays signed in.
    QCoro::Task<Result<void>> logout();

    QualityProfile wifiPlaybackQuality() const;
    QualityProfile mobilePlaybackQuality() const;

private:
    std::shared_ptr<SettingsRepository> m_repository;
};

// Disposed when nothing watches it; the root view watches it for the whole run.
extern const state::NotifierProvider<SettingsNotifier> settingsProvider;

namespace detail {
// A toggle needs the current state, which is gone once the cell has been disposed.
Failure settingsUnavailable();
} // namespace detail

// Awaits the write, then publishes the state as it is then with the setting's field changed, if
// the write succeeded.
template <class T>
QCoro::Task<Result<void>> SettingsNotifier::write(Setting<T> setting, T value)
{
    auto self = shared_from_this();
    auto written = co_await m_repository->set(setting, value);
    if (!written)
        co_return written;
    if (const auto field = setting.publishedField(); field && mounted())
        setState(state().with(field, value));
    co_return Result<void>{};
}

template <class T>
T SettingsNotifier::value(const Setting<T> &setting) const
{
    return setting.field ? state().*setting.field : m_repository->get(setting);
}

template <auto Field>
QCoro::Task<Result<void>> SettingsNotifier::set(FieldType<Field> value)
{
    constexpr const auto &setting = settingOf<Field>();
    static_assert(setting.writable, "this setting is read only");
    return write(setting, value);
}

template <auto Field>
QCoro::Task<Result<void>> SettingsNotifier::toggle()
{
    static_assert(std::is_same_v<FieldType<Field>, bool>, "only a flag can be toggled");
    if (!mounted())
        co_return std::unexpected(detail::settingsUnavailable());
    const bool next = !(state().*Field);
    co_return co_await set<Field>(next);
}

} // namespace velmo::settings
