#pragma once

#include "app/core/media/download_item.h"
#include "platform/state/container.h"

#include <QString>

#include <optional>

namespace velmo::downloads {

// The download record of one media item on the active source, or none: the newest record of that
// item whose source id is the active source's id or empty (an id that does not decode matches any
// source), in the download queue's list (downloadRecordsProvider), followed as it changes. Loading
// while the list loads; none when it or the active source failed. Disposed when nothing watches it.
extern const state::FutureFamily<QString, std::optional<media::DownloadItem>> downloadStatusProvider;

// The newest of `records` (newest first) for `mediaItemId` on the source `sourceId`, as above.
std::optional<media::DownloadItem> downloadRecordOf(const QList<media::DownloadItem> &records,
                                                    const QString &mediaItemId, const QString &sourceId);

} // namespace velmo::downloads
