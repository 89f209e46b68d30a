#pragma once

#include "app/core/media/media_item.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <cstddef>
#include <vector>

namespace velmo::catalog {

// Lists at least this long are converted on a worker thread: a few thousand items take longer
// than a frame.
inline constexpr std::size_t kWorkerListSize = 200;

// The media records of a list answer's items, in order. A long list is converted on a worker
// thread while the caller's event loop keeps running. Fails as the item mapping does.
QCoro::Task<QList<media::MediaItem>> toMediaItems(std::vector<jellyfin::JellyfinItem> items);
// The same for a page's items; the elements of the page that were no item at all are told in one
// log line.
QCoro::Task<QList<media::MediaItem>> toMediaItems(jellyfin::JellyfinQueryResult<jellyfin::JellyfinItem> page);

} // namespace velmo::catalog
