#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/media/download_item.h"
#include "app/core/media/media_item.h"
#include "app/core/media/smart_download_rule.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo::downloads {

// What one smart-download rule wants now: the episodes to have on disk (in series order, at
// most the rule's count) and the watched smart downloads of the series that may go.
struct SmartDownloadPlan {
    QList<media::MediaItem> episodesToDownload;
    QStringList downloadIdsToDelete;

    bool operator==(const SmartDownloadPlan &) const = default;
};

// The anchor episode (resumed or next up) is not among the series' episodes.
inline const QString kAnchorMissingMessage = QStringLiteral("The next episode is missing from the series snapshot");

// Plans one rule from the series as the catalogue gives it now: keeps the next unwatched
// episodes from the one being watched (the latest resumed, else the next-up one, else the first),
// skipping specials unless the user watches one, and names the smart downloads of the series
// that are played and hold no position. `records` are the stored downloads, newest first;
// `protectedItemId` (the item loaded in the player) is never deleted. Changes nothing.
//
// Throws FailureError with the first Failure the catalogue returns, or StateError with
// kAnchorMissingMessage.
QCoro::Task<SmartDownloadPlan> buildSmartDownloadPlan(std::shared_ptr<catalog::IMediaRepository> catalog,
                                                      media::SmartDownloadRule rule, QList<media::DownloadItem> records,
                                                      std::optional<QString> protectedItemId);

} // namespace velmo::downloads
