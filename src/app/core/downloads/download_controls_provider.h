#pragma once

#include "platform/state/container.h"

#include <QUrl>

namespace velmo::downloads {

// The screen parts (QML files) an item's detail page shows for its downloads: the download
// button of a movie or an episode, and the smart-download button of a series. Each is given the
// page's item as `item` (a MediaItemRef) and may emit `snack(text, failure)` for the page's snack
// bar. Start-up binds them to the downloads feature's; unbound, a page shows none.
struct DownloadControls {
    QUrl itemButton;
    QUrl seriesButton;

    bool operator==(const DownloadControls &) const = default;
};

extern const state::Provider<DownloadControls> downloadControlsProvider;

} // namespace velmo::downloads
