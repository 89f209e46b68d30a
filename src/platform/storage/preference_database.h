#pragma once

#include "platform/result/failure.h"
#include "platform/storage/preference_value.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace velmo::storage {

// What opening the database found: every row, and what the log should say about it.
struct LoadedPreferences {
    std::vector<std::pair<QString, PreferenceValue>> values;
    QStringList notes;    // for the log, as information
    QStringList warnings; // for the log, as warnings
    // The file the unreadable database was renamed to (its -wal and -shm beside it, with the same
    // suffix); empty when nothing was set aside.
    QString setAsideAs;
};

// The SQLite side of the preference store: one connection, one row per key (key, type, value).
// Not thread-safe: create, use and destroy it on one thread.
//
// open() prepares the location (folder 0700, files 0600), sets the connection up (WAL, a sync
// on every commit), creates the table on first use, importing a preferences.json beside it in
// the same transaction and renaming that file aside afterwards, and reads every row. A database
// SQLite cannot read is renamed aside ("<file>.corrupt-<time>", with its -wal and -shm) and a
// new one is created. Failures carry fixed texts, never the driver's own text. Closing (also by
// destruction) checkpoints the journal into the database file first.
class PreferenceDatabase {
public:
    // The largest value stored: its text (for a string list: its JSON text) in UTF-8.
    static constexpr qsizetype kMaxValueBytes = qsizetype(32) * 1024 * 1024;

    PreferenceDatabase();
    ~PreferenceDatabase();
    PreferenceDatabase(const PreferenceDatabase &) = delete;
    PreferenceDatabase &operator=(const PreferenceDatabase &) = delete;

    // importPath: a preferences.json to import when the database is created; empty for none.
    Result<LoadedPreferences> open(const QString &path, const QString &importPath);

    Result<void> put(const QString &key, const PreferenceValue &value);
    Result<void> remove(const QString &key);

private:
    enum class Opened { Loaded, Unreadable };

    Result<Opened> connectAndLoad(const QString &path, const QString &importPath, LoadedPreferences &loaded);
    Result<void> createAndImport(const QString &path, const QString &importPath, LoadedPreferences &loaded);
    bool prepareStatements();
    Result<Opened> load(const QString &path, LoadedPreferences &loaded);
    Result<void> setAside(const QString &path, LoadedPreferences &loaded);
    Result<void> writeRow(const QString &key, const QString &type, const QVariant &value);
    void close();

    QString m_connectionName;
    QSqlDatabase m_db;
    QSqlQuery m_put;
    QSqlQuery m_remove;
    // Opened and read: only then is the journal checkpointed at closing (a database being set
    // aside is left exactly as it was found).
    bool m_ready = false;
};

} // namespace velmo::storage
