#pragma once

#include "app/core/catalog/turn_queue.h"
#include "app/core/media/download_item.h"
#include "platform/result/failure.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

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

// Every download record, kept in one preference entry, with the latest state of each running
// transfer under a key of its own (keys::liveDownloadPrefix). The operations run one after another in
// call order (a failed one does not hold up the next); the JSON of the entry is decoded and
// encoded on a worker thread. The live records of running transfers (saved with an activity)
// are laid over what is read, so a listing shows their phase and rate. Create it with
// std::make_shared: running operations keep it alive.
//
// A record that cannot be read is skipped and logged; the others still list, and it stays in
// the entry as it was through later saves. An entry that is not a JSON object lists nothing and
// fails every save and removal, so nothing overwrites it.
class DownloadRecordStore : public std::enable_shared_from_this<DownloadRecordStore> {
public:
    explicit DownloadRecordStore(std::shared_ptr<storage::PreferenceStore> store);

    // Every readable record, newest first by createdAt. Never fails.
    QCoro::Task<QList<media::DownloadItem>> getAllDownloads();
    // The record with that download id, or none.
    QCoro::Task<std::optional<media::DownloadItem>> getDownload(QString id);
    // Stores the record under its id, replacing an older one, and completes when it is on disk;
    // a failed write is returned. Secrets in its error message and item JSON are masked first.
    // A pending or downloading record with an activity becomes the live record of its id, written
    // under its own key only; any other ends it and is written into the entry. A record that ends
    // a live one and cannot be written still takes its place in memory: listings show how the
    // transfer ended, not that it runs, until a later save of the id is written.
    QCoro::Task<Result<void>> saveDownload(media::DownloadItem record);
    // Removes the record of that id (nothing to remove is no error) and ends its live record.
    QCoro::Task<Result<void>> removeDownload(QString id);
    // Ends the live record of that id now: listings show the stored one again.
    void endLive(const QString &id) { m_activeDownloads.remove(id); }

private:
    std::shared_ptr<storage::PreferenceStore> m_store;
    QHash<QString, media::DownloadItem> m_activeDownloads;
    catalog::TurnQueue m_turns;
};

} // namespace velmo::downloads
