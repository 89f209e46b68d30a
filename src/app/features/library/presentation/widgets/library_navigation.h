#pragma once

#include "app/core/media/media_item.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmo::library {

// Pushes "/library/<id>" with the library's item along.
void openLibraryPage(state::Container &container, const media::MediaItem &library);
// Pushes "/detail/<id>" and completes when that page is closed again (at once when the router
// sent the navigation elsewhere).
QCoro::Task<> openDetailPage(state::Container *container, QString itemId);

} // namespace velmo::library
