#pragma once

#include "app/core/settings/settings_table.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::settings {

// Reads and writes the settings of settings_table.h in the preference store:
//   SettingsRepository repository(store);
//   const QualityProfile wifi = repository.get(kWifiPlaybackQuality);
//   co_await repository.set(settingOf<&SettingsState::themeMode>(), ThemeMode::dark);
// A key that is absent, holds a value of another type or a value out of the setting's range
// reads as the setting's default.
class SettingsRepository {
public:
    explicit SettingsRepository(std::shared_ptr<storage::PreferenceStore> store);

    // Every field of the snapshot, each with its default.
    SettingsState load() const;

    template <class T>
    T get(const Setting<T> &setting) const
    {
        return setting.read(*m_store);
    }

    // Completes when the value is stored, or with the store's failure. A value out of the
    // setting's range, or a read-only setting, is refused with a failure and nothing is stored.
    template <class T>
    QCoro::Task<Result<void>> set(const Setting<T> &setting, T value)
    {
        return setting.write(*m_store, value);
    }

private:
    std::shared_ptr<storage::PreferenceStore> m_store;
};

} // namespace velmo::settings
