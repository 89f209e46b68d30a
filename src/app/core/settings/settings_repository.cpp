/*
 * Fills a snapshot from the preference store, one table entry at a time; an unusable key yields
 * that setting's default.
 */
#include "app/core/settings/settings_repository.h"

namespace velmo::settings {

SettingsRepository::SettingsRepository(std::shared_ptr<storage::PreferenceStore> store) : m_store(std::move(store)) {}

SettingsState SettingsRepository::load() const
{
    SettingsState state;
    forEachStateSetting([this, &state](const auto &setting) { state.*setting.field = get(setting); });
    return state;
}

} // namespace velmo::settings
