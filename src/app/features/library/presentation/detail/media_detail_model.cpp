/*
 * Drives a media item's detail page: it watches the item, its playable video, its next episode,
 * the source and the download controls, and turns them into properties. Item data comes in through
 * watchItem() and onItem(); a changed server address or item sends itemChanged, from which the
 * cast and other derived values follow. play() and shuffle() start coroutines that open the player
 * and afterwards invalidate the providers whose data playing may have changed. Both copy what they
 * need before their first wait and check through a QPointer that the model still exists after it.
 */
#include "app/features/library/presentation/detail/media_detail_model.h"

#include "app/core/catalog/shuffle_unwatched_episodes.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/library/series_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/sources/media_server_providers.h"
#include "app/features/library/presentation/common/screen_navigation.h"
#include "app/features/library/presentation/detail/detail_texts.h"
#include "platform/router/route_extra.h"
#include "platform/security/redactor.h"

#include <QPointer>

#include <chrono>

namespace velmo::library {

namespace {

using ItemValue = state::AsyncValue<media::MediaItem>;
using MaybeItemValue = state::AsyncValue<std::optional<media::MediaItem>>;
using CatalogValue = state::AsyncValue<CatalogPtr>;
using ServerValue = state::AsyncValue<std::optional<sources::MediaServer>>;

// The pause between the answer to the resume question and the player, so the dialog has gone.
constexpr std::chrono::milliseconds kResumeDelay{250};

} // namespace

MediaDetailModel::MediaDetailModel(QObject *parent) : state::ViewModel(parent)
{
    // Shuffle, cast and download control are derived from item and source, so their updates hang
    // on these two signals and no handler has to send them itself.
    connect(this, &MediaDetailModel::itemChanged, this, &MediaDetailModel::shuffleShownChanged);
    connect(this, &MediaDetailModel::sourceChanged, this, &MediaDetailModel::shuffleShownChanged);
    connect(this, &MediaDetailModel::itemChanged, this, &MediaDetailModel::updateCast);
    connect(this, &MediaDetailModel::itemChanged, this, &MediaDetailModel::downloadControlChanged);
    connect(this, &MediaDetailModel::sourceChanged, this, &MediaDetailModel::downloadControlChanged);
}

MediaDetailModel::~MediaDetailModel()
{
    // A question still open ends unanswered; its coroutine sees the model gone.
    if (m_resumeAnswer)
        m_resumeAnswer->complete(-1);
}

void MediaDetailModel::setItemId(const QString &id)
{
    // The first non-empty id stays for the model's life; later ones are ignored.
    if (!m_itemId.isEmpty() || id.isEmpty())
        return;
    m_itemId = id;
    Q_EMIT itemChanged();
    // Id and container may come in either order. Without a container yet, start() begins the
    // watch; with one, it begins here.
    if (container())
        watchItem();
}

void MediaDetailModel::start()
{
    watch(sources::serverUrlProvider, [this](const QString &url) {
        m_serverUrl = url;
        // Backdrop and portrait addresses contain the server's, so a new address is announced as
        // an item change, which also rebuilds the cast.
        Q_EMIT itemChanged();
    });
    watch(catalogOfflineProvider, [this](const bool &offline) {
        m_offline = offline;
        Q_EMIT sourceChanged();
    });
    watch(catalogRepositoryProvider, [this](const CatalogValue &v) {
        const auto *catalog = v.value();
        // Both the value and the catalogue pointer in it may be null; either way the capability
        // reads as false and its controls stay hidden.
        m_tvStructure = catalog && *catalog && (*catalog)->capabilities().supportsTvShowStructure;
        m_catalogDownloads = catalog && *catalog && (*catalog)->capabilities().supportsDownloads;
        Q_EMIT sourceChanged();
    });
    watch(sources::activeServerDetailsProvider, [this](const ServerValue &v) {
        const auto *server = v.value();
        m_jellyfinSource = server && *server && (*server)->isJellyfin();
        Q_EMIT sourceChanged();
    });
    watch(downloads::downloadControlsProvider, [this](const downloads::DownloadControls &controls) {
        m_downloadControls = controls;
        Q_EMIT downloadControlChanged();
    });
    // Covers an id that was set before the container was there.
    if (!m_itemId.isEmpty())
        watchItem();
}

void MediaDetailModel::watchItem()
{
    watch(itemDetailProvider(m_itemId), [this](const ItemValue &v) {
        if (v.isError()) {
            m_status = Status::Failed;
            // The message is shown on the page, so it passes through redact() first.
            m_errorText = security::redact(v.error()->message());
            Q_EMIT itemChanged();
        } else if (const auto *item = v.value()) {
            onItem(*item);
        } else {
            m_status = Status::Loading;
            Q_EMIT itemChanged();
        }
    });
}

void MediaDetailModel::onItem(const media::MediaItem &item)
{
    // Worked out before m_item is overwritten. The status is part of it, so an item that returns
    // after a failure or a reload is treated as new even when its data is equal.
    const bool sameItem = m_item && *m_item == item && m_status == Status::Ready;
    m_item = item;
    if (!sameItem)
        m_itemRef = MediaItemRef(item);
    m_status = Status::Ready;
    m_errorText.clear();
    Q_EMIT itemChanged();
    // The watches below are keyed by the item; for an unchanged one they already run, and starting
    // them again would gain nothing.
    if (sameItem)
        return;
    m_playableWatch = container()->listen(
        playableItemProvider(item),
        [this](const MaybeItemValue &v) {
            if (v.isError()) {
                m_playStatus = Status::Failed;
                m_playable.reset();
            } else if (const auto *playable = v.value()) {
                m_playStatus = Status::Ready;
                m_playable = *playable;
            } else {
                // m_playable keeps its last value while loading. play() does not act on it then,
                // as it asks for Ready.
                m_playStatus = Status::Loading;
            }
            Q_EMIT playableChanged();
        },
        true);
    if (isSeries()) {
        m_nextUpWatch = container()->listen(
            nextUpEpisodeProvider(item.id),
            [this](const MaybeItemValue &v) {
                // A failure is treated like having no next episode: the page simply shows none.
                const auto *episode = v.isError() ? nullptr : v.value();
                m_nextUp = episode ? *episode : std::nullopt;
                Q_EMIT nextUpChanged();
            },
            true);
    } else {
        // Only a series has a next episode to follow, so the earlier watch ends here.
        m_nextUpWatch.reset();
    }
}

QString MediaDetailModel::title() const
{
    return m_item && m_item->name ? *m_item->name : translated(QStringLiteral("unknown_title"));
}

QString MediaDetailModel::titleLabel() const
{
    // Unlike title(), gives "" for a missing name instead of the translated placeholder.
    return m_item ? m_item->name.value_or(QString()) : QString();
}

QStringList MediaDetailModel::metadataParts() const
{
    return m_item ? library::metadataParts(*m_item) : QStringList();
}

QString MediaDetailModel::overview() const
{
    return m_item && m_item->overview ? *m_item->overview : translated(QStringLiteral("no_synopsis"));
}

QString MediaDetailModel::overviewLabel() const
{
    return translated(QStringLiteral("synopsis_prefix"), {overview()});
}

bool MediaDetailModel::isSeries() const
{
    return m_item && isOfType(*m_item, QStringLiteral("series"));
}

double MediaDetailModel::rating() const
{
    // 0.0 also stands for no rating; hasRating() tells the two apart.
    return hasRating() ? *m_item->userData->rating : 0.0;
}

bool MediaDetailModel::hasRating() const
{
    return m_item && m_item->userData && m_item->userData->rating.has_value();
}

// Rebuilds every row from the item and leaves it to setRows() to find what changed, so running it
// on each itemChanged keeps unchanged portraits in place.
void MediaDetailModel::updateCast()
{
    QList<CastRow> rows;
    QHash<QString, int> seen;
    if (m_item && m_item->people) {
        for (const auto &person : *m_item->people) {
            // An address is made only when the person has both a tag, the sign that an image
            // exists, and an id to ask for it by.
            const bool hasImage = person.primaryImageTag && person.id;
            CastRow row;
            row.personId = person.id.value_or(QString());
            row.name = person.name.value_or(translated(QStringLiteral("unknown")));
            row.role = person.role.value_or(translated(QStringLiteral("actor")));
            row.imageUrl = hasImage ? primaryImageAddress(m_serverUrl, *person.id, 200) : QString();
            const QString base = row.personId.isEmpty() ? row.name : row.personId;
            // Gives the count before this person, as setRows() needs unique ids: someone listed
            // three times as "p1" gets "p1", "p1#1" and "p1#2". People without an id are counted
            // by name.
            const int repeat = seen[base]++;
            row.id = repeat == 0 ? base : base + QLatin1Char('#') + QString::number(repeat);
            rows.append(row);
        }
    }
    m_cast.setRows(rows);
}

QUrl MediaDetailModel::downloadControl() const
{
    // After a failure or during a reload m_item may still hold the previous item, so the status is
    // checked as well.
    if (!m_item || m_status != Status::Ready)
        return {};
    switch (downloadControlKind(*m_item, m_catalogDownloads, m_jellyfinSource)) {
    case DownloadControlKind::itemButton:
        return m_downloadControls.itemButton;
    case DownloadControlKind::seriesButton:
        return m_downloadControls.seriesButton;
    case DownloadControlKind::none:
        break;
    }
    return {};
}

QString MediaDetailModel::backdropUrl() const
{
    return m_item ? backdropAddress(m_serverUrl, *m_item) : QString();
}

bool MediaDetailModel::showShuffle() const
{
    return isSeries() && m_tvStructure;
}

QString MediaDetailModel::nextUpText() const
{
    if (!m_nextUp)
        return {};
    // A missing season or episode number counts as 1.
    return translated(QStringLiteral("season_episode_format"),
                      {QString::number(m_nextUp->parentIndexNumber.value_or(1)),
                       QString::number(m_nextUp->indexNumber.value_or(1)),
                       m_nextUp->name.value_or(QStringLiteral("Episodio"))});
}

QString MediaDetailModel::nextUpLabel() const
{
    if (!m_nextUp)
        return {};
    return translated(QStringLiteral("next_chapter_semantics"),
                      {QString::number(m_nextUp->parentIndexNumber.value_or(1)),
                       QString::number(m_nextUp->indexNumber.value_or(1)),
                       m_nextUp->name.value_or(QStringLiteral("Episodio"))});
}

qint64 MediaDetailModel::resumePosition() const
{
    if (!m_playable || !m_playable->userData)
        return 0;
    // In ticks. 0 stands for no stored position, and runPlay() then starts without asking.
    return m_playable->userData->playbackPositionTicks.value_or(0);
}

void MediaDetailModel::retry()
{
    // The watch of watchItem() stays in place and receives the new result.
    if (container() && !m_itemId.isEmpty())
        container()->invalidate(itemDetailProvider(m_itemId));
}

void MediaDetailModel::play()
{
    // An open resume question blocks a second run, which would otherwise replace the pending
    // answer and leave the first coroutine waiting.
    if (container() && m_item && m_playStatus == Status::Ready && !m_resumeAnswer)
        runPlay();
}

void MediaDetailModel::answerResume(int answer)
{
    if (!m_resumeAnswer)
        return;
    auto pending = *m_resumeAnswer;
    // Cleared before completing, so the question already counts as closed when the coroutine goes
    // on, and a second answer finds nothing to complete.
    m_resumeAnswer.reset();
    pending.complete(answer);
}

QCoro::Task<> MediaDetailModel::runPlay()
{
    QPointer<MediaDetailModel> self(this);
    // Copies, because a watch may replace m_item and m_playable while the coroutine is suspended.
    const media::MediaItem pageItem = *m_item;
    if (!m_playable) {
        Q_EMIT snack(translated(QStringLiteral("no_video_playable")));
        co_return;
    }
    const media::MediaItem playable = *m_playable;
    const qint64 position = resumePosition();
    auto *const c = container();
    if (position > 0) {
        Completion<int> answer;
        // The copy shares its state with `answer`, so completing the member in answerResume()
        // wakes the wait below.
        m_resumeAnswer = answer;
        Q_EMIT resumeQuestion(resumePositionText(position));
        auto waiting = answer.wait();
        const int given = co_await waiting;
        if (!self)
            co_return;
        // A negative answer opens no player; 1 resumes at the stored position, and any other
        // starts from the beginning.
        if (given >= 0) {
            auto pause = waitOnClock(c->clock(), kResumeDelay);
            co_await pause;
            if (!self)
                co_return;
            std::any start;
            // 10'000 ticks make a millisecond: 6'000'000'000 ticks become 600'000 ms, ten minutes.
            // Otherwise `start` stays empty and the player gets no position.
            if (given == 1)
                start = std::chrono::milliseconds(position / 10'000);
            // Not waited for: the invalidations below run while the player is open.
            pushAndWait(c, core::routes::playerOf(playable.id), start);
        }
    } else {
        auto playing = pushAndWait(c, core::routes::playerOf(playable.id));
        // Lasts until the player's page is popped, so the invalidations that follow fetch the
        // state playing has left.
        co_await playing;
        if (!self)
            co_return;
    }
    invalidateAfterPlay(pageItem, playable);
}

void MediaDetailModel::invalidateAfterPlay(const media::MediaItem &pageItem, const media::MediaItem &played)
{
    auto *const c = container();
    c->invalidate(itemDetailProvider(pageItem.id));
    // Playing from a series page moves its next episode and its list of started ones; other items
    // have neither.
    if (isOfType(pageItem, QStringLiteral("series"))) {
        c->invalidate(libraryResumeItemsProvider(pageItem.id));
        c->invalidate(nextUpEpisodeProvider(pageItem.id));
    }
    c->invalidate(playableItemProvider(pageItem));
    // On a series page the video played is an episode with its own detail; for a film both ids are
    // the same and its detail was invalidated above.
    if (played.id != pageItem.id)
        c->invalidate(itemDetailProvider(played.id));
    c->invalidate(resumeItemsProvider);
    c->invalidate(nextUpItemsProvider);
}

void MediaDetailModel::shuffle()
{
    // m_shuffling keeps a second press from collecting episodes again while the first run collects
    // or plays.
    if (container() && isSeries() && !m_shuffling)
        runShuffle();
}

QCoro::Task<> MediaDetailModel::runShuffle()
{
    QPointer<MediaDetailModel> self(this);
    const media::MediaItem series = *m_item;
    auto *const c = container();
    m_shuffling = true;
    Q_EMIT shufflingChanged();
    try {
        // Waits for the catalogue itself, since the watch in start() keeps only its capabilities.
        auto catalogReady = c->future(catalogRepositoryProvider);
        const auto catalog = co_await catalogReady;
        auto collecting = catalog::shuffleUnwatchedEpisodes(catalog, series.id);
        const auto episodes = co_await collecting;
        if (!self)
            co_return;
        // No result means the episodes could not be collected; an empty list means that none is
        // left unwatched. Each has its own message.
        if (!episodes) {
            Q_EMIT snack(translated(QStringLiteral("shuffle_episodes_error")));
        } else if (episodes->isEmpty()) {
            Q_EMIT snack(translated(QStringLiteral("no_unwatched_episodes")));
        } else {
            router::ExtraMap extra;
            // The whole shuffled list travels with the route under this key, while the route
            // itself names the first episode.
            extra.insert(QStringLiteral("episodePlaylist"), std::make_shared<const QList<media::MediaItem>>(*episodes));
            auto playing = pushAndWait(c, core::routes::playerOf(episodes->first().id), std::any(extra));
            co_await playing;
            if (!self)
                co_return;
            // Any episode of the playlist may have been watched by now, so each one's detail is
            // invalidated, then what the series and the home lists derive from them.
            for (const auto &episode : *episodes)
                c->invalidate(itemDetailProvider(episode.id));
            c->invalidate(itemDetailProvider(series.id));
            c->invalidate(playableItemProvider(series));
            c->invalidate(seasonsProvider(series.id));
            c->invalidate(seasonEpisodesProvider(series.id));
            c->invalidate(nextUpEpisodeProvider(series.id));
            c->invalidate(libraryResumeItemsProvider(series.id));
            c->invalidate(resumeItemsProvider);
            c->invalidate(nextUpItemsProvider);
        }
    } catch (...) {
        // Takes in whatever the waits above throw, so a failed shuffle ends in a message and still
        // reaches the reset below.
        if (self)
            Q_EMIT snack(translated(QStringLiteral("shuffle_episodes_error")));
    }
    if (!self)
        co_return;
    // Played, empty and failed runs all meet here; without this reset shuffle() would refuse every
    // later press.
    m_shuffling = false;
    Q_EMIT shufflingChanged();
}

} // namespace velmo::library
