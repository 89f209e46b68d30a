/*
 * Works out which episodes of a series to download and which smart downloads to delete. It first
 * gathers the episodes of every season into a Snapshot, then picks an anchor, the latest resumed
 * episode or else the next one up, and walks the sorted episodes from there. The deletions are
 * judged against the same snapshot and resume list. Nothing is downloaded or deleted here; the
 * caller gets only the plan.
 */
#include "app/features/downloads/domain/smart_download_plan.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velmo::downloads {

using media::DownloadItem;
using media::MediaItem;

namespace {

// Turns a failed Result into an exception, so one failed catalog call ends the whole plan and no
// deletion is derived from a partial episode list.
template <class T>
T valueOf(Result<T> result)
{
    if (!result)
        throw FailureError(std::move(result.error()));
    return std::move(*result);
}

qint64 positionOf(const MediaItem &item)
{
    return item.userData ? item.userData->playbackPositionTicks.value_or(0) : 0;
}

bool isMarkedPlayed(const MediaItem &item)
{
    return item.userData && item.userData->played.value_or(false);
}

// The series' episodes by id, in the order their ids first came.
class Snapshot {
public:
    void put(MediaItem episode)
    {
        // A repeated id replaces the episode in its old slot: after A, B and a newer A, the order
        // is still A, B.
        if (const auto at = m_index.constFind(episode.id); at != m_index.constEnd()) {
            m_episodes[*at] = std::move(episode);
            return;
        }
        // The size before the append is the new episode's slot, and its id must be read before the
        // episode is moved away.
        m_index.insert(episode.id, m_episodes.size());
        m_episodes.append(std::move(episode));
    }
    // The pointer refers into the list, so it must not be kept across a later put.
    const MediaItem *find(const QString &id) const
    {
        const auto at = m_index.constFind(id);
        return at == m_index.constEnd() ? nullptr : &m_episodes[*at];
    }
    const QList<MediaItem> &episodes() const { return m_episodes; }

private:
    QList<MediaItem> m_episodes;
    QHash<QString, qsizetype> m_index;
};

} // namespace

QCoro::Task<SmartDownloadPlan> buildSmartDownloadPlan(std::shared_ptr<catalog::IMediaRepository> catalog,
                                                      media::SmartDownloadRule rule, QList<DownloadItem> records,
                                                      std::optional<QString> protectedItemId)
{
    auto seasonsWaiting = catalog->getSeasons(rule.seriesId);
    const QList<MediaItem> seasons = valueOf(co_await seasonsWaiting);

    Snapshot snapshot;
    for (const MediaItem &season : seasons) {
        auto episodesWaiting = catalog->getEpisodes(rule.seriesId, season.id);
        const QList<MediaItem> episodes = valueOf(co_await episodesWaiting);
        for (MediaItem episode : episodes) {
            episode.seriesId = rule.seriesId;
            if (!episode.seriesName)
                episode.seriesName = rule.seriesName;
            if (!episode.parentId)
                episode.parentId = season.id;
            // The season number filled in here drives both the sorting and the test for specials
            // below.
            if (!episode.parentIndexNumber)
                episode.parentIndexNumber = season.indexNumber;
            snapshot.put(std::move(episode));
        }
    }

    QList<MediaItem> seriesOrder = snapshot.episodes();
    // Season 1 episode 2 sorts before season 2 episode 1, and season 0 comes first. Missing
    // numbers count as 0, and the id breaks ties so that the order doesn't depend on the server's.
    std::stable_sort(seriesOrder.begin(), seriesOrder.end(), [](const MediaItem &a, const MediaItem &b) {
        const auto keyA = std::tuple(a.parentIndexNumber.value_or(0), a.indexNumber.value_or(0));
        const auto keyB = std::tuple(b.parentIndexNumber.value_or(0), b.indexNumber.value_or(0));
        if (keyA != keyB)
            return keyA < keyB;
        return a.id < b.id;
    });

    auto resumeWaiting = catalog->getResumeItems(rule.seriesId);
    QList<MediaItem> resumed = valueOf(co_await resumeWaiting);
    // What remains is in the snapshot, so an anchor taken from this list is always found; only a
    // next-up episode can fail the check further down.
    resumed.removeIf([&snapshot](const MediaItem &item) { return !snapshot.find(item.id) || positionOf(item) <= 0; });
    // Newest first; an item never played counts as the earliest.
    std::stable_sort(resumed.begin(), resumed.end(), [](const MediaItem &a, const MediaItem &b) {
        const auto *dateA = a.userData && a.userData->lastPlayedDate ? &*a.userData->lastPlayedDate : nullptr;
        const auto *dateB = b.userData && b.userData->lastPlayedDate ? &*b.userData->lastPlayedDate : nullptr;
        // Two undated items compare as equal, which keeps the ordering consistent for the sort.
        if (!dateA || !dateB)
            return dateA && !dateB;
        return dateA->compareInstant(*dateB) > 0;
    });
    QSet<QString> resumedIds;
    for (const auto &item : resumed)
        resumedIds.insert(item.id);

    std::optional<MediaItem> anchor;
    if (!resumed.isEmpty()) {
        anchor = resumed.first();
    } else {
        auto nextUpWaiting = catalog->getNextUpEpisode(rule.seriesId);
        anchor = valueOf(co_await nextUpWaiting);
    }
    const MediaItem *anchorEntry = anchor ? snapshot.find(anchor->id) : nullptr;
    if (anchor && !anchorEntry)
        throw StateError(kAnchorMissingMessage);

    // Without an anchor the walk starts at the first episode.
    qsizetype start = 0;
    if (anchor) {
        const auto at = std::find_if(seriesOrder.begin(), seriesOrder.end(),
                                     [&anchor](const MediaItem &episode) { return episode.id == anchor->id; });
        start = at - seriesOrder.begin();
    }
    // Specials are wanted only while the user watches one.
    const bool anchorIsSpecial = anchorEntry && anchorEntry->parentIndexNumber == 0;

    SmartDownloadPlan plan;
    // Skipped episodes don't use up the count: with a count of 3, starting at episode 4 and with 5
    // watched, the plan holds 4, 6 and 7.
    for (qsizetype i = start; i < seriesOrder.size() && plan.episodesToDownload.size() < rule.episodeCount; ++i) {
        const MediaItem &episode = seriesOrder[i];
        // An episode marked played but partly through again has a position, so it still counts as
        // wanted.
        const bool watched = isMarkedPlayed(episode) && positionOf(episode) <= 0 && !resumedIds.contains(episode.id);
        // An episode with no season number counts as a regular one here, although the sort puts it
        // beside season 0.
        const bool special = episode.parentIndexNumber.value_or(1) == 0;
        if (!watched && (!special || anchorIsSpecial))
            plan.episodesToDownload.append(episode);
    }

    for (const DownloadItem &record : records) {
        if (!record.isSmartDownload || record.serverId() != rule.serverId || record.seriesId != rule.seriesId)
            continue;
        if (record.mediaItemId == protectedItemId || resumedIds.contains(record.mediaItemId))
            continue;
        const MediaItem *episode = snapshot.find(record.mediaItemId);
        // A record whose episode isn't in the snapshot is kept, since nothing shows that it was
        // watched.
        if (episode && positionOf(*episode) == 0 && isMarkedPlayed(*episode))
            plan.downloadIdsToDelete.append(record.id);
    }
    co_return plan;
}

} // namespace velmo::downloads
