#pragma once

#include "app/core/media/download_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace velmo::catalog {

// The downloads the offline catalogue offers for one source: the records whose download id
// carries that source id, completed, with a local file that exists, sorted by season number,
// then episode number (from the stored item; 0 when absent), then title. The files are checked
// on a worker thread; a check that fails (a path the system cannot look at) counts as a missing
// file and is logged, so one bad record never hides the others.
QCoro::Task<QList<media::DownloadItem>> finishedDownloadsOf(QList<media::DownloadItem> records, QString sourceId);

} // namespace velmo::catalog
