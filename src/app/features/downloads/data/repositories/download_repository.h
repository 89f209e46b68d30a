#pragma once

#include "app/core/downloads/download_record_store.h"
#include "app/core/media/download_item.h"
#include "app/core/media/media_item.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/downloads/data/repositories/video_transfer.h"
#include "platform/http/cancel_token.h"
#include "platform/http/http_client.h"
#include "platform/result/completion.h"
#include "platform/result/failure.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::downloads {

// The downloads on disk: the record store of every download (the store of core, shared with the
// rest of the app) and the transfer of one download at a time per id, with its poster, its video
// and their files under "<documents>/downloads". Only the download queue starts, stops and
// deletes downloads. Create it with std::make_shared: running transfers keep it alive.
class DownloadRepository : public std::enable_shared_from_this<DownloadRepository> {
public:
    static const QString kUserCancelled;     // "User cancelled download", the default stop reason
    static const QString kWaitingForNetwork; // "waiting_for_network": the network policy stopped it
    static const QString kAlreadyRunning;    // "Download is already running"
    static const QString kRemovedFromQueue;  // "Download was removed from the queue"
    static const QString kCancelledMessage;  // "Download cancelled", the error message of a stop

    struct Environment {
        // The stopwatch and the publish timer of transfers; null: the system clock.
        std::shared_ptr<Clock> clock;
        // The user's documents folder; null: the platform's.
        std::function<QString()> documentsDir;
        // How partial files are flushed and closed; empty: the system's calls.
        PartialFileCalls partialFileCalls;
    };

    // What one transfer needs of the queue and of the active source.
    struct StartRequest {
        // Asked once before anything is fetched: may the transfer run now?
        std::function<QCoro::Task<bool>()> canContinue;
        // The video's address, token included (the catalogue's download address).
        QString downloadUrl;
        bool isSmartDownload = false;
        media::MediaItem item;
        // Every new state of the record, right after it was stored; the state it ended in also
        // where that could not be stored.
        std::function<void(const media::DownloadItem &record)> onUpdate;
        settings::QualityProfile quality = settings::QualityProfile::direct;
        QString serverId;
        QString serverUrl;
        // Sent with the poster request; may be empty.
        QString token;
    };

    explicit DownloadRepository(std::shared_ptr<DownloadRecordStore> records, Environment environment = {});

    // "<documents>/downloads" and its "/images".
    QString downloadsFolder() const;
    QString postersFolder() const;

    QCoro::Task<QList<media::DownloadItem>> getAllDownloads();
    QCoro::Task<std::optional<media::DownloadItem>> getDownload(QString id);
    QCoro::Task<Result<void>> saveDownload(media::DownloadItem record);
    // Changes the record of `id` in one step of the record store, from what it holds then.
    QCoro::Task<RecordUpdate> updateDownload(QString id, DownloadRecordStore::Decide decide,
                                             DownloadRecordStore::Settled settled = {});

    // Runs the download of `item` in `quality` from the source to its end and returns the record
    // as the transfer left it: completed, or stopped and failed by the table of stops (a stop
    // for the network leaves it waitingForNetwork, any other stop paused, an HTTP failure failed
    // with the server's status, any other failure failed with its text). A stop is returned also
    // when it cannot be stored (the record store then lists it from memory). The partial file
    // stays for a resume. Throws, changing no record, when the id runs already (kAlreadyRunning),
    // was deleted meanwhile (kRemovedFromQueue), the folders cannot be made, or a start that
    // canContinue refused cannot be stored.
    QCoro::Task<media::DownloadItem> startDownload(StartRequest request);
    // Stops the running transfer of `id` and returns once it has ended; at once when none runs.
    QCoro::Task<void> stopDownload(QString id, QString reason = kUserCancelled);
    // Asks the running transfer of `id` to stop; does not wait.
    void cancelTransfer(const QString &id, const QString &reason = kUserCancelled);
    // Stops the transfer (which then stores nothing more), deletes the video, partial and poster
    // files of the record as the app last knew it and then the record, in one step of the record
    // store. A file that cannot be deleted fails it before the record goes. With `stillWanted`,
    // a record that no longer passes it when that step reads it is kept with its files (the
    // answer is then false); its transfer has been stopped all the same.
    QCoro::Task<Result<bool>> deleteWithFiles(QString id,
                                              std::function<bool(const media::DownloadItem &)> stillWanted = {});
    bool isTransferring(const QString &id) const { return m_cancelTokens.contains(id); }

private:
    QCoro::Task<void> downloadPoster(QString address, QString path, QString token, http::CancelToken cancel);
    QCoro::Task<void> saveOrThrow(media::DownloadItem record);
    QCoro::Task<media::DownloadItem> settleStartRefused(QString id, bool isSmartDownload,
                                                        std::function<void(const media::DownloadItem &)> onUpdate);
    // The record of a transfer that takes over `current` (none: a new download).
    media::DownloadItem transferRecord(const StartRequest &request, const std::optional<media::DownloadItem> &current,
                                       const QString &defaultExtension) const;
    media::DownloadItem stoppedRecord(const media::DownloadItem &last, const std::exception_ptr &failure) const;

    std::shared_ptr<DownloadRecordStore> m_records;
    std::shared_ptr<Clock> m_clock;
    std::function<QString()> m_documentsDir;
    PartialFileCalls m_partialFileCalls;
    http::HttpClient m_client; // of its own: no base address, no time-outs
    QHash<QString, http::CancelToken> m_cancelTokens;
    QHash<QString, Completion<void>> m_transferCompleters;
    QSet<QString> m_stoppedDownloadIds; // being deleted: their transfer stores nothing more
    QSet<QString> m_deleting;
};

} // namespace velmo::downloads
