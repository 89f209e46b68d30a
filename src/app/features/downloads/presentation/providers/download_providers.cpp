/*
 * Keeps the list of downloads and runs their queue: records are queued, paused, deleted and
 * transferred one after another through the repository. A request or a refresh changes records in
 * the store, then processQueue picks the first that may go, transferDownload prepares and starts
 * it, and the loop settles what the transfer left. A refresh also plans smart downloads, which may
 * transfer only while their series counts as planned. Almost every step waits, so the mounted
 * check, the environment generation and a new look at the stored record decide whether earlier
 * findings still hold.
 */
#include "app/features/downloads/presentation/providers/download_providers.h"

#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/catalog/within_time.h"
#include "app/core/downloads/download_records_provider.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/downloads/data/services/offline_sync_service.h"
#include "app/features/downloads/domain/download_network_policy.h"
#include "app/features/downloads/domain/smart_download_plan.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "platform/logging/log_category.h"

#include <algorithm>

namespace velmo::downloads {

using catalog::IMediaRepository;
using media::DownloadActivity;
using media::DownloadItem;
using media::DownloadStatus;
using media::MediaItem;
using settings::QualityProfile;

// queueDownload turns this text into a failed result for its caller, while from transferDownload
// it ends in the record's error message.
const QString DownloadsController::kActiveServerRequired =
    QStringLiteral("An active server is required to download media.");
const QString DownloadsController::kMissingMetadata = QStringLiteral("Missing download metadata");

namespace {

const LogCategory kLog{QStringLiteral("DownloadsController")};
const LogCategory kSmartLog{QStringLiteral("SmartDownloads")};

// Without a rank, a smart download comes after every ranked one.
constexpr int kUnranked = 999999;
// How long remembering a download's item for the offline catalogue may take.
constexpr std::chrono::seconds kRememberTimeout{10};

// The record as the queue leaves it between transfers: no phase, no rate.
DownloadItem settled(const DownloadItem &record, DownloadStatus status)
{
    // The error message is left as it was; callers that want it cleared or replaced chain one more
    // change onto the result.
    return record.with(&DownloadItem::status, status)
        .with(&DownloadItem::activity, std::nullopt)
        .with(&DownloadItem::bytesPerSecond, 0.0);
}

QString seriesKey(const QString &sourceId, const QString &seriesId)
{
    // The source is part of the key because a series id alone says nothing about which server it
    // belongs to: source "a" and series "7" give "a|7", distinct from "b|7".
    return sourceId + u'|' + seriesId;
}

// The text an error leaves in a record's error message.
QString errorText(const std::exception_ptr &error)
{
    // An exception can only be told apart by throwing it again. A record without metadata, for
    // example, gets "Bad state: Missing download metadata"; types not named here fall through to
    // the general description.
    try {
        std::rethrow_exception(error);
    } catch (const StateError &e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const FailureError &e) {
        return e.failure().toString();
    } catch (...) {
    }
    return describeException(error);
}

void sortNewestFirst(QList<DownloadItem> &records)
{
    // This is the order of the published list, the reverse of the queue's, where older records go
    // first. The stable sort keeps records created at the same instant in the order they already
    // had.
    std::stable_sort(records.begin(), records.end(), [](const DownloadItem &a, const DownloadItem &b) {
        return a.createdAt.compareInstant(b.createdAt) > 0;
    });
}

bool isQueued(DownloadStatus status)
{
    // Both states wait for their turn: a record that was held back by the network is a candidate
    // again in the next run without first being set to pending.
    return status == DownloadStatus::pending || status == DownloadStatus::waitingForNetwork;
}

// Runs an operation of the controller without waiting for it.
template <class Operation>
void startDetached(std::shared_ptr<DownloadsController> controller, Operation operation)
{
    // The controller and the operation are parameters, not captures: parameters are moved into the
    // coroutine's frame and live until it ends, while the closure itself is gone after this
    // statement. Holding the controller here keeps it alive while the operation runs.
    [](std::shared_ptr<DownloadsController> self, Operation op) -> QCoro::Task<> {
        auto running = op(*self);
        co_await running;
    }(std::move(controller), std::move(operation));
}

} // namespace

std::shared_ptr<DownloadRepository> DownloadsController::repository() const
{
    return ref().read(downloadRepositoryProvider);
}

QCoro::Task<QList<DownloadItem>> DownloadsController::build(state::Ref ref)
{
    // Watched rather than read, so a new repository makes the list build again; the other methods
    // read the repository at the moment they need it.
    auto repo = ref.watch(downloadRepositoryProvider);
    auto listing = repo->getAllDownloads();
    QList<DownloadItem> records = co_await listing;
    for (auto &record : records) {
        if (record.status != DownloadStatus::downloading)
            continue;
        // Its transfer ended with the last run: queued again, resumed from its partial file.
        auto queuing = repo->updateDownload(
            record.id, [](const std::optional<DownloadItem> &current) -> std::optional<DownloadItem> {
                // Decided on the stored record, not on the listed copy, because the status may
                // have changed between the two. Returning nothing leaves the record as it is.
                if (!current || current->status != DownloadStatus::downloading)
                    return std::nullopt;
                return current->with(&DownloadItem::status, DownloadStatus::pending)
                    .with(&DownloadItem::errorMessage, std::nullopt);
            });
        const RecordUpdate queued = co_await queuing;
        // The list follows the store's answer: the new record if there is one, else the record as
        // it was found, else the listed copy. A failed write is only logged, so that one record
        // cannot keep the whole list from loading.
        record = queued.record ? *queued.record : queued.before.value_or(record);
        if (!queued.written)
            kLog.warning(QStringLiteral("Could not queue again ") + record.id + QStringLiteral(": ")
                         + queued.written.error().message());
    }
    co_return records;
}

QList<DownloadItem> DownloadsController::currentList() const
{
    const auto current = state();
    // While a refresh runs the previous list still counts, so an update made meanwhile builds on
    // it. In the first loading or after an error there is nothing to build on, and the list starts
    // empty.
    return current.isData() || current.isRefreshing() ? current.valueOrNone().value_or(QList<DownloadItem>())
                                                      : QList<DownloadItem>();
}

void DownloadsController::updateDownload(const DownloadItem &record)
{
    // Transfers and store callbacks can report after the provider is gone, when there is no state
    // left to set.
    if (!mounted())
        return;
    QList<DownloadItem> list = currentList();
    const auto at =
        std::find_if(list.begin(), list.end(), [&record](const DownloadItem &r) { return r.id == record.id; });
    if (at != list.end())
        *at = record;
    else
        list.append(record);
    // Sorted again after each change, since a new record is appended at the end whatever its
    // creation time.
    sortNewestFirst(list);
    setState(state::AsyncValue<QList<DownloadItem>>::data(std::move(list)));
}

// Changes one record in the store and publishes the result in the list. The answer is the new
// record, or nothing if `decide` left it alone or the controller went away; a change that could
// not be stored is thrown as a FailureError and is not published.
QCoro::Task<std::optional<DownloadItem>> DownloadsController::updateAndPublish(QString id,
                                                                               DownloadRecordStore::Decide decide)
{
    auto self = shared_from_this();
    // The callbacks handed to the store hold the controller weakly, so they do not keep it alive
    // themselves; `self` does that for as long as this coroutine runs.
    std::weak_ptr<DownloadsController> weak = self;
    auto updating = repository()->updateDownload(
        std::move(id),
        [weak, decide](const std::optional<DownloadItem> &current) -> std::optional<DownloadItem> {
            // An unmounted controller makes no more changes: the decision then counts as "leave
            // it", just as if `decide` had returned nothing.
            const auto controller = weak.lock();
            return controller && controller->mounted() ? decide(current) : std::nullopt;
        },
        [weak](const RecordUpdate &written) {
            if (const auto controller = weak.lock(); controller && written.written)
                controller->updateDownload(*written.record);
        });
    const RecordUpdate outcome = co_await updating;
    // No record means that nothing was to be changed, which is not an error. This must be asked
    // before `written`, which matters only when there was something to write.
    if (!outcome.record)
        co_return std::nullopt;
    if (!outcome.written)
        throw FailureError(outcome.written.error());
    co_return outcome.record;
}

std::optional<QString> DownloadsController::activeSourceIdNow() const
{
    const auto server = ref().read(sources::activeServerDetailsProvider);
    // Two levels can be empty: the provider may still be loading or have failed, or it may have
    // loaded and found no active server. Both count as no source, and this method does not wait
    // for either to change.
    if (!server.isData() || !server.value() || !*server.value())
        return std::nullopt;
    return (*server.value())->id;
}

bool DownloadsController::isCurrent(const QString &sourceId, int generation) const
{
    // A refresh notes the generation at its start and asks this after its waits. If it started at
    // generation 4 and the Wi-Fi switch then raised it to 5, the answer is false even though the
    // source is the same, and the refresh gives up.
    return mounted() && m_environmentGeneration == generation && activeSourceIdNow() == sourceId;
}

bool DownloadsController::queuesBefore(const DownloadItem &a, const DownloadItem &b) const
{
    // Downloads started by hand go before smart ones, whatever their age or rank.
    if (a.isSmartDownload != b.isSmartDownload)
        return !a.isSmartDownload;
    if (a.isSmartDownload) {
        // Ranks come from the last plan, so episodes transfer in the planned order: ranks 0 and 1
        // go first, and one that the plan did not list gets 999999 and follows them. Two unranked
        // ones compare equal here and are ordered by age below.
        const int rankA = m_smartQueueOrder.value(a.serverId() + u'|' + a.mediaItemId, kUnranked);
        const int rankB = m_smartQueueOrder.value(b.serverId() + u'|' + b.mediaItemId, kUnranked);
        if (rankA != rankB)
            return rankA < rankB;
    }
    if (const auto order = a.createdAt.compareInstant(b.createdAt); order != 0)
        return order < 0;
    // The id settles records created at the same instant, so that two different records always
    // have a definite order.
    return a.id < b.id;
}

QCoro::Task<Result<void>> DownloadsController::startDownload(MediaItem item, QualityProfile quality,
                                                             bool isSmartDownload, bool processQueue)
{
    auto self = shared_from_this();
    // The empty last argument means no extra condition: an existing record that is paused, failed
    // or queued is queued again and takes over the given smart flag. That is how a smart download
    // becomes a manual one when it is started by hand.
    auto queuing = queueDownload(std::move(item), quality, isSmartDownload, processQueue, {});
    co_return co_await queuing;
}

// Queues one item at one quality, creating its record or reusing the one with the same id. `keep`
// lets a caller protect an existing record from being changed; it is asked in the same step that
// would write, so nothing can change in between. Errors come back as a failed result, not as an
// exception.
QCoro::Task<Result<void>> DownloadsController::queueDownload(MediaItem item, QualityProfile quality,
                                                             bool isSmartDownload, bool processQueue,
                                                             std::function<bool(const DownloadItem &)> keep)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    try {
        // Waits for the first list, so that a change published below is added to the loaded
        // records and not to an empty list that the load would then replace.
        auto loading = future();
        co_await loading;
        auto serverWaiting = ref().readFuture(sources::activeServerDetailsProvider);
        const auto server = co_await serverWaiting;
        if (!server)
            throw StateError(kActiveServerRequired);
        if (!mounted())
            co_return Result<void>{};
        // The id is made of source, item and quality, so the same item at another quality is a
        // separate record, while asking twice for the same one finds the first.
        const QString id = media::downloadId(server->id, item.id, quality);
        const DateTime now = DateTime::fromTimePoint(ref().clock()->now(), DateTime::Zone::Local);
        auto queuing =
            updateAndPublish(id, [&](const std::optional<DownloadItem> &existing) -> std::optional<DownloadItem> {
                // A finished file is not fetched again and a running transfer is not reset to
                // pending under its own feet.
                if (existing
                    && (existing->status == DownloadStatus::completed || existing->status == DownloadStatus::downloading
                        || (keep && keep(*existing))))
                    return std::nullopt;
                DownloadItem record;
                if (existing) {
                    // Only what is set at the end changes. The creation time stays, so a download
                    // that is paused and started again keeps its place among the others by age.
                    record = *existing;
                } else {
                    record.id = id;
                    record.mediaItemId = item.id;
                    record.title = item.name.value_or(QStringLiteral("Untitled"));
                    record.seriesId = item.seriesId;
                    record.seriesName = item.seriesName;
                    // Missing numbers count as 1: season 2 without an episode number gives
                    // "S2:E1".
                    if (item.type && item.type->toLower() == u"episode")
                        record.subtitle = QStringLiteral("S") + QString::number(item.parentIndexNumber.value_or(1))
                            + QStringLiteral(":E") + QString::number(item.indexNumber.value_or(1));
                    record.mediaItemJson = item.toJson();
                    record.qualityLabel = settings::label(quality);
                    record.createdAt = now;
                }
                return settled(record, DownloadStatus::pending)
                    .with(&DownloadItem::isSmartDownload, isSmartDownload)
                    .with(&DownloadItem::errorMessage, std::nullopt);
            });
        // A record that was left alone is reported as success, and the queue is not started for
        // it.
        if (!co_await queuing)
            co_return Result<void>{};
        if (processQueue && mounted())
            startDetached(self, [](DownloadsController &c) { return c.processQueue(); });
        co_return Result<void>{};
    } catch (...) {
        const auto error = std::current_exception();
        co_return fail(describeException(error), error);
    }
}

QCoro::Task<Result<void>> DownloadsController::cancelDownload(QString downloadId)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    try {
        auto loading = future();
        co_await loading;
        auto repo = repository();
        // Stopped before the record is marked, so that the paused status is written after the
        // transfer was told to end and not before it.
        auto stopping = repo->stopDownload(downloadId);
        co_await stopping;
        auto pausing =
            updateAndPublish(downloadId, [](const std::optional<DownloadItem> &record) -> std::optional<DownloadItem> {
                // The transfer may have finished just before the stop; a completed record then
                // stays completed. A paused one is no candidate for the queue and waits until it
                // is started again.
                if (!record || record->status == DownloadStatus::completed)
                    return std::nullopt;
                return settled(*record, DownloadStatus::paused);
            });
        co_await pausing;
        co_return Result<void>{};
    } catch (...) {
        const auto error = std::current_exception();
        co_return fail(describeException(error), error);
    }
}

QCoro::Task<Result<void>> DownloadsController::deleteDownload(QString downloadId)
{
    auto self = shared_from_this();
    auto deleting = deleteWhile(std::move(downloadId), {});
    const auto deleted = co_await deleting;
    if (!deleted)
        co_return std::unexpected(deleted.error());
    co_return Result<void>{};
}

// Deletes a record with its files, provided that `stillWanted` agrees when the record is removed.
// The result is true if it was deleted, false if it was kept, and an error if the list could not
// load or the deletion failed.
QCoro::Task<Result<bool>> DownloadsController::deleteWhile(QString downloadId,
                                                           std::function<bool(const DownloadItem &)> stillWanted)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    try {
        auto loading = future();
        co_await loading;
    } catch (...) {
        const auto error = std::current_exception();
        co_return fail(describeException(error), error);
    }
    auto deleting = repository()->deleteWithFiles(downloadId, std::move(stillWanted));
    auto deleted = co_await deleting;
    // Kept or failed, the record still exists, so the published list must go on showing it.
    if (!deleted || !*deleted)
        co_return deleted;
    if (mounted()) {
        QList<DownloadItem> list = currentList();
        list.removeIf([&downloadId](const DownloadItem &r) { return r.id == downloadId; });
        setState(state::AsyncValue<QList<DownloadItem>>::data(std::move(list)));
    }
    co_return true;
}

// Tells whether a record may transfer right now. The record is taken by value because the answer
// waits for the connections, and the caller's copy could change or end in the meantime.
QCoro::Task<bool> DownloadsController::canTransfer(DownloadItem record)
{
    auto self = shared_from_this();
    auto connectionsWaiting = ref().readFuture(downloadConnectivityProvider);
    const auto connections = co_await connectionsWaiting;
    if (!mounted())
        co_return false;
    // A smart download needs a plan made under the present conditions. Since a change of the
    // environment empties the set of planned series, smart downloads are refused from then on
    // until a refresh has planned their series again.
    if (record.isSmartDownload
        && (!record.seriesId || !m_plannedSmartSeries.contains(seriesKey(record.serverId(), *record.seriesId))))
        co_return false;
    if (activeSourceIdNow() != record.serverId())
        co_return false;
    const bool wifiOnly = ref().read(downloadsWifiOnlyProvider);
    co_return canDownloadOnNetwork(connections, record.isSmartDownload, wifiOnly);
}

// Transfers what is queued for the active source, one record at a time, until no candidate may go.
// One run is active at a time; a call made during it is remembered and answered by another run
// afterwards.
QCoro::Task<void> DownloadsController::processQueue()
{
    auto self = shared_from_this();
    if (!mounted())
        co_return;
    // There is no wait between this test and setting the flag below, so two calls on the same
    // thread cannot both get through.
    if (m_isProcessingQueue) {
        m_queueRerunRequested = true;
        co_return;
    }
    m_isProcessingQueue = true;
    const auto busy = keepBusy();
    // Each record gets one attempt per run. Without this, a record that comes back from its
    // attempt still pending would be chosen again at once, and the loop would not end.
    QSet<QString> tried;
    try {
        for (;;) {
            if (!mounted())
                break;
            auto serverWaiting = ref().readFuture(sources::activeServerDetailsProvider);
            const auto server = co_await serverWaiting;
            if (!server || !mounted())
                break;
            // Listed anew in each round, because a transfer can take long and records may be
            // added, paused or deleted while it runs.
            auto listing = repository()->getAllDownloads();
            QList<DownloadItem> candidates = co_await listing;
            candidates.removeIf([&](const DownloadItem &r) {
                return r.serverId() != server->id || tried.contains(r.id) || !isQueued(r.status);
            });
            std::stable_sort(candidates.begin(), candidates.end(),
                             [this](const DownloadItem &a, const DownloadItem &b) { return queuesBefore(a, b); });
            std::optional<DownloadItem> chosen;
            for (const DownloadItem &candidate : candidates) {
                // A candidate that may not go does not block those behind it. With two records
                // waiting, the first refused and the second allowed, the first is marked as
                // waiting for the network and the second is transferred.
                auto asking = canTransfer(candidate);
                if (co_await asking) {
                    chosen = candidate;
                    break;
                }
                // One that is already waiting for the network needs no second write.
                if (candidate.status != DownloadStatus::pending)
                    continue;
                // Listed before the waits: a pause or a deletion made since stands.
                auto waiting = updateAndPublish(
                    candidate.id, [](const std::optional<DownloadItem> &latest) -> std::optional<DownloadItem> {
                        if (!latest || latest->status != DownloadStatus::pending)
                            return std::nullopt;
                        return settled(*latest, DownloadStatus::waitingForNetwork);
                    });
                co_await waiting;
            }
            if (!chosen)
                break;
            tried.insert(chosen->id);

            std::exception_ptr failure;
            try {
                // Thrown inside the try, so that a record without metadata is marked as failed
                // with this text and the queue moves on to the next.
                if (!chosen->mediaItemJson)
                    throw StateError(kMissingMetadata);
                auto transferring = transferDownload(MediaItem::fromJson(*chosen->mediaItemJson), *chosen);
                co_await transferring;
            } catch (...) {
                failure = std::current_exception();
            }
            // Settled from what the record holds now: a pause or a deletion made meanwhile stands.
            const QString reason = failure ? errorText(failure) : QString();
            auto settling = repository()->updateDownload(
                chosen->id,
                [this, &failure, &reason](const std::optional<DownloadItem> &after) -> std::optional<DownloadItem> {
                    // No record means it was deleted during the transfer; writing here would bring
                    // it back.
                    if (!after || !mounted())
                        return std::nullopt;
                    // Pausing can make the transfer end with an error, which is not a failure to
                    // show: the pause stands. In other states the record becomes failed and keeps
                    // the reason.
                    if (failure)
                        return after->status == DownloadStatus::paused
                            ? std::nullopt
                            : std::optional(
                                settled(*after, DownloadStatus::failed).with(&DownloadItem::errorMessage, reason));
                    // transferDownload can return early after it marked the record as preparing,
                    // for example when the active source changed. The record is then still pending
                    // but shows a phase, which is cleared here.
                    if (after->status == DownloadStatus::pending && after->activity)
                        return settled(*after, DownloadStatus::pending);
                    return std::nullopt;
                },
                [this, &failure](const RecordUpdate &written) {
                    // A failure that cannot be stored (often a full disk, which took the failed
                    // write before it too) is kept in memory by the store and shown all the same.
                    if (written.written || failure)
                        updateDownload(*written.record);
                });
            const RecordUpdate after = co_await settling;
            if (after.record) {
                // If a successful attempt cannot be settled, the store is not taking writes, so
                // the run ends in the outer catch. After a failed attempt the loss is only logged,
                // as the failure is already shown.
                if (!after.written && !failure)
                    throw FailureError(after.written.error());
                // The queue goes on with the next.
                if (!after.written)
                    kLog.error(QStringLiteral("Could not store that ") + chosen->id + QStringLiteral(" failed: ")
                               + reason);
            } else if (!failure && after.before && after.before->status == DownloadStatus::completed
                       && !m_pendingRefresh && mounted()) {
                // A finished download can change what the smart rules want next, so they are
                // planned again. That refresh ends by calling processQueue; while this run is
                // still going, the call just asks for a rerun. With a refresh already under way
                // none is started.
                startDetached(self, [](DownloadsController &c) { return c.refreshDownloads(); });
            }
        }
    } catch (...) {
        kLog.warning(QStringLiteral("Queue paused: ") + describeException(std::current_exception()));
    }
    // Cleared before the rerun is started, which would otherwise find the flag set and only ask
    // for yet another one.
    m_isProcessingQueue = false;
    if (m_queueRerunRequested && mounted()) {
        m_queueRerunRequested = false;
        startDetached(self, [](DownloadsController &c) { return c.processQueue(); });
    }
}

// The audio choice is optional: if it cannot be resolved, the error is logged and the download
// goes on without a stream index.
QCoro::Task<std::optional<qint64>> DownloadsController::audioStreamIndexFor(MediaItem item)
{
    auto self = shared_from_this();
    try {
        auto lookupWaiting = ref().readFuture(downloadAudioChoicesProvider);
        const auto lookup = co_await lookupWaiting;
        co_return downloadAudioStreamIndex(item, lookup ? lookup(item) : std::nullopt);
    } catch (...) {
        kLog.warning(QStringLiteral("Failed to resolve audio preference: ")
                     + describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

// Stores the item for offline browsing as an extra to the download. Errors and the time limit end
// in a debug message, so the transfer that waits for this goes ahead either way.
QCoro::Task<void> DownloadsController::rememberForOffline(std::shared_ptr<IMediaRepository> catalog, MediaItem item)
{
    auto self = shared_from_this();
    try {
        auto cacheWaiting = ref().readFuture(library::catalogCacheProvider);
        const auto cache = co_await cacheWaiting;
        auto serverWaiting = ref().readFuture(sources::activeServerDetailsProvider);
        const auto server = co_await serverWaiting;
        // The cache and the server are read with a wait between them, so they may belong to
        // different sources or users. The item is stored only if the cache's key matches the
        // present server and user.
        if (!cache || !server || cache->key() != catalog::CatalogCacheRepository::cacheKey(server->id, server->userId))
            co_return;
        // As in startDetached, everything is passed as a parameter so that it lives in the
        // coroutine's frame. It returns a bool only to give withinTime a value to wait for.
        auto remembering = [](std::shared_ptr<catalog::CatalogCacheRepository> cache,
                              std::shared_ptr<IMediaRepository> catalog, MediaItem item, QString url,
                              QString token) -> QCoro::Task<bool> {
            auto running =
                cache->rememberDownload(std::move(catalog), std::move(item), std::move(url), std::move(token));
            co_await running;
            co_return true;
        }(cache, std::move(catalog), std::move(item), server->url, server->token);
        auto limited = catalog::withinTime<bool>(std::move(remembering), ref().clock(), kRememberTimeout);
        co_await limited;
    } catch (...) {
        kLog.debug(QStringLiteral("Remembering a download for the offline catalogue stopped: ")
                   + describeException(std::current_exception()));
    }
}

// Prepares one queued record and hands it to the repository. Returning early means that conditions
// changed and leaves the record queued or as somebody else set it; an exception means that the
// attempt failed, and processQueue records it.
QCoro::Task<void> DownloadsController::transferDownload(MediaItem item, DownloadItem record)
{
    auto self = shared_from_this();
    const QualityProfile quality = record.quality();
    auto catalogWaiting = ref().readFuture(catalog::mediaRepositoryProvider);
    const auto catalog = co_await catalogWaiting;
    auto serverWaiting = ref().readFuture(sources::activeServerDetailsProvider);
    const auto server = co_await serverWaiting;
    if (!server)
        throw StateError(kActiveServerRequired);
    // The source changed since the record was listed. That is no failure: the record stays queued
    // until its own source is active again.
    if (server->id != record.serverId())
        co_return;
    auto asking = canTransfer(record);
    if (!co_await asking)
        co_return;
    // `record` was listed before these waits: a pause or a deletion made since stands.
    auto preparing =
        updateAndPublish(record.id, [](const std::optional<DownloadItem> &latest) -> std::optional<DownloadItem> {
            if (!latest || !isQueued(latest->status))
                return std::nullopt;
            return latest->with(&DownloadItem::activity, DownloadActivity::preparing)
                .with(&DownloadItem::bytesPerSecond, 0.0);
        });
    if (!co_await preparing)
        co_return;

    // The saved metadata may be old, so the item is asked for again. Fields that the new answer
    // lacks are filled from the saved copy: an episode that comes back without its series id keeps
    // the one it was queued with.
    auto reloading = catalog->getItem(item.id);
    auto reloaded = co_await reloading;
    if (!reloaded)
        throw FailureError(reloaded.error());
    MediaItem fresh = std::move(*reloaded);
    if (!fresh.seriesId)
        fresh.seriesId = item.seriesId;
    if (!fresh.seriesName)
        fresh.seriesName = item.seriesName;
    if (!fresh.parentId)
        fresh.parentId = item.parentId;
    if (!fresh.parentIndexNumber)
        fresh.parentIndexNumber = item.parentIndexNumber;
    if (!fresh.indexNumber)
        fresh.indexNumber = item.indexNumber;

    auto remembering = rememberForOffline(catalog, fresh);
    co_await remembering;
    auto choosing = audioStreamIndexFor(fresh);
    const std::optional<qint64> audioIndex = co_await choosing;
    auto addressing = catalog->getDownloadUrl(fresh.id, audioIndex, quality);
    const QString address = co_await addressing;
    kLog.info(QStringLiteral("Starting download for ") + fresh.name.value_or(QStringLiteral("null"))
              + QStringLiteral(" (") + settings::textForm(quality) + QStringLiteral(", audioIndex: ")
              + (audioIndex ? QString::number(*audioIndex) : QStringLiteral("null")) + u')');
    // The waits above can take seconds, and the address belongs to the source that was active
    // before them.
    if (!mounted() || activeSourceIdNow() != record.serverId())
        co_return;

    DownloadRepository::StartRequest request;
    const QString id = record.id;
    const bool smart = record.isSmartDownload;
    std::weak_ptr<DownloadsController> weak = self;
    // Asked by the repository before it starts the transfer. The record is read twice: once to
    // have something to put to canTransfer, and again afterwards because that question waits too.
    request.canContinue = [weak, id, smart]() -> QCoro::Task<bool> {
        auto controller = weak.lock();
        if (!controller)
            co_return false;
        // The record is read last, right before the transfer takes its place.
        auto readingFirst = controller->repository()->getDownload(id);
        const auto before = co_await readingFirst;
        if (!before || !controller->mounted())
            co_return false;
        auto asking = controller->canTransfer(*before);
        if (!co_await asking)
            co_return false;
        auto reading = controller->repository()->getDownload(id);
        const auto latest = co_await reading;
        // A change of the smart flag also refuses, because the request was built with the old one
        // and a manual download follows different network rules.
        co_return latest && latest->isSmartDownload == smart &&isQueued(latest->status);
    };
    request.onUpdate = [weak](const DownloadItem &state) {
        if (auto controller = weak.lock())
            controller->updateDownload(state);
    };
    request.downloadUrl = address;
    request.isSmartDownload = smart;
    request.item = fresh;
    request.quality = quality;
    request.serverId = server->id;
    request.serverUrl = server->url;
    request.token = server->token;
    auto starting = repository()->startDownload(std::move(request));
    co_await starting;
}

// Starts a refresh or joins the one that is running, so calls made at the same time share one
// pass. A joined refresh may have begun before the caller's change; callers for whom that matters
// wait for it first and then call this.
QCoro::Task<void> DownloadsController::refreshDownloads()
{
    auto self = shared_from_this();
    if (m_pendingRefresh) {
        auto joining = m_pendingRefresh->wait();
        co_await joining;
        co_return;
    }
    Completion<void> done;
    m_pendingRefresh = done;
    // Runs apart from the caller, so the others who joined get their answer whatever becomes of
    // the call that started it. It counts on runRefresh not throwing, since nothing here would
    // complete `done` otherwise.
    [](std::shared_ptr<DownloadsController> controller, Completion<void> done) -> QCoro::Task<> {
        auto refreshing = controller->runRefresh();
        co_await refreshing;
        // Reset before completing: whoever wakes up and asks for a refresh must start a new one
        // and not join the one that has just ended.
        controller->m_pendingRefresh.reset();
        done.complete();
    }(self, done);
    // A refresh that needed no real wait is already complete at this point.
    if (!done.isDone()) {
        auto waiting = done.wait();
        co_await waiting;
    }
}

QCoro::Task<void> DownloadsController::runRefresh()
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    try {
        auto refreshing = refreshSteps();
        co_await refreshing;
    } catch (...) {
        kLog.warning(QStringLiteral("Refresh skipped: ") + describeException(std::current_exception()));
    }
    // However it ended, the queue runs.
    if (mounted())
        startDetached(self, [](DownloadsController &c) { return c.processQueue(); });
}

// Reloads the list, sends the playback positions kept offline and plans the smart rules of the
// active source and user. An early return leaves the remaining series unplanned, so their smart
// downloads are held back by canTransfer.
QCoro::Task<void> DownloadsController::refreshSteps()
{
    auto self = shared_from_this();
    {
        auto loading = future();
        co_await loading;
        // Emptied first, so that a pass which ends early does not leave series and ranks of an
        // older plan in force.
        m_plannedSmartSeries.clear();
        m_smartQueueOrder.clear();
        auto serverWaiting = ref().readFuture(sources::activeServerDetailsProvider);
        const auto server = co_await serverWaiting;
        if (!server || !mounted())
            co_return;
        // Taken without a wait after the server, so that both describe the same moment; later
        // checks compare against this pair.
        const int generation = m_environmentGeneration;
        const QString sourceId = server->id;
        auto repo = repository();

        auto listing = repo->getAllDownloads();
        auto records = co_await listing;
        if (mounted())
            setState(state::AsyncValue<QList<DownloadItem>>::data(std::move(records)));
        auto catalogWaiting = ref().readFuture(catalog::mediaRepositoryProvider);
        const auto catalog = co_await catalogWaiting;
        if (!isCurrent(sourceId, generation))
            co_return;
        auto connectionsWaiting = ref().readFuture(downloadConnectivityProvider);
        const auto connections = co_await connectionsWaiting;
        if (!canDownloadOnNetwork(connections, true, true))
            co_return; // positions are sent and rules planned on Wi-Fi only

        OfflineSyncService sync(std::make_shared<catalog::LocalPlaybackProgressRepository>(
            ref().read(core::sharedPreferencesProvider).requireValue(), ref().clock()));
        auto syncing = sync.syncPendingProgress(catalog, sourceId);
        if (!co_await syncing)
            co_return; // planning waits for the server to take every position
        if (!isCurrent(sourceId, generation))
            co_return;

        auto rules = ref().read(smartDownloadRepositoryProvider)->getRules();
        if (!rules)
            throw FailureError(rules.error());
        // Rules of other sources, or of another user on the same server, stay stored but are not
        // planned here.
        rules->removeIf([&](const media::SmartDownloadRule &rule) {
            return rule.serverId != sourceId || rule.userId != server->userId;
        });
        const auto protectedItem = ref().read(downloadProtectedItemProvider);
        bool stale = false;
        for (const media::SmartDownloadRule &rule : *rules) {
            std::exception_ptr skipped;
            // Each rule has its own try: an error in one series is logged and the next rule is
            // still planned.
            try {
                auto allWaiting = repo->getAllDownloads();
                auto all = co_await allWaiting;
                auto planning = buildSmartDownloadPlan(catalog, rule, std::move(all), protectedItem());
                const SmartDownloadPlan plan = co_await planning;
                if (!isCurrent(sourceId, generation)) {
                    stale = true;
                    break;
                }
                // The number of entries so far is the rank: if the first rule plans two episodes
                // they get 0 and 1, and the next rule starts at 2. Rules listed earlier therefore
                // transfer first.
                for (const MediaItem &episode : plan.episodesToDownload)
                    m_smartQueueOrder.insert(sourceId + u'|' + episode.id, int(m_smartQueueOrder.size()));
                for (const QString &id : plan.downloadIdsToDelete) {
                    if (!isCurrent(sourceId, generation)) {
                        stale = true;
                        break;
                    }
                    // Loaded in the player, or made a manual download, since the plan was made: kept.
                    // Asked first, so that such a download's transfer is not stopped, and again
                    // in the step that removes it.
                    const auto stillWatched = [protectedItem](const DownloadItem &record) {
                        return record.isSmartDownload && record.mediaItemId != protectedItem();
                    };
                    auto reading = repo->getDownload(id);
                    const auto record = co_await reading;
                    if (record && !stillWatched(*record))
                        continue;
                    auto deleting = deleteWhile(id, stillWatched);
                    const auto deleted = co_await deleting;
                    if (!deleted)
                        throw FailureError(deleted.error());
                }
                // The inner loop's break leaves only that loop; the flag carries the stop on to
                // the loop over the rules.
                if (stale)
                    break;
                for (const MediaItem &episode : plan.episodesToDownload) {
                    if (!isCurrent(sourceId, generation)) {
                        stale = true;
                        break;
                    }
                    auto currentWaiting = repo->getAllDownloads();
                    const auto current = co_await currentWaiting;
                    const auto existing = std::find_if(current.begin(), current.end(), [&](const DownloadItem &r) {
                        return r.serverId() == sourceId && r.mediaItemId == episode.id;
                    });
                    // The match is by item and not by quality, so a copy at another quality counts
                    // as well. Manual, finished, running and queued downloads are left alone; what
                    // remains to be queued again is a smart one that is paused or failed.
                    if (existing != current.end()
                        && (!existing->isSmartDownload || existing->status == DownloadStatus::completed
                            || existing->status == DownloadStatus::downloading || isQueued(existing->status)))
                        continue;
                    // The same rule, in the step that queues it: a download started by hand, or
                    // queued, since this read stays as it is.
                    auto queuing = queueDownload(episode, rule.quality, true, false, [](const DownloadItem &record) {
                        return !record.isSmartDownload || isQueued(record.status);
                    });
                    const auto queued = co_await queuing;
                    if (!queued)
                        throw FailureError(queued.error());
                }
                if (stale)
                    break;
                // Marked only after deletions and queueing went through. A rule that failed or
                // went stale does not get here, so its smart downloads do not transfer on the
                // strength of half a plan.
                m_plannedSmartSeries.insert(seriesKey(sourceId, rule.seriesId));
            } catch (...) {
                skipped = std::current_exception();
            }
            if (skipped)
                kSmartLog.warning(QStringLiteral("Skipped ") + rule.seriesId + QStringLiteral(": ")
                                  + describeException(skipped));
        }
    }
}

// Coming back to the foreground changes no conditions, so running transfers and the generation are
// left alone and joining a refresh under way is enough.
QCoro::Task<void> DownloadsController::resumeDownloads()
{
    auto self = shared_from_this();
    auto loading = future();
    co_await loading;
    auto refreshing = refreshDownloads();
    co_await refreshing;
}

QCoro::Task<void> DownloadsController::environmentChanged()
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // Raised before the first wait, so that a refresh already under way finds itself out of date
    // at its next check.
    ++m_environmentGeneration;
    m_plannedSmartSeries.clear();
    auto loading = future();
    co_await loading;
    auto repo = repository();
    auto listing = repo->getAllDownloads();
    const auto records = co_await listing;
    for (const DownloadItem &record : records) {
        if (record.status != DownloadStatus::downloading)
            continue;
        // With the planned series just emptied, running smart downloads are normally refused here
        // too, even if the network would allow them. They are stopped as waiting for the network,
        // and the refresh below can let them continue.
        auto asking = canTransfer(record);
        if (co_await asking)
            continue;
        auto stopping = repo->stopDownload(record.id, DownloadRepository::kWaitingForNetwork);
        co_await stopping;
    }
    // The running refresh worked with the old conditions. Without this wait refreshDownloads would
    // join it, and the new conditions would go unplanned.
    if (m_pendingRefresh) {
        auto finishing = m_pendingRefresh->wait();
        co_await finishing;
    }
    auto refreshing = refreshDownloads();
    co_await refreshing;
}

// Saves or removes a rule and then plans again. Removing one keeps its downloads: finished ones
// stay finished, the others are paused, and both become manual. If a step fails, the error is
// returned and records already converted stay that way.
QCoro::Task<Result<void>> DownloadsController::configureSmartDownloads(media::SmartDownloadRule rule, bool enabled)
{
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // As with a change of the environment, plans made under the old rules must not go on queueing
    // or deleting while the rule is being changed.
    ++m_environmentGeneration;
    m_plannedSmartSeries.clear();
    auto rules = ref().read(smartDownloadRepositoryProvider);
    if (enabled) {
        auto saving = rules->save(rule);
        const auto saved = co_await saving;
        if (!saved)
            co_return saved;
    } else {
        auto removing = rules->remove(rule.key());
        const auto removed = co_await removing;
        if (!removed)
            co_return removed;
        auto repo = repository();
        auto listing = repo->getAllDownloads();
        const auto records = co_await listing;
        for (const DownloadItem &record : records) {
            if (!record.isSmartDownload || record.serverId() != rule.serverId || record.seriesId != rule.seriesId)
                continue;
            auto stopping = repo->stopDownload(record.id);
            co_await stopping;
            // Kept on disk as a manual download; one made manual by hand meanwhile stays as it is.
            try {
                auto keeping = updateAndPublish(
                    record.id, [](const std::optional<DownloadItem> &latest) -> std::optional<DownloadItem> {
                        if (!latest || !latest->isSmartDownload)
                            return std::nullopt;
                        // Losing the smart flag also protects the file from later plans, since a
                        // refresh deletes only records that still carry it.
                        const auto status = latest->status == DownloadStatus::completed ? DownloadStatus::completed
                                                                                        : DownloadStatus::paused;
                        return settled(*latest, status).with(&DownloadItem::isSmartDownload, false);
                    });
                co_await keeping;
            } catch (...) {
                const auto error = std::current_exception();
                co_return fail(describeException(error), error);
            }
        }
    }
    if (mounted())
        ref().invalidate(smartDownloadRulesProvider);
    // Joining the refresh under way would not do, as it may have read the rules before this
    // change.
    if (m_pendingRefresh) {
        auto finishing = m_pendingRefresh->wait();
        co_await finishing;
    }
    auto refreshing = refreshDownloads();
    co_await refreshing;
    co_return Result<void>{};
}

const state::Provider<std::shared_ptr<DownloadRepository>> downloadRepositoryProvider =
    state::provider<std::shared_ptr<DownloadRepository>>(
        QStringLiteral("downloadRepositoryProvider"), [](state::Ref &ref) {
            // Built anew when the record store changes; through the watch in build, the list of
            // downloads then follows.
            DownloadRepository::Environment environment;
            environment.clock = ref.clock();
            return std::make_shared<DownloadRepository>(ref.watch(downloadRecordStoreProvider), environment);
        });

const state::AsyncNotifierProvider<DownloadsController> downloadsControllerProvider =
    state::asyncNotifierProvider<DownloadsController>(QStringLiteral("downloadsControllerProvider"));

// Feeds the app-wide records from the controller's list, so that other features see the same
// downloads as the queue, including changes kept only in memory.
state::Override downloadRecordsFromQueue()
{
    return downloadRecordsProvider.overrideWith([](state::Ref ref, state::StreamSink<QList<DownloadItem>> sink) {
        ref.listen(
            downloadsControllerProvider,
            [sink](const state::AsyncValue<QList<DownloadItem>> &records) {
                // Loading passes nothing on, so listeners are not given an empty list while the
                // records are being read. The last argument asks for the present state at once,
                // not just for later changes.
                if (records.isData() && records.value())
                    sink.add(*records.value());
                else if (records.isError())
                    sink.addError(records.error()->exception());
            },
            true);
    });
}

} // namespace velmo::downloads
