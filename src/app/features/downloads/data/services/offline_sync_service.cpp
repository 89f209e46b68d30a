/*
 * Sends the playback positions kept on this device to the media server one at a time, and removes
 * a local record only once its fate is settled. syncPendingProgress reads the pending list and
 * hands each position to syncOne. A normal return from syncOne, whatever its Outcome, leads to
 * removal; an exception keeps the record and makes the final answer false. One failing item
 * therefore doesn't stop the ones after it.
 */
#include "app/features/downloads/data/services/offline_sync_service.h"

#include "platform/logging/log_category.h"

namespace velmo::downloads {

using media::LocalPlaybackProgress;
using media::MediaItem;

const QString OfflineSyncService::kNotAccepted = QStringLiteral("Offline progress was not accepted by the server");

namespace {

const LogCategory kLog{QStringLiteral("OfflineSync")};

constexpr double kPlayedShare = 0.9;

// What became of one position.
enum class Outcome { Taken, Dropped };

// Returns when the local record may go and throws when it must stay. The position is taken by
// value, so the coroutine owns it across its suspensions and the itemId reference below stays
// valid.
QCoro::Task<Outcome> syncOne(std::shared_ptr<catalog::IMediaRepository> repository, LocalPlaybackProgress position)
{
    const QString &itemId = position.itemId;
    auto reporting = repository->reportPlaybackStopped(itemId, position.positionTicks);
    co_await reporting;
    kLog.debug(QStringLiteral("Synced position for ") + itemId + QStringLiteral(": ")
               + QString::number(position.positionTicks / 10000) + QStringLiteral("ms"));

    // A failed marking is held back instead of thrown, so that the item is still read. If the
    // server then says the item doesn't exist, the position is dropped rather than kept for a
    // marking that cannot succeed.
    std::optional<Failure> markFailure;
    // The length check also guards the division. Of 60 minutes, a position at 57 gives 0.95 and
    // marks the item played; one at 50 gives about 0.83 and doesn't.
    if (position.totalTicks > 0 && double(position.positionTicks) / double(position.totalTicks) >= kPlayedShare) {
        auto marking = repository->togglePlayed(itemId, true);
        auto marked = co_await marking;
        if (marked)
            kLog.info(QStringLiteral("Marked ") + itemId + QStringLiteral(" as played on Jellyfin."));
        else
            markFailure = marked.error();
    }

    auto reading = repository->getItem(itemId);
    auto item = co_await reading;
    // Only the server saying that the item does not exist drops the position; an empty or
    // unreadable answer keeps it for the next sync.
    if (!item && item.error().errorAs<catalog::ItemNotFoundError>()) {
        kLog.info(QStringLiteral("The server no longer has ") + itemId
                  + QStringLiteral("; its offline position is dropped"));
        co_return Outcome::Dropped;
    }
    // Comes after the not-found case on purpose. It keeps the position even when the item reads
    // back well, so the next sync tries the marking again.
    if (markFailure)
        throw FailureError(*markFailure);
    if (!item)
        throw FailureError(item.error());

    const auto &data = item->userData;
    // The played flag settles the matter alone, whatever position the server reports beside it.
    if (data && data->played.value_or(false))
        co_return Outcome::Taken;
    const qint64 serverPosition = data ? data->playbackPositionTicks.value_or(0) : 0;
    if (serverPosition >= position.positionTicks)
        co_return Outcome::Taken;
    // The server keeps no position below its resume threshold: a short one comes back as 0.
    const qint64 runTime = item->runTimeTicks.value_or(position.totalTicks);
    // With a run time of 60 minutes the limit is 3 minutes: a position at 2 minutes that reads
    // back as 0 is dropped, one at 4 minutes reaches the throw below. A server position that is
    // above 0 but behind the local one throws too.
    if (serverPosition == 0 && runTime > 0
        && double(position.positionTicks) < OfflineSyncService::kDroppedPositionShare * double(runTime)) {
        kLog.info(QStringLiteral("The server kept no position for ") + itemId
                  + QStringLiteral(" (under its resume threshold); its offline position is dropped"));
        co_return Outcome::Dropped;
    }
    throw StateError(OfflineSyncService::kNotAccepted);
}

} // namespace

OfflineSyncService::OfflineSyncService(std::shared_ptr<catalog::LocalPlaybackProgressRepository> progress)
    : m_progress(std::move(progress))
{}

QCoro::Task<bool> OfflineSyncService::syncPendingProgress(std::shared_ptr<catalog::IMediaRepository> repository,
                                                          QString sourceId)
{
    // This copy keeps the store alive in the coroutine while it is suspended, without relying on
    // the service object.
    auto progress = m_progress;
    try {
        if (!repository->capabilities().supportsServerProgressSync)
            co_return true; // the positions stay on this device: the source keeps none of its own
        const auto positions = progress->getAllProgress(sourceId, true);
        if (!positions)
            throw FailureError(positions.error());
        if (positions->isEmpty())
            co_return true;
        kLog.info(QStringLiteral("Found ") + QString::number(positions->size())
                  + QStringLiteral(" pending offline progress records to sync."));
        bool allTaken = true;
        int sent = 0;
        for (const LocalPlaybackProgress &position : *positions) {
            // Catches per item, removal included: if the removal throws, the record counts as
            // failed although the server already has the position.
            try {
                auto syncing = syncOne(repository, position);
                co_await syncing;
                auto removing = progress->removeProgress(sourceId, position.itemId);
                co_await removing;
                // Counts dropped positions as well, since the Outcome isn't looked at here.
                ++sent;
            } catch (...) {
                kLog.warning(QStringLiteral("Failed to sync item ") + position.itemId + QStringLiteral(": ")
                             + describeException(std::current_exception()));
                allTaken = false;
            }
        }
        kLog.info(QStringLiteral("Offline sync done: ") + QString::number(sent) + QStringLiteral(" of ")
                  + QString::number(positions->size()) + QStringLiteral(" positions taken by the server."));
        co_return allTaken;
    } catch (...) {
        // Reached by failures outside the per-item handler, such as an unreadable position list.
        kLog.error(QStringLiteral("Error during offline sync: ") + describeException(std::current_exception()));
        co_return false;
    }
}

} // namespace velmo::downloads
