/*
 * Collects a series' unwatched episodes season by season, then shuffles them. A hash from episode
 * id to list position removes duplicates during collection, so it must not be used once the
 * shuffle moves entries.
 */
#include "app/core/catalog/shuffle_unwatched_episodes.h"

#include <QHash>

#include <random>
#include <utility>

namespace velmo::catalog {

using media::MediaItem;

// The shared pointer is taken by value so that the coroutine keeps the repository alive across its
// awaits.
QCoro::Task<Result<QList<MediaItem>>> shuffleUnwatchedEpisodes(std::shared_ptr<IMediaRepository> repository,
                                                               QString seriesId)
{
    const auto seasons = co_await repository->getSeasons(seriesId);
    if (!seasons)
        co_return std::unexpected(seasons.error());
    QList<MediaItem> episodes;
    QHash<QString, qsizetype> placeOf;
    for (const auto &season : *seasons) {
        const auto listed = co_await repository->getEpisodes(seriesId, season.id);
        if (!listed)
            co_return std::unexpected(listed.error());
        for (const auto &episode : *listed) {
            // Skipping a watched copy does not remove an unwatched one already collected from an
            // earlier season.
            if (episode.userData && episode.userData->played == true)
                continue;
            MediaItem copy = episode.with(&MediaItem::seriesId, seriesId);
            if (const auto at = placeOf.constFind(copy.id); at != placeOf.constEnd()) {
                episodes[*at] = std::move(copy);
            } else {
                placeOf.insert(copy.id, episodes.size());
                episodes.append(std::move(copy));
            }
        }
    }
    // Not for secrets: a fresh generator with a random seed per call.
    std::mt19937_64 generator{std::random_device{}()};
    // Fisher-Yates: with three episodes, position 2 swaps with one of 0 to 2, then position 1 with
    // 0 or 1. Lists of zero or one skip the loop.
    for (qsizetype n = episodes.size(); n >= 2; --n) {
        std::uniform_int_distribution<qsizetype> pick(0, n - 1);
        std::swap(episodes[pick(generator)], episodes[n - 1]);
    }
    co_return episodes;
}

} // namespace velmo::catalog
