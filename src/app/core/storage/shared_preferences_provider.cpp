/*
 * Settles where the preference database lives and opens it for the cell that shares it. The cell
 * uses the standard path, while openPreferenceStore works with whatever path it is given.
 */
#include "app/core/storage/shared_preferences_provider.h"

#include "platform/storage/sqlite_preference_store.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace velmo::core {

// Qt builds this folder from the organisation and application names, so these must be set before
// the first call.
QString preferencesFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.sqlite");
}

QCoro::Task<std::shared_ptr<storage::PreferenceStore>> openPreferenceStore(QString path)
{
    // Earlier versions kept the preferences in this file beside the database.
    QString legacyFile = QFileInfo(path).absolutePath() + QStringLiteral("/preferences.json");
    // The old file's path is worked out before this line because path is moved away here.
    co_return co_await storage::SqlitePreferenceStore::open(std::move(path), std::move(legacyFile));
}

const state::FutureProvider<std::shared_ptr<storage::PreferenceStore>> sharedPreferencesProvider =
    state::futureProvider<std::shared_ptr<storage::PreferenceStore>>(
        QStringLiteral("sharedPreferencesProvider"),
        [](state::Ref) { return openPreferenceStore(preferencesFilePath()); })
        .noRetry();

} // namespace velmo::core
