#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace velmo::jellyfin::detail {

// Pages with at least this many elements are read on a worker thread.
inline constexpr std::size_t kWorkerPageSize = 200;

// The page of items in an answer (an empty page for an answer without a body). A long page is read
// on a worker thread: reading thousands of items takes far longer than a frame of the event loop.
// The items' raw objects are views into the answer, which they keep alive.
QCoro::Task<JellyfinQueryResult<JellyfinItem>> readItemPage(JellyfinResponse response);

} // namespace velmo::jellyfin::detail
