#pragma once

#include "app/core/media/media_item.h"

#include <QList>

namespace velmo::media {

// One page of search hits, in the order the source gives them.
struct SearchResults {
    QList<MediaItem> items;
    // The number of all hits of the query over all pages (0 or less when the source gave none).
    qint64 totalCount = 0;

    QString toString() const;
    bool operator==(const SearchResults &) const = default;
};

size_t qHash(const SearchResults &results, size_t seed = 0);

} // namespace velmo::media
