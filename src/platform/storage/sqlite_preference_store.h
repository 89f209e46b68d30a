#pragma once

#include "platform/storage/preference_database.h"
#include "platform/storage/preference_store.h"
#include "platform/storage/preference_value.h"
#include "platform/storage/serial_worker.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace velmo::storage {

// The preference store kept in an SQLite database, one row per key (see PreferenceDatabase).
//
// - open() reads the whole table into memory on the store's own thread; reads come from memory.
// - Every write updates memory at once and hands that one value to the store's one database
//   connection, on its own thread, which writes it in its own transaction: writes land in call
//   order and each costs its own value, whatever else the store holds. A write completes when its
//   transaction is on disk; when it fails, it returns the failure and the key gets its previous
//   value back, unless a later write to the same key has replaced it meanwhile.
// - A string or string list above 32 MB (in UTF-8) is refused by its write.
// - open() throws velmo::Error when the database cannot be opened (a folder in its place, a
//   folder that cannot be written, ...). A database SQLite cannot read is renamed aside and the
//   store starts empty; a preferences.json given as importPath is imported when the database is
//   created, then renamed aside ("<file>.imported-<time>").
//
// Use it from the thread that opened it (the UI thread). Destroying it waits for the writes
// still queued.
class SqlitePreferenceStore final : public PreferenceStore {
public:
    static constexpr qsizetype kMaxValueBytes = PreferenceDatabase::kMaxValueBytes;

    static QCoro::Task<std::shared_ptr<SqlitePreferenceStore>> open(QString path, QString importPath = {});

    ~SqlitePreferenceStore() override;
    SqlitePreferenceStore(const SqlitePreferenceStore &) = delete;
    SqlitePreferenceStore &operator=(const SqlitePreferenceStore &) = delete;

    const QString &path() const { return m_path; }
    QString setAsideAs() const override { return m_setAsideAs; }

    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<double> getDouble(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    std::optional<nlohmann::ordered_json> getJson(const QString &key) const override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QCoro::Task<Result<void>> setString(QString key, QString value) override;
    QCoro::Task<Result<void>> setInt(QString key, qint64 value) override;
    QCoro::Task<Result<void>> setDouble(QString key, double value) override;
    QCoro::Task<Result<void>> setBool(QString key, bool value) override;
    QCoro::Task<Result<void>> setStringList(QString key, QStringList value) override;
    QCoro::Task<Result<void>> setJson(QString key, nlohmann::ordered_json value) override;
    QCoro::Task<Result<void>> remove(QString key) override;

private:
    using Worker = SerialWorker<PreferenceDatabase>;

    // One write on its way to disk.
    struct PendingWrite {
        QString key;
        std::optional<PreferenceValue> previous;
        std::optional<Result<void>> outcome; // set on the worker before it reports back
        QPromise<Result<void>> waiter;
    };

    SqlitePreferenceStore(QString path, std::unique_ptr<Worker> worker, LoadedPreferences loaded);

    template <class T>
    std::optional<T> get(const QString &key) const;
    QFuture<Result<void>> change(QString key, std::optional<PreferenceValue> value);
    void onWriteFinished();
    void settle(PendingWrite &write);

    QString m_path;
    QString m_setAsideAs;
    std::map<QString, PreferenceValue> m_values;
    std::deque<std::shared_ptr<PendingWrite>> m_inFlight; // in call order
    std::unique_ptr<Worker> m_worker;
    QObject m_context; // receives the worker's reports on this thread
};

} // namespace velmo::storage
