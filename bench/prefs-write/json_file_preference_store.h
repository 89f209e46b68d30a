#pragma once

#include "platform/storage/preference_document.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmo::storage {

// The preference store kept in one JSON file (an object from key to plain JSON value).
// No longer the app's store: SqlitePreferenceStore imports such a file once. It stays as the
// reference that bench/prefs-write measures against.
//
// - Reads come from memory.
// - Every write updates memory at once and hands a snapshot of the whole document to one
//   background writer, which saves it atomically with QSaveFile (a crash leaves the old or the
//   new file, never half of one). Snapshots are written in submission order; while one is
//   being written, the later changes are gathered and written together as the next snapshot,
//   so a key rewritten every second costs at most one file write at a time.
// - A write completes when a snapshot holding it is on disk. When that snapshot fails, the
//   write returns the failure and the key gets its previous value back, unless a later write
//   to the same key has replaced it meanwhile.
// - open() reads the file on a worker thread. A missing file is an empty store; a file that
//   does not parse as a JSON object is renamed aside ("<file>.corrupt-<time>"), a warning is
//   logged and the store starts empty; a file that cannot be read fails the open with a
//   velmo::Error. (open() throws rather than returning Result<shared_ptr<...>>: with g++ 12, a
//   QCoro::Task of std::expected holding a shared_ptr does not compile in debug builds.)
//
// Use it from the thread that opened it (the UI thread). Destroying it waits for the writer
// and saves what is still pending.
class JsonFilePreferenceStore final : public PreferenceStore {
public:
    static QCoro::Task<std::shared_ptr<JsonFilePreferenceStore>> open(QString path);

    ~JsonFilePreferenceStore() override;
    JsonFilePreferenceStore(const JsonFilePreferenceStore &) = delete;
    JsonFilePreferenceStore &operator=(const JsonFilePreferenceStore &) = delete;

    const QString &path() const { return m_path; }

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
    using Json = PreferenceDocument::Json;
    using Waiter = std::shared_ptr<QPromise<Result<void>>>;

    struct Change {
        std::string key;
        std::optional<Json> previous;
        quint64 id = 0;
    };
    // The changes that one snapshot carries to disk and the writes waiting for it.
    struct Batch {
        std::vector<Change> changes;
        std::vector<Waiter> waiters;
    };

    JsonFilePreferenceStore(QString path, Json document);

    QFuture<Result<void>> change(const QString &key, std::optional<Json> value);
    void startWrite();
    void onWriteFinished(const Result<void> &result);
    void rollBack(const Batch &batch);
    static void complete(Batch &batch, const Result<void> &result);

    QString m_path;
    PreferenceDocument m_document;
    std::unordered_map<std::string, quint64> m_lastChange;
    quint64 m_nextChangeId = 0;
    std::optional<Batch> m_inFlight;
    QFuture<Result<void>> m_inFlightResult;
    Batch m_pending;
    QThreadPool m_writer;
    QObject m_context; // receives the writer's completions; destroyed first, so none arrives late
};

} // namespace velmo::storage
