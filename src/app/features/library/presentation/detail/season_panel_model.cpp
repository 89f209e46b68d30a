/*
 * Mirrors the cells of one series (its seasons, the selected season and that season's episodes)
 * together with the server URL and the offline flag. Data flows one way: the watches fill the
 * members and signal the screen, while the actions write to the catalog, the player route or the
 * selection cell and leave the members alone. After marking or playing, the coroutines invalidate
 * the cells concerned, and the fresh values come back through the same watches. The series watches
 * need both an id and a container, so they begin in setSeriesId() or start(), depending on which
 * comes last.
 */
#include "app/features/library/presentation/detail/season_panel_model.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/library/series_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/sources/media_server_providers.h"
#include "app/features/library/presentation/common/screen_navigation.h"
#include "app/features/library/presentation/detail/detail_texts.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QPointer>

namespace velmo::library {

namespace {
using ListValue = state::AsyncValue<QList<media::MediaItem>>;
const LogCategory kLog{QStringLiteral("SeasonPanel")};
} // namespace

SeasonPanelModel::SeasonPanelModel(QObject *parent) : state::ViewModel(parent), m_episodes(this) {}

void SeasonPanelModel::setSeriesId(const QString &id)
{
    // The first non-empty id stays for the model's whole life; later ones are ignored, so the
    // watches never mix two series.
    if (!m_seriesId.isEmpty() || id.isEmpty())
        return;
    m_seriesId = id;
    if (container())
        watchSeries();
}

void SeasonPanelModel::start()
{
    watch(sources::serverUrlProvider, [this](const QString &url) {
        m_serverUrl = url;
        // The URL can arrive after the episodes, so the current list is handed over again together
        // with the new URL.
        m_episodes.setEpisodes(m_episodes.episodes(), m_serverUrl);
    });
    watch(catalogOfflineProvider, [this](const bool &offline) {
        m_offline = offline;
        Q_EMIT offlineChanged();
    });
    if (!m_seriesId.isEmpty())
        watchSeries();
}

void SeasonPanelModel::watchSeries()
{
    // Only a value replaces m_seasons. While the cell is loading or failed the former list stays,
    // so entries and index still answer from it, and the status tells the screen which case holds.
    watch(seasonsProvider(m_seriesId), [this](const ListValue &v) {
        if (v.isError()) {
            m_seasonsStatus = Status::Failed;
            m_seasonsError = security::redact(v.error()->message());
        } else if (const auto *seasons = v.value()) {
            m_seasonsStatus = Status::Ready;
            m_seasons = *seasons;
        } else {
            m_seasonsStatus = Status::Loading;
        }
        Q_EMIT seasonsChanged();
    });
    // The selection is held as an id, not a row, so it still finds its season when a new list
    // comes in another order.
    watch(selectedSeasonProvider(m_seriesId), [this](const std::optional<QString> &selected) {
        m_selectedId = selected;
        Q_EMIT seasonsChanged();
    });
    watch(seasonEpisodesProvider(m_seriesId), [this](const ListValue &v) {
        if (v.isError()) {
            m_episodesStatus = Status::Failed;
            m_episodesError = security::redact(v.error()->message());
        } else if (const auto *episodes = v.value()) {
            m_episodesStatus = Status::Ready;
            m_episodes.setEpisodes(*episodes, m_serverUrl);
        } else {
            m_episodesStatus = Status::Loading;
        }
        Q_EMIT episodesChanged();
    });
}

QStringList SeasonPanelModel::seasonEntries() const
{
    // Entries keep the order of m_seasons, because selectedIndex() and selectSeason() use the same
    // positions as rows.
    QStringList entries;
    for (const auto &season : m_seasons)
        entries << seasonEntryText(season);
    return entries;
}

int SeasonPanelModel::selectedIndex() const
{
    // -1 covers two cases: nothing selected, and a selected id that the current list does not
    // contain.
    if (!m_selectedId)
        return -1;
    for (int i = 0; i < m_seasons.size(); ++i) {
        if (m_seasons.at(i).id == *m_selectedId)
            return i;
    }
    return -1;
}

// The pointer leads into m_seasons and holds only until the next list replaces it, so copy what is
// needed before any wait. It is null when there are no seasons.
const media::MediaItem *SeasonPanelModel::shownSeason() const
{
    const int selected = selectedIndex();
    if (selected >= 0)
        return &m_seasons.at(selected);
    return m_seasons.isEmpty() ? nullptr : &m_seasons.first();
}

QString SeasonPanelModel::shownSeasonName() const
{
    const auto *season = shownSeason();
    return season && season->name ? *season->name : QStringLiteral("Temporada");
}

QString SeasonPanelModel::markSeasonLabel() const
{
    return translated(markSeasonKey());
}

QString SeasonPanelModel::markSeasonKey() const
{
    const auto *season = shownSeason();
    // A missing season, missing user data and a missing played flag all count as unwatched, so the
    // action then offers to mark as watched.
    const bool played = season && season->userData && season->userData->played.value_or(false);
    return played ? QStringLiteral("mark_season_unwatched") : QStringLiteral("mark_season_watched");
}

void SeasonPanelModel::selectSeason(int row)
{
    if (!container() || row < 0 || row >= m_seasons.size())
        return;
    // Only the cell is written here; m_selectedId follows when the watch on that cell reports the
    // new id.
    container()->read(selectedSeasonProvider(m_seriesId).notifier())->set(m_seasons.at(row).id);
}

void SeasonPanelModel::toggleSeasonPlayed()
{
    const auto *season = shownSeason();
    if (!container() || m_offline)
        return;
    const bool played = season && season->userData && season->userData->played.value_or(false);
    // Sends the opposite of the state shown, worked out as in markSeasonKey(), so the request
    // agrees with the label. It acts on the first season when none is selected.
    markSeason(season ? season->id : QString(), !played);
}

// Takes the id by value, since the coroutine keeps running after the caller's pointer into
// m_seasons may have gone stale.
QCoro::Task<> SeasonPanelModel::markSeason(QString seasonId, bool played)
{
    QPointer<SeasonPanelModel> self(this);
    auto *const c = container();
    const QString seriesId = m_seriesId;
    try {
        auto catalogReady = c->future(catalogRepositoryProvider);
        const auto catalog = co_await catalogReady;
        auto toggling = catalog->togglePlayed(seasonId, played);
        co_await toggling; // whatever it answers, the cells are read again
    } catch (...) {
        // An exception is only logged and control goes on to the invalidations, so the screen
        // reads the stored state again after a failure too.
        kLog.warning(QStringLiteral("Marking the season failed: ") + describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    // A season's played state also bears on what can be resumed and what comes next, so those
    // cells are renewed for the series and for the general lists, not just the seasons.
    c->invalidate(seasonsProvider(seriesId));
    c->invalidate(libraryResumeItemsProvider(seriesId));
    c->invalidate(nextUpEpisodeProvider(seriesId));
    c->invalidate(seasonEpisodesProvider(seriesId));
    c->invalidate(itemDetailProvider(seriesId));
    c->invalidate(resumeItemsProvider);
    c->invalidate(nextUpItemsProvider);
}

void SeasonPanelModel::playEpisode(int row)
{
    // Unlike the marking actions this has no offline check, so an episode can also be opened while
    // the catalog is offline.
    if (container() && row >= 0 && row < m_episodes.count())
        runEpisode(m_episodes.episodes().at(row).id);
}

QCoro::Task<> SeasonPanelModel::runEpisode(QString episodeId)
{
    QPointer<SeasonPanelModel> self(this);
    auto *const c = container();
    const QString seriesId = m_seriesId;
    auto playing = pushAndWait(c, core::routes::playerOf(episodeId));
    // The invalidations must come after this wait; done earlier, the cells could be read again
    // before playback has changed the progress.
    co_await playing;
    if (!self)
        co_return;
    c->invalidate(libraryResumeItemsProvider(seriesId));
    c->invalidate(nextUpEpisodeProvider(seriesId));
    c->invalidate(itemDetailProvider(episodeId));
    c->invalidate(seasonEpisodesProvider(seriesId));
    c->invalidate(itemDetailProvider(seriesId));
    c->invalidate(resumeItemsProvider);
    c->invalidate(nextUpItemsProvider);
}

void SeasonPanelModel::toggleEpisodePlayed(int row)
{
    if (container() && !m_offline && row >= 0 && row < m_episodes.count())
        markEpisode(m_episodes.episodes().at(row), false);
}

void SeasonPanelModel::toggleEpisodeFavorite(int row)
{
    if (container() && !m_offline && row >= 0 && row < m_episodes.count())
        markEpisode(m_episodes.episodes().at(row), true);
}

void SeasonPanelModel::runEpisodeAction(int row, const QString &key)
{
    // Both keys of a pair lead to the same toggle. The direction comes from the episode's own data
    // in markEpisode(), not from the key.
    if (key == u"mark_watched" || key == u"mark_unwatched")
        toggleEpisodePlayed(row);
    else if (key == u"add_favorite" || key == u"remove_favorite")
        toggleEpisodeFavorite(row);
}

// The favorite argument chooses which flag is flipped: true for the favorite mark, false for the
// played state. The episode is a copy, so a list refresh during the waits cannot change it.
QCoro::Task<> SeasonPanelModel::markEpisode(media::MediaItem episode, bool favorite)
{
    QPointer<SeasonPanelModel> self(this);
    auto *const c = container();
    // Absent user data or an absent flag reads as false, so the first toggle of such an episode
    // sends true.
    const auto data = episode.userData.value_or(media::UserData{});
    try {
        auto catalogReady = c->future(catalogRepositoryProvider);
        const auto catalog = co_await catalogReady;
        if (favorite) {
            auto toggling = catalog->toggleFavorite(episode.id, !data.isFavorite.value_or(false));
            co_await toggling;
        } else {
            auto toggling = catalog->togglePlayed(episode.id, !data.played.value_or(false));
            co_await toggling;
        }
    } catch (...) {
        kLog.warning(QStringLiteral("Marking the episode failed: ") + describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    // The series cells can only be addressed when the episode names its series. A favorite mark
    // leaves the series' resume and next-up cells alone, but the episode list is renewed either
    // way because its rows carry both flags.
    if (episode.seriesId) {
        if (!favorite) {
            c->invalidate(libraryResumeItemsProvider(*episode.seriesId));
            c->invalidate(nextUpEpisodeProvider(*episode.seriesId));
        }
        c->invalidate(seasonEpisodesProvider(*episode.seriesId));
    }
    c->invalidate(itemDetailProvider(episode.id));
    c->invalidate(resumeItemsProvider);
    c->invalidate(nextUpItemsProvider);
}

} // namespace velmo::library
