#include "app/core/storage/shared_preferences_provider.h"

#include "platform/storage/json_file_preference_store.h"

#include <QStandardPaths>

namespace velmo::core {

QString preferencesFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

QCoro::Task<std::shared_ptr<storage::PreferenceStore>> openPreferenceStore(QString path)
{
    co_return co_await storage::JsonFilePreferenceStore::open(std::move(path));
}

const state::FutureProvider<std::shared_ptr<storage::PreferenceStore>> sharedPreferencesProvider =
    state::futureProvider<std::shared_ptr<storage::PreferenceStore>>(
        QStringLiteral("sharedPreferencesProvider"),
        [](state::Ref) { return openPreferenceStore(preferencesFilePath()); }).noRetry();

} // namespace velmo::core
