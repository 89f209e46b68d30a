#pragma once

#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::core {

// The preference database of the run: "preferences.sqlite" in the application-data folder.
QString preferencesFilePath();

// Opens the SQLite preference store at `path`, importing once the "preferences.json" that earlier
// versions kept in the same folder; throws velmo::Error when it cannot be opened.
QCoro::Task<std::shared_ptr<storage::PreferenceStore>> openPreferenceStore(QString path);

// The preference store, loaded once and kept for the whole run. Start-up awaits it before anything
// else reads it, so later cells may take its loaded value directly:
//   const auto store = ref.watch(sharedPreferencesProvider).requireValue();
// A store that cannot be loaded fails the cell (and start-up); it is not retried.
extern const state::FutureProvider<std::shared_ptr<storage::PreferenceStore>> sharedPreferencesProvider;

} // namespace velmo::core
