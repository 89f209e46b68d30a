/*
 * Loads the lists, details and counts that the library screens show, from whichever catalogue
 * those screens read. Most loaders take one path: await the catalogue, stop if the ref is no
 * longer mounted, run the query through `catalogQuery`, and unwrap the answer with `valueOrThrow`.
 * The home rows instead query each shown library, then merge, sort and cut the answers. What is
 * read online is also stored in the catalogue cache, after which the offline catalogue is
 * invalidated. Loading the source's own libraries additionally reports to the connection loss
 * guard and starts the copying of downloads into that cache.
 */
#include "app/core/library/library_providers.h"

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/library/library_paging.h"
#include "app/core/sources/media_server_providers.h"
#include "platform/logging/log_category.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace velmo::library {

using catalog::CatalogCacheRepository;
using media::DownloadItem;
using media::LibraryCounts;
using media::MediaItem;
using Items = QList<MediaItem>;

// Whether a limit is present is hashed beside its value, so that no limit and a limit of 0 do not
// feed the hash the same input.
size_t qHash(const LibraryItemsKey &key, size_t seed)
{
    return qHashMulti(seed, key.libraryId, key.limit.has_value(), key.limit.value_or(0), key.startIndex);
}

size_t qHash(const LatestItemsKey &key, size_t seed)
{
    return qHashMulti(seed, key.parentId.has_value(), key.parentId.value_or(QString()));
}

namespace {

const LogCategory kLog{QStringLiteral("Library")};

// Undated items sort as 1 January of the year 0: after every dated one.
const DateTime &yearZero()
{
    static const DateTime zero = *DateTime::fromFields(0, 1, 1, 0, 0, 0, 0, DateTime::Zone::Utc);
    return zero;
}

std::optional<DateTime> lastPlayed(const MediaItem &item)
{
    return item.userData ? item.userData->lastPlayedDate : std::nullopt;
}

// A stable sort, newest first, by the date `dateOf` gives (year 0 when none).
void sortNewestFirst(Items &items, const std::function<std::optional<DateTime>(const MediaItem &)> &dateOf)
{
    // The comparison must stay strict: `>=` would break the ordering the sort requires. Items with
    // equal dates, and all undated ones among themselves, keep the order in which they came.
    std::stable_sort(items.begin(), items.end(), [&dateOf](const MediaItem &a, const MediaItem &b) {
        return dateOf(a).value_or(yearZero()).compareInstant(dateOf(b).value_or(yearZero())) > 0;
    });
}

// The catalogue the screens read, watched.
QCoro::Task<CatalogPtr> screensCatalog(state::Ref ref)
{
    auto waiting = ref.watchFuture(catalogRepositoryProvider);
    co_return co_await waiting;
}

using PerLibraryQuery = std::function<QCoro::Task<Result<Items>>(const CatalogPtr &, const QString &)>;

// One query per shown library, all started at once and awaited together. A Failure leaves its
// library out; the first error thrown fails the whole row once every query has finished.
QCoro::Task<Items> acrossLibraries(state::Ref ref, PerLibraryQuery query)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    // Watching the shown libraries makes a home row load again when a library is hidden or shown.
    auto librariesWaiting = ref.watchFuture(userViewsProvider);
    const auto libraries = co_await librariesWaiting;
    if (!ref.mounted())
        co_return {};
    std::vector<QCoro::Task<Result<Items>>> running;
    running.reserve(size_t(libraries.size()));
    for (const auto &library : libraries)
        running.push_back(catalogQuery(ref, query(catalog, library.id)));
    Items joined;
    std::exception_ptr firstError;
    // Answers are awaited in library order, whichever finishes first, so the joined list has a
    // fixed order. The stable sorts that follow rely on it for items with equal dates.
    for (auto &answer : running) {
        try {
            const auto result = co_await answer;
            if (result)
                joined.append(*result);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return joined;
}

// Every library of the catalogue the screens read, hidden ones included. The source's own catalogue
// gives what allUserViewsProvider has asked it for: the libraries are asked for once per load,
// however many lists show them; the offline catalogue answers from memory.
QCoro::Task<Items> loadScreensLibraries(state::Ref ref)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    if (!std::dynamic_pointer_cast<catalog::OfflineMediaRepository>(catalog)) {
        auto librariesWaiting = ref.watchFuture(allUserViewsProvider);
        co_return co_await librariesWaiting;
    }
    auto queryWaiting = catalogQuery(ref, catalog->getUserViews());
    co_return valueOrThrow(co_await queryWaiting);
}

// The libraries of the catalogue the screens read, without the hidden ones unless `showHidden`.
QCoro::Task<Items> shownLibraries(state::Ref ref, bool showHidden)
{
    // Watched before anything is awaited: a switch nobody watches meanwhile would be disposed and
    // forget its value.
    const auto hidden = ref.watch(catalog::hiddenLibraryIdsProvider);
    auto librariesWaiting = ref.watchFuture(screensLibrariesProvider);
    auto libraries = co_await librariesWaiting;
    // The hidden ids are watched even on this path, so the set of watched cells does not depend on
    // the switch.
    if (showHidden)
        co_return libraries;
    const QSet<QString> hiddenIds(hidden.begin(), hidden.end());
    // Removes from this load's own copy; the list held by `screensLibrariesProvider` keeps the
    // hidden libraries for the readers that want them.
    libraries.removeIf([&hiddenIds](const MediaItem &library) { return hiddenIds.contains(library.id); });
    co_return libraries;
}

// Copies the completed downloads of the active source that the cache does not place in a library
// yet into the cache. Runs beside the libraries' value; stops once their computation is stale.
QCoro::Task<> backfillCatalog(state::Ref ref, CatalogPtr catalog)
{
    // The caller does not await this task, so nobody would receive an exception from it; each one
    // ends in the log here.
    try {
        // Read, not watched: `ref` belongs to the libraries' cell, and a watch would make that
        // cell load again whenever a download or the cache changes.
        auto cacheWaiting = ref.readFuture(catalogCacheProvider);
        auto downloadsWaiting = ref.readFuture(localLibraryProvider);
        auto serverWaiting = ref.readFuture(sources::activeServerDetailsProvider);
        const auto cache = co_await cacheWaiting;
        const auto downloads = co_await downloadsWaiting;
        const auto server = co_await serverWaiting;
        // The cache and the server details come from separate cells and may belong to different
        // sources around a switch. Only when both name the same server and user may downloads be
        // written, or one source's items would land in another's cache.
        if (!cache || !server || cache->key() != CatalogCacheRepository::cacheKey(server->id, server->userId))
            co_return;
        if (!ref.mounted())
            co_return;
        // The cache is read once; what this backfill places is noted on the way.
        auto reading = cache->read();
        const auto cached = co_await reading;
        QSet<QString> placed;
        // The keys of the "libraries" object are item ids, compared below with the downloads'
        // `mediaItemId`. If the entry is absent or not an object, no item counts as placed and
        // every download with stored JSON is copied.
        if (const auto libraries = cached.find("libraries"); libraries != cached.end() && libraries->is_object()) {
            for (auto entry = libraries->begin(); entry != libraries->end(); ++entry)
                placed.insert(QString::fromStdString(entry.key()));
        }
        for (const DownloadItem &download : downloads) {
            if (!ref.mounted())
                co_return;
            // The second of two downloads of the same item is skipped too, since its id is added
            // to `placed` after the first. A download without stored JSON has nothing to copy.
            if (placed.contains(download.mediaItemId) || !download.mediaItemJson)
                continue;
            auto item = MediaItem::fromJson(*download.mediaItemJson);
            // The download's own record fills in the series only where the stored JSON lacks it;
            // values in the JSON win.
            if (!item.seriesId)
                item.seriesId = download.seriesId;
            if (!item.seriesName)
                item.seriesName = download.seriesName;
            // One download at a time, with the mounted check before each, so a stale run stops
            // after the item in hand and what it has already stored stays.
            auto remembering = cache->rememberDownload(catalog, std::move(item), server->url, server->token);
            co_await remembering;
            placed.insert(download.mediaItemId);
        }
        // Once after the loop rather than per item, so the offline catalogue is not rebuilt for
        // each download.
        if (ref.mounted())
            ref.invalidate(offlineCatalogProvider);
    } catch (...) {
        kLog.debug(QStringLiteral("Copying downloads into the catalogue cache stopped: ")
                   + describeException(std::current_exception()));
    }
}

QCoro::Task<Items> loadAllUserViews(state::Ref ref)
{
    // Taken before the first await, while the ref is still known to be live.
    const auto clock = ref.clock();
    auto catalogWaiting = ref.watchFuture(catalog::mediaRepositoryProvider);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    Items libraries;
    try {
        // Not through catalogQuery: this is the cell that catalogQuery reloads.
        auto waiting = catalog::withinTime<Result<Items>>(catalog->getUserViews(), clock, kCatalogQueryTimeout);
        auto answer = co_await waiting;
        // An empty answer means the time ran out. Thrown as an exception, it takes the same path
        // through the catch below as a failed query.
        if (!answer)
            throw CatalogQueryTimeout();
        libraries = valueOrThrow(std::move(*answer));
    } catch (...) {
        // Only a load that is still current may report: a stale one could blame the present
        // connection for an earlier source's failure. The error is then thrown on, so that
        // watchers of the cell see it as well.
        if (ref.mounted())
            ref.read(connectionLossGuardProvider)->librariesFailed();
        throw;
    }
    // Awaited, unlike the storing of a library page, so the backfill that reads the cache starts
    // only after this write has ended. A failed write is logged inside `rememberCatalog` and does
    // not fail the libraries.
    auto remembering = rememberCatalog(ref, libraries, std::nullopt, true);
    co_await remembering;
    if (ref.mounted()) {
        ref.read(connectionLossGuardProvider)->librariesLoaded();
        backfillCatalog(ref, catalog); // not awaited: the screens do not wait for it
    }
    co_return libraries;
}

QCoro::Task<Items> loadUserViews(state::Ref ref)
{
    return shownLibraries(std::move(ref), false);
}

QCoro::Task<Items> loadDisplayedLibraries(state::Ref ref)
{
    // Must be read before `ref` is moved into the call below. Being watched, a flip of the switch
    // loads this list again.
    const bool showHidden = ref.watch(showHiddenLibrariesProvider);
    return shownLibraries(std::move(ref), showHidden);
}

QCoro::Task<Items> loadResumeItems(state::Ref ref)
{
    auto joining =
        acrossLibraries(ref, [](const CatalogPtr &catalog, const QString &id) { return catalog->getResumeItems(id); });
    // Duplicates go before the cut. Cutting first would let two episodes of one series take two
    // places and leave the row short once one of them is dropped.
    auto items = deduplicateResumeItems(co_await joining);
    co_return items.mid(0, kHomeResumeLimit);
}

QCoro::Task<Items> loadLibraryResumeItems(state::Ref ref, QString parentId)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    // With a single library, a failed query becomes this cell's error, whereas the home row merely
    // leaves that library out.
    auto queryWaiting = catalogQuery(ref, catalog->getResumeItems(parentId));
    co_return deduplicateResumeItems(valueOrThrow(co_await queryWaiting));
}

QCoro::Task<Items> loadNextUpItems(state::Ref ref)
{
    auto joining =
        acrossLibraries(ref, [](const CatalogPtr &catalog, const QString &id) { return catalog->getNextUpItems(id); });
    auto items = co_await joining;
    // An item never played ranks by the date it was added: one added on 5 May comes before one
    // last played on 3 May. With neither date it goes to the end.
    sortNewestFirst(items, [](const MediaItem &item) {
        const auto played = lastPlayed(item);
        return played ? played : item.dateCreated;
    });
    co_return items.mid(0, kHomeNextUpLimit);
}

QCoro::Task<Items> loadLatestItems(state::Ref ref, LatestItemsKey key)
{
    // One library's items keep the catalogue's own order and number. Only the row across all
    // libraries is sorted by date added and cut, because its parts arrive one library after
    // another.
    if (key.parentId) {
        auto catalogWaiting = screensCatalog(ref);
        const auto catalog = co_await catalogWaiting;
        if (!ref.mounted())
            co_return {};
        auto queryWaiting = catalogQuery(ref, catalog->getLatestItems(*key.parentId));
        co_return valueOrThrow(co_await queryWaiting);
    }
    auto joining =
        acrossLibraries(ref, [](const CatalogPtr &catalog, const QString &id) { return catalog->getLatestItems(id); });
    auto items = co_await joining;
    sortNewestFirst(items, [](const MediaItem &item) { return item.dateCreated; });
    co_return items.mid(0, kHomeLatestLimit);
}

QCoro::Task<Items> loadGenres(state::Ref ref, QString libraryId)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    auto queryWaiting = catalogQuery(ref, catalog->getGenres(libraryId));
    co_return valueOrThrow(co_await queryWaiting);
}

QCoro::Task<std::optional<QString>> loadCollectionType(state::Ref ref, QString libraryId)
{
    // The libraries the screens list already carry it, so a library's first page does not wait
    // for a request of the library's item; any other folder is asked for by its item.
    try {
        auto librariesWaiting = ref.watchFuture(screensLibrariesProvider);
        const auto libraries = co_await librariesWaiting;
        if (!ref.mounted())
            co_return std::nullopt;
        // A library found here without a collection type still ends the search: nullopt is then
        // the answer, and its item is not requested.
        for (const auto &library : libraries) {
            if (library.id == libraryId)
                co_return library.collectionType;
        }
    } catch (...) {
        // While the ref is mounted, a failed library list is no reason to give up, as the item
        // request below can still answer. Once unmounted, that request must not be started, so the
        // error is passed on.
        if (!ref.mounted())
            throw;
    }
    auto waiting = ref.watchFuture(itemDetailProvider(libraryId));
    const auto library = co_await waiting;
    co_return library.collectionType;
}

QString itemTypesFor(const std::optional<QString> &collectionType)
{
    // Compared in lower case, so "Movies" and "movies" both give "Movie". Without a type the text
    // is empty and falls through to films and series together, as does any other kind.
    const QString kind = collectionType ? collectionType->toLower() : QString();
    if (kind == u"movies")
        return QStringLiteral("Movie");
    if (kind == u"tvshows")
        return QStringLiteral("Series");
    return QStringLiteral("Movie,Series");
}

QCoro::Task<Items> loadLibraryItems(state::Ref ref, LibraryItemsKey key)
{
    // The sort is copied out before the first await, so field and order stay a matching pair for
    // the whole load. Watching it makes this page load again when the user picks another sort.
    const auto sort = ref.watch(librarySortStateProvider(key.libraryId));
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return {};
    auto typeWaiting = ref.watchFuture(libraryCollectionTypeProvider(key.libraryId));
    const auto collectionType = co_await typeWaiting;
    if (!ref.mounted())
        co_return {};
    catalog::ItemsQuery query;
    query.includeItemTypes = itemTypesFor(collectionType);
    // A key without a limit, as the pager's first page uses, gets one page from an ordinary
    // catalogue. Where directories can be browsed no limit is set here. A key with limit 100 and
    // start 100 is passed on unchanged and asks for the second hundred.
    if (key.limit)
        query.limit = key.limit;
    else if (!catalog->capabilities().supportsDirectoryBrowsing)
        query.limit = kLibraryPageSize;
    query.sortBy = sort.sortBy;
    query.sortOrder = sort.sortOrder;
    query.startIndex = key.startIndex;
    auto queryWaiting = catalogQuery(ref, catalog->getItems(key.libraryId, query));
    auto items = valueOrThrow(co_await queryWaiting);
    // Not awaited: the page shows while the cache stores it (encoded on a worker; a failure is
    // logged by rememberCatalog).
    if (readsOnline(ref))
        rememberCatalog(ref, items, key.libraryId);
    co_return items;
}

QCoro::Task<MediaItem> loadItemDetail(state::Ref ref, QString itemId)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    // The return type has no empty value, so a stale load hands back an item that carries nothing
    // but the id.
    if (!ref.mounted())
        co_return MediaItem{itemId};
    auto queryWaiting = catalogQuery(ref, catalog->getItem(itemId));
    auto item = valueOrThrow(co_await queryWaiting);
    // Only an online answer is stored: `rememberCatalog` also invalidates the offline catalogue,
    // which should not happen merely because something was read from it.
    if (readsOnline(ref)) {
        auto remembering = rememberCatalog(ref, Items{item});
        co_await remembering;
    }
    co_return item;
}

QCoro::Task<std::optional<MediaItem>> loadNextUpEpisode(state::Ref ref, QString seriesId)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return std::nullopt;
    auto queryWaiting = catalogQuery(ref, catalog->getNextUpEpisode(seriesId));
    // An empty value is a good answer, meaning the series has no next episode; a failed query
    // throws instead. `loadPlayableItem` treats both the same and turns to the catalogue.
    co_return valueOrThrow(co_await queryWaiting);
}

QCoro::Task<std::optional<MediaItem>> loadPlayableItem(state::Ref ref, MediaItem item)
{
    auto catalogWaiting = screensCatalog(ref);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return std::nullopt;
    // Online a series plays its next-up episode first. It is read through the shared cell that the
    // detail page's next-up line and season choice read too, so the server is asked for it once;
    // the catalogue decides only when there is none.
    const bool series = item.type && item.type->compare(QLatin1String("series"), Qt::CaseInsensitive) == 0;
    if (series && readsOnline(ref)) {
        std::optional<MediaItem> next;
        try {
            auto nextWaiting = ref.watchFuture(nextUpEpisodeProvider(item.id));
            next = co_await nextWaiting;
        } catch (...) {
            // The catalogue's own choice follows.
        }
        // Checked before the mounted test because returning the episode needs no ref. With no
        // episode, the work goes on and the ref must be live.
        if (next)
            co_return next;
        if (!ref.mounted())
            co_return std::nullopt;
    }
    // `item` is given away only here, after its type and id have been used above.
    auto playable = catalog->getPlayableItem(std::move(item));
    co_return co_await playable;
}

QCoro::Task<std::optional<LibraryCounts>> loadLibraryCounts(state::Ref ref, MediaItem library)
{
    static const QSet<QString> counted{QStringLiteral("movies"), QStringLiteral("tvshows"), QStringLiteral("mixed"),
                                       QStringLiteral("boxsets")};
    const auto collectionType =
        library.collectionType ? std::optional<QString>(library.collectionType->toLower()) : std::nullopt;
    // A library without a type passes and is counted. One of another kind, such as "music",
    // returns at once without a request.
    if (collectionType && !counted.contains(*collectionType))
        co_return std::nullopt;
    // The counts are optional on screen, so a failed Result, an exception and a catalogue without
    // library views all end as "no counts" rather than as an error.
    try {
        auto catalogWaiting = screensCatalog(ref);
        const auto catalog = co_await catalogWaiting;
        if (!ref.mounted() || !catalog->capabilities().supportsLibraryViews)
            co_return std::nullopt;
        auto queryWaiting = catalogQuery(ref, catalog->getLibraryCounts(library.id, collectionType));
        const auto counts = co_await queryWaiting;
        if (!counts)
            co_return std::nullopt;
        co_return *counts;
    } catch (...) {
        co_return std::nullopt;
    }
}

QString plural(const l10n::Translator &translator, const char *key, qint64 count)
{
    return translator.plural(QString::fromLatin1(key), count);
}

} // namespace

QCoro::Task<> rememberCatalog(state::Ref ref, QList<MediaItem> items, std::optional<QString> libraryId, bool views)
{
    // Some callers do not await this task, so no exception may leave it. For the same reason the
    // arguments are taken by value: they must outlive the caller's statement.
    try {
        if (!ref.mounted())
            co_return;
        // Read, not watched, so that storing a list does not tie the cell that loaded it to the
        // cache.
        auto cacheWaiting = ref.readFuture(catalogCacheProvider);
        const auto cache = co_await cacheWaiting;
        if (cache) {
            catalog::RememberOptions options;
            options.libraryId = std::move(libraryId);
            options.views = views;
            auto remembering = cache->remember(std::move(items), std::move(options));
            const auto stored = co_await remembering;
            // A write that fails is reported as a value, not thrown, and so needs its own check
            // beside the catch below.
            if (!stored)
                kLog.warning(QStringLiteral("Could not remember what was read: ") + stored.error().message());
        }
        // Runs whether or not there was a cache or the write succeeded; only an exception or an
        // unmounted ref skips it.
        if (ref.mounted())
            ref.invalidate(offlineCatalogProvider);
    } catch (...) {
        kLog.warning(QStringLiteral("Could not remember what was read: ")
                     + describeException(std::current_exception()));
    }
}

QList<MediaItem> deduplicateResumeItems(QList<MediaItem> items)
{
    // Sorting first decides which entry survives: if episode 3 was played on Monday and episode 4
    // on Tuesday, episode 4 comes first and episode 3 is dropped as a repeat of its series.
    sortNewestFirst(items, &lastPlayed);
    QSet<QString> seen;
    QList<MediaItem> kept;
    kept.reserve(items.size());
    for (auto &item : items) {
        QString key;
        // The name counts only when there is no id, so an entry with an id and one with just the
        // name of the same series are not matched.
        if (item.seriesId)
            key = *item.seriesId;
        else if (item.seriesName)
            key = *item.seriesName;
        // Items without a series, such as films, have an empty key and are all kept; without this
        // test only the first of them would remain.
        if (!key.isEmpty()) {
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        kept.append(std::move(item));
    }
    return kept;
}

QString libraryCountText(const l10n::Translator &translator, const LibraryCounts &counts,
                         const std::optional<QString> &collectionType)
{
    const QString kind = collectionType ? collectionType->toLower() : QString();
    if (kind == u"movies")
        return plural(translator, "library_element_count", counts.movies);
    // Phrased before the kind is checked because both remaining forms use them: series and
    // episodes for "tvshows", and films in front of these two for any other or missing type.
    const QString series = plural(translator, "library_series_count", counts.series);
    const QString episodes = plural(translator, "library_episode_count", counts.episodes);
    if (kind == u"tvshows")
        return series + QStringLiteral(", ") + episodes;
    return plural(translator, "library_movie_count", counts.movies) + QStringLiteral(", ") + series
        + QStringLiteral(", ") + episodes;
}

// The library cells build on one another: this one asks the source, `screensLibrariesProvider`
// chooses between it and the offline catalogue, and `userViewsProvider` and
// `displayedLibrariesProvider` filter that list.
const state::FutureProvider<Items> allUserViewsProvider =
    state::futureProvider<Items>(QStringLiteral("allUserViewsProvider"), &loadAllUserViews).autoDispose();

const state::FutureProvider<Items> screensLibrariesProvider =
    state::futureProvider<Items>(QStringLiteral("screensLibrariesProvider"), &loadScreensLibraries).autoDispose();

const state::FutureProvider<Items> userViewsProvider =
    state::futureProvider<Items>(QStringLiteral("userViewsProvider"), &loadUserViews).autoDispose();

const state::FutureProvider<Items> displayedLibrariesProvider =
    state::futureProvider<Items>(QStringLiteral("displayedLibrariesProvider"), &loadDisplayedLibraries).autoDispose();

const state::FutureProvider<Items> resumeItemsProvider =
    state::futureProvider<Items>(QStringLiteral("resumeItemsProvider"), &loadResumeItems).autoDispose();

const state::FutureFamily<QString, Items> libraryResumeItemsProvider =
    state::futureFamily<QString, Items>(QStringLiteral("libraryResumeItemsProvider"), &loadLibraryResumeItems)
        .autoDispose();

const state::FutureProvider<Items> nextUpItemsProvider =
    state::futureProvider<Items>(QStringLiteral("nextUpItemsProvider"), &loadNextUpItems).autoDispose();

const state::FutureFamily<LatestItemsKey, Items> latestItemsProvider =
    state::futureFamily<LatestItemsKey, Items>(QStringLiteral("latestItemsProvider"), &loadLatestItems).autoDispose();

const state::FutureFamily<QString, Items> libraryGenresProvider =
    state::futureFamily<QString, Items>(QStringLiteral("libraryGenresProvider"), &loadGenres).autoDispose();

const state::FutureFamily<QString, std::optional<QString>> libraryCollectionTypeProvider =
    state::futureFamily<QString, std::optional<QString>>(QStringLiteral("libraryCollectionTypeProvider"),
                                                         &loadCollectionType)
        .autoDispose()
        .noRetry();

// The key holds limit and start index as well as the library, so each page has a cell of its own.
const state::FutureFamily<LibraryItemsKey, Items> libraryItemsProvider =
    state::futureFamily<LibraryItemsKey, Items>(QStringLiteral("libraryItemsProvider"), &loadLibraryItems)
        .autoDispose()
        .noRetry();

const state::FutureFamily<QString, MediaItem> itemDetailProvider =
    state::futureFamily<QString, MediaItem>(QStringLiteral("itemDetailProvider"), &loadItemDetail).autoDispose();

const state::FutureFamily<QString, std::optional<MediaItem>> nextUpEpisodeProvider =
    state::futureFamily<QString, std::optional<MediaItem>>(QStringLiteral("nextUpEpisodeProvider"), &loadNextUpEpisode)
        .autoDispose();

// Keyed by the item itself rather than its id, because the loader needs its type and hands the
// whole item to the catalogue.
const state::FutureFamily<MediaItem, std::optional<MediaItem>> playableItemProvider =
    state::futureFamily<MediaItem, std::optional<MediaItem>>(QStringLiteral("playableItemProvider"), &loadPlayableItem)
        .autoDispose();

const state::FutureFamily<MediaItem, std::optional<LibraryCounts>> libraryCountsProvider =
    state::futureFamily<MediaItem, std::optional<LibraryCounts>>(QStringLiteral("libraryCountsProvider"),
                                                                 &loadLibraryCounts)
        .autoDispose();

} // namespace velmo::library
