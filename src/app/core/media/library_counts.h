#pragma once

#include <QString>

namespace velmo::media {

// How many movies, series and episodes one library holds.
struct LibraryCounts {
    qint64 movies = 0;
    qint64 series = 0;
    qint64 episodes = 0;

    // "LibraryCounts(movies: 3, series: 1, episodes: 12)"
    QString toString() const;
    bool operator==(const LibraryCounts &) const = default;
};

size_t qHash(const LibraryCounts &counts, size_t seed = 0);

} // namespace velmo::media
