#pragma once

#include "app/core/catalog/turn_queue.h"
#include "app/core/media/download_item.h"
#include "platform/result/failure.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::downloads {

namespace keys {
// One JSON object text from download id to record JSON.
inline const QString downloadsDatabase = QStringLiteral("velmo_downloads_db_v2");
// The same form, left by earlier versions: read while the current key is absent, never written.
inline const QString legacyDownloadsDatabase = QStringLiteral("velmo_downloads_db_v1");
// Followed by a download id: the record JSON of a running transfer's latest state, so that its
// periodic saves write that one record and not the whole entry. Read over the entry; gone once
// the record is saved in a settled state.
inline const QString liveDownloadPrefix = QStringLiteral("velmo_downloads_live_v1/");
} // namespace keys

// What one update() of a record did.
struct RecordUpdate {
    // The record as it stood before; none when there was none.
    std::optional<media::DownloadItem> before;
    // The record that was decided on; none when the decision kept the record as it stood.
    std::optional<media::DownloadItem> record;
    // Whether `record` reached the disk (see saveDownload for what an unwritten one leaves).
    Result<void> written;
};

// Every download record, kept in one preference entry, with the latest state of each running
// transfer under a key of its own (keys::liveDownloadPrefix). The operations run one after another in
// call order (a failed one does not hold up the next); the JSON of the entry is decoded and
// encoded on a worker thread. The live records of running transfers (saved with an activity)
// are laid over what is read, so a listing shows their phase and rate. Create it with
// std::make_shared: running operations keep it alive.
//
// A change that depends on what the record holds goes through update(), which reads, decides
// and writes in one operation: nothing lands between, and a copy read earlier is never written
// back over a newer state.
//
// A record that cannot be read is skipped and logged; the others still list, and it stays in
// the entry as it was through later saves. An entry that is not a JSON object lists nothing and
// fails every save and removal, so nothing overwrites it.
class DownloadRecordStore : public std::enable_shared_from_this<DownloadRecordStore> {
public:
    // Given the record as it stands (none when there is none), returns the record to store under
    // the same id, or none to keep it as it is.
    using Decide = std::function<std::optional<media::DownloadItem>(const std::optional<media::DownloadItem> &)>;
    // Told what an update decided and how its write went.
    using Settled = std::function<void(const RecordUpdate &)>;
    // Given the record as the app last knew it (none when there is none), deletes what belongs to
    // it and answers whether the removal goes on; false keeps the record, a failure keeps it too
    // and is returned.
    using BeforeRemoval = std::function<Result<bool>(const std::optional<media::DownloadItem> &)>;

    explicit DownloadRecordStore(std::shared_ptr<storage::PreferenceStore> store);

    // Every readable record, newest first by createdAt. Never fails.
    QCoro::Task<QList<media::DownloadItem>> getAllDownloads();
    // The record with that download id, or none.
    QCoro::Task<std::optional<media::DownloadItem>> getDownload(QString id);
    // Stores the record under its id, replacing an older one, and completes when it is on disk;
    // a failed write is returned. Secrets in its error message and item JSON are masked first.
    // A pending or downloading record with an activity becomes the live record of its id, written
    // under its own key only; any other ends it and is written into the entry. A record that
    // cannot be written still takes its place in memory when it ends a live one or is a failure:
    // listings show how the download ended, not that it runs or waits, until a later save of the
    // id is written. Any other unwritten record changes nothing.
    QCoro::Task<Result<void>> saveDownload(media::DownloadItem record);
    // Reads the record of `id` as listings show it, lets `decide` choose what it becomes and
    // stores that as saveDownload does, in one operation. `settled`, when given, is told what was
    // decided and written before the next operation starts, so that what it passes on follows
    // the order of the store; it is not called when `decide` kept the record.
    QCoro::Task<RecordUpdate> update(QString id, Decide decide, Settled settled = {});
    // Removes the record of that id (nothing to remove is no error) and ends its live record;
    // `beforeRemoval`, when given, runs first in the same operation. The answer is false when
    // beforeRemoval kept the record.
    QCoro::Task<Result<bool>> removeDownload(QString id, BeforeRemoval beforeRemoval = {});
    // Ends the running state of that id kept in memory now: listings show the stored one again.
    // An end that could not be written stays.
    void endLive(const QString &id);

private:
    // The bodies of the operations, run while their turn is held.
    QCoro::Task<QList<media::DownloadItem>> listRecords();
    QCoro::Task<std::optional<media::DownloadItem>> findRecord(QString id);
    QCoro::Task<Result<void>> writeRecord(media::DownloadItem record);

    std::shared_ptr<storage::PreferenceStore> m_store;
    QHash<QString, media::DownloadItem> m_activeDownloads;
    catalog::TurnQueue m_turns;
};

} // namespace velmo::downloads
