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

} // namespace velmo::core
