#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/catalog/local_playback_progress_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace velmo::downloads {

// Sends the playback positions kept on this device while downloads played (the local progress
// store) to the media server, and says whether the server took every one of them. The downloads
// refresh plans smart downloads only after it said yes.
class OfflineSyncService {
public:
    static const QString kNotAccepted; // "Offline progress was not accepted by the server"
    // Below this share of the run time, a position the server dropped (it keeps none under its
    // resume threshold) counts as taken.
    static constexpr double kDroppedPositionShare = 0.05;

    explicit OfflineSyncService(std::shared_ptr<catalog::LocalPlaybackProgressRepository> progress);

    // For each position of `sourceId`, newest first: reports it as a stop, marks the item played
    // at 90 % of a known length, reads the item back and removes the position once the server
    // shows it (played, or at least as far). A position the server did not take stays for the
    // next sync. An item the server no longer has drops its position. A source that keeps no
    // positions on a server (a file share) keeps its positions and sends nothing.
    //
    // True when there was nothing to send or every position was taken. Never throws.
    QCoro::Task<bool> syncPendingProgress(std::shared_ptr<catalog::IMediaRepository> repository, QString sourceId);

private:
    std::shared_ptr<catalog::LocalPlaybackProgressRepository> m_progress;
};

} // namespace velmo::downloads
