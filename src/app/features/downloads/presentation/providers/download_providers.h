#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/media/download_item.h"
#include "app/core/media/media_item.h"
#include "app/core/media/smart_download_rule.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/downloads/data/repositories/download_repository.h"
#include "platform/result/completion.h"
#include "platform/result/failure.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::downloads {

// The download queue of the app. Its state is every download record of every source, newest
// first; every view of downloads shows it. One transfer at a time: manual downloads before smart
// ones, and only for the active source while the network policy allows it. The refresh brings
// the downloads in line with the world: it reloads the records, sends the positions kept offline
// to the server and, on Wi-Fi with every position taken, plans the smart-download rules of the
// active source (deleting watched smart downloads, queuing the next episodes); it always ends by
// running the queue.
//
// Operations wait for the first load, whose failure they return. Nothing is saved or published
// by an operation that outlived the cell.
class DownloadsController : public state::AsyncNotifier<QList<media::DownloadItem>>,
                            public std::enable_shared_from_this<DownloadsController> {
public:
    static const QString kActiveServerRequired; // "An active server is required to download media."
    static const QString kMissingMetadata;      // "Missing download metadata"

    // Reads every record; downloads that were running when the app last ended are queued again.
    QCoro::Task<QList<media::DownloadItem>> build(state::Ref ref) override;

    // Queues `item` in `quality` on the active source: a new record, or the item's paused,
    // failed, pending or waiting record again (keeping its place and its partial file). A record
    // that is completed or downloading stays as it is.
    QCoro::Task<Result<void>> startDownload(media::MediaItem item, settings::QualityProfile quality,
                                            bool isSmartDownload = false, bool processQueue = true);
    // Stops the transfer and pauses the record, unless it is completed.
    QCoro::Task<Result<void>> cancelDownload(QString downloadId);
    // Stops the transfer and deletes the record with its files.
    QCoro::Task<Result<void>> deleteDownload(QString downloadId);
    // Runs the queue; a call while it runs makes it run once more afterwards.
    QCoro::Task<void> processQueue();

    // The refresh in progress, or a new one; completes when it ends.
    virtual QCoro::Task<void> refreshDownloads();
    // The app back in the foreground, the downloads screen opening: a refresh after the first load.
    virtual QCoro::Task<void> resumeDownloads();
    // The connections, the active source or the Wi-Fi-only setting changed: stops the transfers
    // that may no longer run and waits for a new refresh.
    virtual QCoro::Task<void> environmentChanged();
    // Stores (enabled) or removes a smart-download rule, then waits for a new refresh. Removing it
    // keeps the series' downloads as manual ones. The rule store's error is returned.
    QCoro::Task<Result<void>> configureSmartDownloads(media::SmartDownloadRule rule, bool enabled);

    // Raised by every change of environment or rules; a refresh that began before is stale.
    int environmentGeneration() const { return m_environmentGeneration; }

private:
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> refreshSteps();
    QCoro::Task<bool> canTransfer(media::DownloadItem record);
    QCoro::Task<void> transferDownload(media::MediaItem item, media::DownloadItem record);
    QCoro::Task<std::optional<qint64>> audioStreamIndexFor(media::MediaItem item);
    QCoro::Task<void> rememberForOffline(std::shared_ptr<catalog::IMediaRepository> catalog, media::MediaItem item);
    // startDownload that also leaves alone a record `keep` names, as it stands when it is queued.
    QCoro::Task<Result<void>> queueDownload(media::MediaItem item, settings::QualityProfile quality,
                                            bool isSmartDownload, bool processQueue,
                                            std::function<bool(const media::DownloadItem &)> keep);
    // deleteDownload of a record that still passes `stillWanted` when it is removed (empty: any);
    // false when it was kept.
    QCoro::Task<Result<bool>> deleteWhile(QString downloadId,
                                          std::function<bool(const media::DownloadItem &)> stillWanted);
    // Changes the record of `id` in one step of the record store, from what it holds then, and
    // publishes what it became; none when `decide` kept it as it stood, or the cell is gone. A
    // write that fails is thrown.
    QCoro::Task<std::optional<media::DownloadItem>> updateAndPublish(QString id, DownloadRecordStore::Decide decide);
    void updateDownload(const media::DownloadItem &record);
    QList<media::DownloadItem> currentList() const;
    bool isCurrent(const QString &sourceId, int generation) const;
    std::optional<QString> activeSourceIdNow() const;
    bool queuesBefore(const media::DownloadItem &a, const media::DownloadItem &b) const;
    std::shared_ptr<DownloadRepository> repository() const;

    bool m_isProcessingQueue = false;
    bool m_queueRerunRequested = false;
    std::optional<Completion<void>> m_pendingRefresh;
    int m_environmentGeneration = 0;
    // "<source id>|<series id>" of the rules the current refresh planned.
    QSet<QString> m_plannedSmartSeries;
    // "<source id>|<media item id>" → rank of the episode in the current refresh's plans.
    QHash<QString, int> m_smartQueueOrder;
};

// The one DownloadRepository of the run. Kept for the whole run.
extern const state::Provider<std::shared_ptr<DownloadRepository>> downloadRepositoryProvider;

// The download queue; its value is every record, newest first. Kept for the whole run.
extern const state::AsyncNotifierProvider<DownloadsController> downloadsControllerProvider;

// Binds the app's record list (downloadRecordsProvider of core, which the library and the player
// read) to the queue's list: each list the queue publishes is the cell's next value.
state::Override downloadRecordsFromQueue();

} // namespace velmo::downloads
