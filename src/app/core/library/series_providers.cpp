/*
 * Loads a series' seasons, works out which one to show and loads that season's episodes. The
 * selection is computed from two other cells, the seasons and the continue episode, while the
 * episode list watches the selection and loads again when it changes. The continue episode comes
 * from the items in progress or, failing those, from next up. Seasons and episodes read online are
 * put in the catalogue cache before they are returned.
 */
#include "app/core/library/series_providers.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"

#include <algorithm>

namespace velmo::library {

using media::MediaItem;
using Items = QList<MediaItem>;

namespace {

QCoro::Task<Items> loadSeasons(state::Ref ref, QString seriesId)
{
    auto catalogWaiting = ref.watchFuture(catalogRepositoryProvider);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    auto queryWaiting = catalogQuery(ref, catalog->getSeasons(seriesId));
    auto seasons = valueOrThrow(co_await queryWaiting);
    if (readsOnline(ref)) {
        auto remembering = rememberCatalog(ref, seasons);
        co_await remembering;
    }
    co_return seasons;
}

QCoro::Task<Items> loadSeasonEpisodes(state::Ref ref, QString seriesId)
{
    // The selection is watched before the first wait, so a season picked while this runs already
    // counts as a change of its input.
    auto seasonId = ref.watch(selectedSeasonProvider(seriesId));
    if (!seasonId) {
        // Nothing to show until the seasons and the continue episode are known.
        auto seasonsWaiting = ref.watchFuture(seasonsProvider(seriesId));
        // The wait is for completion only and the result is dropped: the selection reads the same
        // cell itself. A failure to load the seasons is not caught and fails the episodes too.
        co_await seasonsWaiting;
        if (!ref.mounted())
            co_return {};
        try {
            auto continueWaiting = ref.watchFuture(seriesContinueEpisodeProvider(seriesId));
            co_await continueWaiting;
        } catch (...) {
            // A failed continue episode leaves the first season selected.
        }
        if (!ref.mounted())
            co_return {};
        // The selection is read again because both of its inputs have settled since the first
        // look. It is still none when the series has no seasons.
        seasonId = ref.watch(selectedSeasonProvider(seriesId));
        if (!seasonId)
            co_return {};
    }
    auto catalogWaiting = ref.watchFuture(catalogRepositoryProvider);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    auto queryWaiting = catalogQuery(ref, catalog->getEpisodes(seriesId, *seasonId));
    auto episodes = valueOrThrow(co_await queryWaiting);
    if (readsOnline(ref)) {
        auto remembering = rememberCatalog(ref, episodes);
        co_await remembering;
    }
    co_return episodes;
}

// Missing user data and a missing position both count as 0, that is, as not in progress.
qint64 positionOf(const MediaItem &item)
{
    return item.userData ? item.userData->playbackPositionTicks.value_or(0) : 0;
}

// The items in progress go first and next up is asked only when none fits. A failed resume request
// is treated like an empty one, but a failure of next up reaches the caller.
QCoro::Task<std::optional<MediaItem>> loadContinueEpisode(state::Ref ref, QString seriesId)
{
    std::optional<Items> inProgress;
    try {
        auto resumeWaiting = ref.watchFuture(libraryResumeItemsProvider(seriesId));
        inProgress = co_await resumeWaiting;
    } catch (...) {
        // Without the items in progress the next-up episode decides.
    }
    if (inProgress) {
        for (const auto &item : *inProgress) {
            // An item without a series id is accepted because the list was asked for under this
            // series; one that names another series is skipped, as is one at position 0.
            if ((!item.seriesId || *item.seriesId == seriesId) && positionOf(item) > 0)
                co_return item;
        }
    }
    if (!ref.mounted())
        co_return std::nullopt;
    auto nextWaiting = ref.watchFuture(nextUpEpisodeProvider(seriesId));
    co_return co_await nextWaiting;
}

} // namespace

SelectedSeason::SelectedSeason(QString seriesId) : m_seriesId(std::move(seriesId)) {}

std::optional<QString> SelectedSeason::build(state::Ref &ref)
{
    // Both cells are watched before any return, so a change of either one recomputes the selection
    // whichever branch was taken.
    const auto seasons = ref.watch(seasonsProvider(m_seriesId));
    const auto continuing = ref.watch(seriesContinueEpisodeProvider(m_seriesId));
    if (seasons.isError() || !seasons.value() || seasons.value()->isEmpty())
        return std::nullopt;
    const auto &list = *seasons.value();
    const auto hasSeason = [&list](const QString &id) {
        return std::any_of(list.begin(), list.end(), [&id](const MediaItem &season) { return season.id == id; });
    };
    // The pick is tested before the loading check, so a slow continue episode does not hold it up.
    // A pick the seasons no longer hold is passed over but not cleared, so it applies again if
    // that season returns.
    if (m_chosenSeasonId && hasSeason(*m_chosenSeasonId))
        return m_chosenSeasonId;
    // Falling through to the first season here would make the episode list load that season and
    // then switch once the continue episode arrives.
    if (continuing.isLoading())
        return std::nullopt;
    if (continuing.isData() && continuing.value()->has_value()) {
        const MediaItem &episode = **continuing.value();
        if (episode.parentId && hasSeason(*episode.parentId))
            return episode.parentId;
        // Without this check an episode with no season number would match a season that has none
        // either. An episode with parentIndexNumber 2 selects the season whose indexNumber is 2.
        if (episode.parentIndexNumber) {
            const auto byNumber = std::find_if(list.begin(), list.end(), [&episode](const MediaItem &season) {
                return season.indexNumber == episode.parentIndexNumber;
            });
            if (byNumber != list.end())
                return byNumber->id;
        }
    }
    return list.first().id;
}

// The pick is stored as well as published, because the next build works the state out anew and
// would otherwise fall back to the continue episode. The id is not checked here; build does that.
void SelectedSeason::set(QString seasonId)
{
    m_chosenSeasonId = seasonId;
    setState(std::move(seasonId));
}

const state::FutureFamily<QString, Items> seasonsProvider =
    state::futureFamily<QString, Items>(QStringLiteral("seasonsProvider"), &loadSeasons).autoDispose();

const state::NotifierFamily<QString, SelectedSeason> selectedSeasonProvider =
    state::notifierFamily<QString, SelectedSeason>(
        QStringLiteral("selectedSeasonProvider"),
        [](const QString &seriesId) { return std::make_shared<SelectedSeason>(seriesId); })
        .autoDispose();

const state::FutureFamily<QString, Items> seasonEpisodesProvider =
    state::futureFamily<QString, Items>(QStringLiteral("seasonEpisodesProvider"), &loadSeasonEpisodes).autoDispose();

const state::FutureFamily<QString, std::optional<MediaItem>> seriesContinueEpisodeProvider =
    state::futureFamily<QString, std::optional<MediaItem>>(QStringLiteral("seriesContinueEpisodeProvider"),
                                                           &loadContinueEpisode)
        .autoDispose();

} // namespace velmo::library
