/*
 * Turns a card's action key into work on the catalogue: run() picks an action, the action checks
 * the item and the container, and for all but plain play a coroutine awaits the catalogue
 * repository before it acts. The coroutines own their copy of the item and watch this object
 * through a QPointer, as both the caller's item and this object may be gone on resumption. Playing
 * ends in a route pushed on the router, a toggle in invalidated providers.
 */
#include "app/shared/widgets/media_card_actions.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/app_router.h"
#include "app/shared/widgets/l10n.h"
#include "platform/logging/log_category.h"

#include <QPointer>

namespace velmo {

namespace {

const LogCategory kLog{QStringLiteral("MediaCard")};

QString translated(const char *key)
{
    const auto translator = L10n::translator();
    const auto k = QString::fromLatin1(key);
    return translator ? translator->tr(k) : k;
}

// What shows the item's state: the item, the home rows and the list the item is in.
void reloadAfterToggle(state::Container &container, const media::MediaItem &item)
{
    container.invalidate(library::itemDetailProvider(item.id));
    container.invalidate(library::resumeItemsProvider);
    container.invalidate(library::nextUpItemsProvider);
    container.invalidate(library::latestItemsProvider(library::LatestItemsKey{}));
    if (item.parentId)
        container.invalidate(library::libraryItemsProvider(library::LibraryItemsKey{*item.parentId}));
}

} // namespace

MediaCardActions::MediaCardActions(state::Container *container)
{
    if (container)
        setContainer(container);
}

MediaCardActions *MediaCardActions::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new MediaCardActions(state::containerOf(qmlEngine));
}

void MediaCardActions::run(const QString &key, const MediaItemRef &item)
{
    if (key == u"play")
        play(item);
    else if (key == u"play_next")
        playNext(item);
    else if (key == u"mark_watched" || key == u"mark_unwatched")
        toggleWatched(item);
    else if (key == u"add_favorite" || key == u"remove_favorite")
        toggleFavorite(item);
}

void MediaCardActions::play(const MediaItemRef &item)
{
    if (item.valid())
        openPlayer(item.id());
}

void MediaCardActions::playNext(const MediaItemRef &item)
{
    if (item.valid() && container())
        runPlayNext(item.item());
}

void MediaCardActions::toggleWatched(const MediaItemRef &item)
{
    if (item.valid() && container())
        runToggle(item.item(), false);
}

void MediaCardActions::toggleFavorite(const MediaItemRef &item)
{
    if (item.valid() && container())
        runToggle(item.item(), true);
}

void MediaCardActions::openPlayer(const QString &itemId)
{
    if (!container())
        return;
    if (const auto router = container()->read(core::routerProvider))
        router->push(core::routes::playerOf(itemId));
}

QCoro::Task<> MediaCardActions::runPlayNext(media::MediaItem item)
{
    // Becomes null if this object is destroyed during a wait, so it is tested after each co_await
    // before any member is used.
    QPointer<MediaCardActions> self(this);
    try {
        auto catalogWaiting = container()->future(library::catalogRepositoryProvider);
        const auto catalog = co_await catalogWaiting;
        if (!self)
            co_return;
        auto asking = catalog->getNextUpEpisode(item.id);
        const auto next = co_await asking;
        if (!self)
            co_return;
        // The result has two layers: a failed request carries an error, while a successful one may
        // still hold no episode, which gets its own message.
        if (!next) {
            kLog.warning(QStringLiteral("No next episode: ") + next.error().message());
            Q_EMIT notice(translated("error_playing_next"));
        } else if (!*next) {
            Q_EMIT notice(translated("no_unplayed_episodes"));
        } else {
            openPlayer((*next)->id);
        }
    } catch (...) {
        // Logging needs nothing from this object, so it happens even when the object is gone; the
        // signal does need it.
        kLog.warning(QStringLiteral("No next episode: ") + describeException(std::current_exception()));
        if (self)
            Q_EMIT notice(translated("error_playing_next"));
    }
}

QCoro::Task<> MediaCardActions::runToggle(media::MediaItem item, bool favourite)
{
    QPointer<MediaCardActions> self(this);
    // Refers to the coroutine's own parameter, which lives in its frame, so it stays valid across
    // the waits.
    const auto &data = item.userData;
    try {
        auto catalogWaiting = container()->future(library::catalogRepositoryProvider);
        const auto catalog = co_await catalogWaiting;
        if (!self)
            co_return;
        if (favourite) {
            // The new state is the opposite of the item's own flag, not taken from the action key.
            // Missing user data or an unset flag counts as false: unset sends true, true sends
            // false.
            auto toggling = catalog->toggleFavorite(item.id, !(data && data->isFavorite.value_or(false)));
            co_await toggling;
        } else {
            auto toggling = catalog->togglePlayed(item.id, !(data && data->played.value_or(false)));
            co_await toggling;
        }
    } catch (...) {
        // An exception ends here and control goes on to the reload, so the card is refreshed after
        // a failure too.
        kLog.warning(QStringLiteral("Toggle failed: ") + describeException(std::current_exception()));
    }
    if (self && container())
        reloadAfterToggle(*container(), item);
}

} // namespace velmo
