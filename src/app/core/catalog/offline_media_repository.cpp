/*
 * Answers catalogue requests from memory, out of download records and a cached copy of the
 * server's catalogue. The nested Builder does its work within the constructor: it places the
 * downloads one by one under a library, and episodes also under a season and series, then finish()
 * adds cached artwork and lists the libraries. Queries afterwards follow parent ids upwards to
 * decide what belongs where, and many of them start from playable(), the sorted list of downloaded
 * items. Items sit in one list with an index from id to position. applyProgress() updates user
 * data in that list, so later queries see it.
 */
#include "app/core/catalog/offline_media_repository.h"

#include "platform/result/background.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace velmo::catalog {

using media::DownloadItem;
using media::MediaItem;
using media::UserData;
using Json = nlohmann::ordered_json;

// The answer to requests that need the server whatever the id is; the other text is for an id that
// is not held here.
const QString OfflineMediaRepository::kServerUnavailable = QStringLiteral("Server unavailable offline");
const QString OfflineMediaRepository::kItemUnavailable = QStringLiteral("Item unavailable offline");

namespace {

// Used when no cached view fits a download. The "offline:" prefix also marks the series and season
// ids made up in place().
const QString kTvShowsLibrary = QStringLiteral("offline:tvshows");
const QString kMoviesLibrary = QStringLiteral("offline:movies");

// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An item without a type matches nothing. Case is ignored, so "Series" and "series" are the same
// type here.
bool hasType(const MediaItem &item, QLatin1String type)
{
    return item.type && item.type->compare(type, Qt::CaseInsensitive) == 0;
}

// An item without user data counts as unplayed.
bool isPlayed(const MediaItem &item)
{
    return item.userData && item.userData->played == true;
}

QString lowerName(const MediaItem &item)
{
    return item.name.value_or(QString()).toLower();
}

// Absent dates sort as the first day of the year 0.
DateTime dateOrYearZero(const std::optional<DateTime> &date)
{
    // Should year 0 not be constructible, the lowest microsecond count takes its place and still
    // sorts first.
    static const DateTime yearZero = DateTime::fromFields(0, 1, 1).value_or(
        DateTime::fromMicrosecondsSinceEpoch(std::numeric_limits<qint64>::min()));
    return date.value_or(yearZero);
}

// Sets no parent and no collection type; place() adds those where they are needed.
MediaItem syntheticItem(const QString &id, const QString &name, const QString &type)
{
    MediaItem item;
    item.id = id;
    item.name = name;
    item.type = type;
    return item;
}

// Lets a query that has its answer at once return a task without being a coroutine itself. The
// value is taken by value and so lives in the task's own frame, not in a local of the caller.
template <class T>
QCoro::Task<Result<T>> ready(T value)
{
    co_return std::move(value);
}

// T cannot be deduced from the message, so callers have to name it.
template <class T>
QCoro::Task<Result<T>> failed(QString message)
{
    co_return fail(std::move(message));
}

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

// The steps of building: the cached catalogue, read lazily (only the entries a download needs
// are decoded into items), and the placing of each download.
class OfflineMediaRepository::Builder {
public:
    Builder(OfflineMediaRepository &target, const Json &cache, Translate translate)
        : m_target(target), m_cache(cache), m_translate(std::move(translate))
    {
        // The map holds pointers into the cache instead of decoded items, which keeps a large
        // catalogue cheap when few entries are needed. The cache must therefore stay unchanged
        // while the builder lives.
        if (const auto items = cache.find("items"); items != cache.end() && items->is_object()) {
            m_entries.reserve(qsizetype(items->size()));
            for (const auto &[key, value] : items->items()) {
                if (value.is_object())
                    m_entries.insert(fromStd(key), &value);
            }
        }
        // Has to follow the filling of m_entries, because cached() looks ids up there. A view
        // whose entry is missing or unreadable is dropped and can then not be chosen as a library.
        if (const auto views = cache.find("views"); views != cache.end() && views->is_array()) {
            for (const auto &id : *views) {
                if (!id.is_string())
                    continue;
                if (auto view = cached(fromStd(id.get_ref<const std::string &>()))) {
                    m_viewIds.insert(view->id);
                    m_views.append(std::move(*view));
                }
            }
        }
        // Maps an item id to the id of the library it belongs to, which spares findLibrary() the
        // walk through parents.
        if (const auto members = cache.find("libraries"); members != cache.end() && members->is_object()) {
            for (const auto &[key, value] : members->items()) {
                if (value.is_string())
                    m_membership.insert(fromStd(key), fromStd(value.get_ref<const std::string &>()));
            }
        }
    }

    // Stores the item together with its ancestors and links them by parentId: episode to season,
    // season to series, series to library, or movie straight to library. Ancestors shared by
    // several downloads are stored again under the same id, which store() turns into a
    // replacement.
    void place(const DownloadItem &download)
    {
        if (m_target.m_downloads.contains(download.mediaItemId))
            return; // the first record of an item wins (one item in two presets)
        // The map serves lookups by item id, while the list keeps the order of the records for
        // playable().
        m_target.m_downloads.insert(download.mediaItemId, download);
        m_target.m_downloadedIds.append(download.mediaItemId);

        MediaItem item = storedItem(download);
        const bool episode = hasType(item, QLatin1String("episode"));
        // Without a series id, episodes are grouped by series name: two episodes of "Foo" both get
        // "offline:series:Foo". With no name either, the item's own id makes it a series of one.
        const QString seriesId =
            item.seriesId.value_or(QStringLiteral("offline:series:") + item.seriesName.value_or(item.id));
        const QString libraryId = libraryFor(item, episode, seriesId);

        MediaItem library = cached(libraryId).value_or(
            episode ? syntheticItem(libraryId, tr(QStringLiteral("offline_series")), QStringLiteral("CollectionFolder"))
                          .with(&MediaItem::collectionType, QStringLiteral("tvshows"))
                    : syntheticItem(libraryId, tr(QStringLiteral("offline_movies")), QStringLiteral("CollectionFolder"))
                          .with(&MediaItem::collectionType, QStringLiteral("movies")));
        // The type is forced because finish() recognises libraries by it, whatever the cached view
        // says.
        m_target.store(library.with(&MediaItem::type, QStringLiteral("CollectionFolder")));

        if (episode) {
            // An episode without a season number goes to season 1. With series id "s1", season
            // number 2 and no parent id, the made-up season id is "offline:season:s1:2".
            const qint64 seasonNumber = item.parentIndexNumber.value_or(1);
            const QString seasonId = item.parentId.value_or(QStringLiteral("offline:season:") + seriesId + u':'
                                                            + QString::number(seasonNumber));
            const MediaItem series = cached(seriesId).value_or(
                syntheticItem(seriesId, item.seriesName.value_or(download.title), QStringLiteral("Series")));
            // The cached parent is overwritten, so that the upward walk in belongs() reaches the
            // library chosen above. The season below is linked to its series for the same reason.
            m_target.store(series.with(&MediaItem::parentId, libraryId));
            const MediaItem season = cached(seasonId).value_or(
                syntheticItem(seasonId, tr(QStringLiteral("offline_season"), {QString::number(seasonNumber)}),
                              QStringLiteral("Season"))
                    .with(&MediaItem::indexNumber, seasonNumber));
            m_target.store(season.with(&MediaItem::parentId, seriesId));
            // Written back because made-up ids must be on the episode too: getEpisodes() and
            // getNextUpItems() work with seriesId, and belongs() with parentId.
            item.seriesId = seriesId;
            item.parentId = seasonId;
        } else {
            item.parentId = libraryId;
        }
        // Copied first, since the item is moved away on the next line and the artwork still needs
        // its id.
        const QString id = item.id;
        m_target.store(std::move(item));
        if (download.localImagePath)
            m_target.m_artwork.insert(id, *download.localImagePath);
    }

    // Must run after the last place(), because both steps look at what has been stored by then.
    void finish()
    {
        // Artwork is taken over just for stored items. A cached path replaces the localImagePath
        // that place() may have entered for the same id.
        if (const auto artwork = m_cache.find("artwork"); artwork != m_cache.end() && artwork->is_object()) {
            for (const auto &[key, value] : artwork->items()) {
                const QString id = fromStd(key);
                if (value.is_string() && m_target.m_itemIndex.contains(id))
                    m_target.m_artwork.insert(id, fromStd(value.get_ref<const std::string &>()));
            }
        }
        // Cached views come first in their cached order, then libraries made up here. With views A
        // and B but downloads only in B and in "offline:movies", A is not stored and drops out, B
        // is taken once although it occurs twice in the order, and "offline:movies" follows.
        QStringList order;
        for (const auto &view : m_views)
            order.append(view.id);
        for (const auto &item : m_target.m_items)
            order.append(item.id);
        QSet<QString> seen;
        for (const auto &id : order) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const MediaItem *found = m_target.entry(id);
            if (found && hasType(*found, QLatin1String("collectionfolder")))
                m_target.m_libraries.append(*found);
        }
    }

private:
    // Without a translate function the key itself becomes the visible name.
    QString tr(const QString &key, const QStringList &args = {}) const
    {
        return m_translate ? m_translate(key, args) : key;
    }

    // The cached item of an id; an entry that does not read counts as none.
    std::optional<MediaItem> cached(const QString &id)
    {
        // Failures are remembered as well: an id present with an empty value was tried before and
        // is not decoded again.
        if (const auto done = m_read.constFind(id); done != m_read.constEnd())
            return *done;
        std::optional<MediaItem> item;
        if (const Json *json = m_entries.value(id)) {
            try {
                item = MediaItem::fromJson(*json);
            } catch (const Error &) {
                item.reset();
            }
        }
        m_read.insert(id, item);
        return item;
    }

    // The download's item, with what it lacks filled in from the record.
    static MediaItem storedItem(const DownloadItem &download)
    {
        MediaItem item;
        // A record without stored JSON is read from a minimal object holding its id. If decoding
        // throws, an empty item is used, and the lines below fill in what the record knows.
        try {
            item = MediaItem::fromJson(download.mediaItemJson ? *download.mediaItemJson
                                                              : Json{{"Id", download.mediaItemId.toStdString()}});
        } catch (const Error &) {
            item = MediaItem();
        }
        // The downloads and the items are matched by this id.
        item.id = download.mediaItemId;
        if (!item.name)
            item.name = download.title;
        // This decides between the episode and movie branches in place(): a series id or series
        // name on the record makes it an episode.
        if (!item.type)
            item.type = download.seriesId || download.seriesName ? QStringLiteral("Episode") : QStringLiteral("Movie");
        if (!item.seriesId)
            item.seriesId = download.seriesId;
        if (!item.seriesName)
            item.seriesName = download.seriesName;
        // getLatestItems() sorts by this date, so the record's creation time stands in when the
        // item has none.
        if (!item.dateCreated)
            item.dateCreated = download.createdAt;
        return item;
    }

    // Tries the item's own parents first, then those of its series, then a sole view of the right
    // kind, and at last a made-up library. With two movie views and no known parent the choice
    // would be arbitrary, so the movie goes to "offline:movies".
    QString libraryFor(const MediaItem &item, bool episode, const QString &seriesId)
    {
        if (auto found = findLibrary(item.id))
            return *found;
        if (episode) {
            if (auto found = findLibrary(seriesId))
                return *found;
        }
        const QString kind = episode ? QStringLiteral("tvshows") : QStringLiteral("movies");
        // Holds the latest match, which is meaningful just when the count ends at 1.
        std::optional<QString> only;
        int matches = 0;
        for (const auto &view : m_views) {
            if (view.collectionType == kind) {
                ++matches;
                only = view.id;
            }
        }
        if (matches == 1)
            return *only;
        return episode ? kTvShowsLibrary : kMoviesLibrary;
    }

    // Walks up the cached items to a library among the views.
    std::optional<QString> findLibrary(const QString &start)
    {
        // Parent ids come from cached data and may form a loop. With A under B and B under A, the
        // second visit to A ends the walk with no library.
        QSet<QString> visited;
        QString id = start;
        while (!visited.contains(id)) {
            visited.insert(id);
            // The recorded membership is tried before the id itself at each level. A library that
            // is not among the views is ignored and the walk goes on upwards.
            if (const auto member = m_membership.constFind(id);
                member != m_membership.constEnd() && m_viewIds.contains(*member))
                return *member;
            if (m_viewIds.contains(id))
                return id;
            const auto item = cached(id);
            if (!item || !item->parentId)
                return std::nullopt;
            id = *item->parentId;
        }
        return std::nullopt;
    }

    // The target is still under construction while the builder fills it. Both references must
    // outlive the builder, which is a local of that constructor.
    OfflineMediaRepository &m_target;
    const Json &m_cache;
    Translate m_translate;
    QHash<QString, const Json *> m_entries;
    QHash<QString, std::optional<MediaItem>> m_read;
    QList<MediaItem> m_views;
    QSet<QString> m_viewIds;
    QHash<QString, QString> m_membership;
};

OfflineMediaRepository::OfflineMediaRepository(const QList<DownloadItem> &downloads, const Json &cachedCatalogue,
                                               Translate translate)
{
    // Anything but an object, null included, counts as an empty catalogue. The static gives the
    // builder's reference something lasting to point to.
    static const Json empty = Json::object();
    Builder builder(*this, cachedCatalogue.is_object() ? cachedCatalogue : empty, std::move(translate));
    // The order of the downloads matters, as the first record of an item is the one kept.
    for (const auto &download : downloads)
        builder.place(download);
    builder.finish();
}

QCoro::Task<std::shared_ptr<OfflineMediaRepository>>
OfflineMediaRepository::build(QList<DownloadItem> downloads, Json cachedCatalogue, Translate translate)
{
    // Building runs on a worker thread, so translate is called there too and must allow it. The
    // closure owns the downloads and the cache, which keeps them alive for the builder's
    // references.
    std::function<std::shared_ptr<OfflineMediaRepository>()> work =
        [downloads = std::move(downloads), cache = std::move(cachedCatalogue), translate = std::move(translate)] {
            return std::make_shared<OfflineMediaRepository>(downloads, cache, translate);
        };
    auto building = onWorkerThread(std::move(work));
    co_return co_await building;
}

// The pointer leads into m_items, so it should not be kept across a later store().
const MediaItem *OfflineMediaRepository::entry(const QString &id) const
{
    const auto at = m_itemIndex.constFind(id);
    return at == m_itemIndex.constEnd() ? nullptr : &m_items[*at];
}

// An item with a known id is replaced where it stands. Positions in m_itemIndex stay right, and
// the item keeps the place of its first insertion.
void OfflineMediaRepository::store(MediaItem item)
{
    if (const auto at = m_itemIndex.constFind(item.id); at != m_itemIndex.constEnd()) {
        m_items[*at] = std::move(item);
        return;
    }
    // The size before the append is the position the new item gets, so the index entry has to be
    // made first.
    m_itemIndex.insert(item.id, m_items.size());
    m_items.append(std::move(item));
}

// Counts an item as belonging to itself, and an empty parent id matches everything. For an episode
// in a season of a series, the walk compares the ids of episode, season, series and library in
// turn.
bool OfflineMediaRepository::belongs(const MediaItem &item, const QString &parentId) const
{
    if (parentId.isEmpty())
        return true;
    QStringList visited;
    QString id = item.id;
    for (;;) {
        // Compared before the lookup, so a parent id can match even if no item is stored for it.
        if (id == parentId)
            return true;
        // A repeated id means the parents form a loop, and without this test the walk would not
        // end.
        if (visited.contains(id))
            return false;
        visited.append(id);
        const MediaItem *found = entry(id);
        if (!found || !found->parentId)
            return false;
        id = *found->parentId;
    }
}

// Returns downloaded items at whatever depth below the parent, by season and then episode number.
// Missing numbers count as 0, so movies come first in download order. Series are not kept apart:
// under a library, the first episodes of two series stand side by side.
QList<MediaItem> OfflineMediaRepository::playable(const QString &parentId) const
{
    QList<MediaItem> out;
    for (const auto &id : m_downloadedIds) {
        const MediaItem *item = entry(id);
        if (item && belongs(*item, parentId))
            out.append(*item);
    }
    std::stable_sort(out.begin(), out.end(), [](const MediaItem &a, const MediaItem &b) {
        const auto season = [](const MediaItem &i) { return i.parentIndexNumber.value_or(0); };
        const auto number = [](const MediaItem &i) { return i.indexNumber.value_or(0); };
        if (season(a) != season(b))
            return season(a) < season(b);
        return number(a) < number(b);
    });
    return out;
}

// Replaces the count the item carried with one made from downloaded episodes. With three episodes
// here and one of them played, the series shows 2. Items other than series pass through unchanged.
MediaItem OfflineMediaRepository::withUnplayedCount(MediaItem item) const
{
    if (!hasType(item, QLatin1String("series")))
        return item;
    qint64 unplayed = 0;
    for (const auto &episode : playable(item.id)) {
        if (hasType(episode, QLatin1String("episode")) && !isPlayed(episode))
            ++unplayed;
    }
    item.userData = item.userData.value_or(UserData()).with(&UserData::unplayedItemCount, unplayed);
    return item;
}

void OfflineMediaRepository::applyProgress(const QString &itemId, qint64 positionTicks, qint64 totalTicks,
                                           const DateTime &lastPlayedDate)
{
    const auto at = m_itemIndex.constFind(itemId);
    if (at == m_itemIndex.constEnd())
        return;
    MediaItem &item = m_items[*at];
    // The first test rules out a division by zero and leaves an item of unknown length unplayed. A
    // position of 900 out of 1000 ticks counts as played, 899 does not. Starting a played item
    // over sets it back to unplayed.
    const bool played = totalTicks >= 1 && double(positionTicks) / double(totalTicks) >= 0.9;
    item.userData = item.userData.value_or(UserData())
                        .with(&UserData::playbackPositionTicks, positionTicks)
                        .with(&UserData::lastPlayedDate, lastPlayedDate)
                        .with(&UserData::played, played);
}

std::optional<QString> OfflineMediaRepository::artworkPathFor(const QString &itemId) const
{
    const auto found = m_artwork.constFind(itemId);
    return found == m_artwork.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

media::SourceCapabilities OfflineMediaRepository::capabilities() const
{
    return media::SourceCapabilities::offline();
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getUserViews()
{
    return ready(m_libraries);
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getItems(QString parentId, ItemsQuery query)
{
    // The names are split at commas without trimming, so the query must not put blanks between
    // them.
    const QStringList wanted = query.includeItemTypes.toLower().split(u',');
    const bool anyType = query.includeItemTypes.isEmpty();
    QList<MediaItem> found;
    for (const auto &item : m_items) {
        // The parent is left out by hand, because belongs() would accept it as its own member.
        if (item.id == parentId || !item.type || !belongs(item, parentId))
            continue;
        const QString type = item.type->toLower();
        // Plain folders stay out even when the query asks for that type.
        if (type == u"folder" || !(anyType || wanted.contains(type)))
            continue;
        found.append(item);
    }
    // An unknown sort key falls through to the name. Missing years and ratings count as 0 and so
    // come first in ascending order.
    const QString &sortBy = query.sortBy;
    const auto ascending = [&sortBy](const MediaItem &a, const MediaItem &b) {
        if (sortBy == u"DateCreated")
            return dateOrYearZero(a.dateCreated).compareInstant(dateOrYearZero(b.dateCreated)) < 0;
        if (sortBy == u"PremiereDate")
            return dateOrYearZero(a.premiereDate).compareInstant(dateOrYearZero(b.premiereDate)) < 0;
        if (sortBy == u"ProductionYear")
            return a.productionYear.value_or(0) < b.productionYear.value_or(0);
        if (sortBy == u"CommunityRating")
            return a.communityRating.value_or(0.0) < b.communityRating.value_or(0.0);
        return lowerName(a) < lowerName(b);
    };
    std::stable_sort(found.begin(), found.end(), ascending);
    // Reversing the whole list also turns round items that compare equal: a tie in the order A, B
    // comes out as B, A.
    if (query.sortOrder == u"Descending")
        std::reverse(found.begin(), found.end());
    // Out-of-range values are clamped. With 5 items, start 3 and limit 10 give 2 items, while
    // start 9 gives an empty page. A negative limit counts as 0.
    const qsizetype start = qsizetype(std::clamp<qint64>(query.startIndex, 0, found.size()));
    qsizetype count = found.size() - start;
    if (query.limit)
        count = std::min(count, qsizetype(std::max<qint64>(*query.limit, 0)));
    QList<MediaItem> page;
    page.reserve(count);
    // Counting unplayed episodes goes through the downloads again for each series, so it is done
    // for the returned page and not for everything found.
    for (qsizetype i = start; i < start + count; ++i)
        page.append(withUnplayedCount(found[i]));
    return ready(std::move(page));
}

// Finds made-up libraries, series and seasons as well as downloads, since they share one store.
QCoro::Task<Result<MediaItem>> OfflineMediaRepository::getItem(QString itemId)
{
    if (const MediaItem *item = entry(itemId))
        return ready(withUnplayedCount(*item));
    return failed<MediaItem>(kItemUnavailable);
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getLatestItems(QString parentId)
{
    QList<MediaItem> items = playable(parentId);
    // Newest first. Comparing with "greater" instead of reversing keeps ties in the season and
    // episode order of playable(), and items without a date go last.
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        return dateOrYearZero(a.dateCreated).compareInstant(dateOrYearZero(b.dateCreated)) > 0;
    });
    return ready(std::move(items));
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getResumeItems(QString parentId)
{
    QList<MediaItem> items = playable(parentId);
    // A missing position counts as 0. A played item is dropped even if a position is still stored
    // for it.
    items.removeIf([](const MediaItem &item) {
        const qint64 position = item.userData ? item.userData->playbackPositionTicks.value_or(0) : 0;
        return position <= 0 || isPlayed(item);
    });
    return ready(std::move(items));
}

// Since playable() is in episode order, the first unplayed item met for a series is its next one.
// With episode 1 played and 2 and 3 unplayed, episode 2 is taken. Items without a series id, such
// as movies, are skipped.
QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getNextUpItems(QString parentId)
{
    QList<MediaItem> out;
    QSet<QString> series;
    for (const auto &item : playable(parentId)) {
        if (!item.seriesId || isPlayed(item) || series.contains(*item.seriesId))
            continue;
        series.insert(*item.seriesId);
        out.append(item);
    }
    return ready(std::move(out));
}

// When everything downloaded has been played, the result is a success holding no item, not a
// failure.
QCoro::Task<Result<std::optional<MediaItem>>> OfflineMediaRepository::getNextUpEpisode(QString seriesId)
{
    for (const auto &item : playable(seriesId)) {
        if (!isPlayed(item))
            return ready(std::optional<MediaItem>(item));
    }
    return ready(std::optional<MediaItem>());
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getSeasons(QString seriesId)
{
    QList<MediaItem> seasons;
    for (const auto &item : m_items) {
        // Direct children are enough here, because place() sets the parent of a season to its
        // series id.
        if (item.type == QStringLiteral("Season") && item.parentId == seriesId)
            seasons.append(item);
    }
    std::stable_sort(seasons.begin(), seasons.end(), [](const MediaItem &a, const MediaItem &b) {
        return a.indexNumber.value_or(0) < b.indexNumber.value_or(0);
    });
    return ready(std::move(seasons));
}

QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getEpisodes(QString seriesId, QString seasonId)
{
    // An empty season id makes playable() return every download, and the series filter then leaves
    // the episodes of the whole series.
    QList<MediaItem> episodes = playable(seasonId);
    episodes.removeIf([&seriesId](const MediaItem &item) { return item.seriesId != seriesId; });
    return ready(std::move(episodes));
}

QCoro::Task<Result<std::optional<MediaItem>>> OfflineMediaRepository::getNextEpisode(MediaItem item)
{
    if (!item.seriesId)
        return ready(std::optional<MediaItem>());
    // Neighbours are taken from the whole series, so the last downloaded episode of season 1 leads
    // on to the first one of season 2. Episodes that were not downloaded are passed over.
    const QList<MediaItem> episodes = playable(*item.seriesId);
    for (qsizetype i = 0; i + 1 < episodes.size(); ++i) {
        if (episodes[i].id == item.id)
            return ready(std::optional<MediaItem>(episodes[i + 1]));
    }
    return ready(std::optional<MediaItem>());
}

QCoro::Task<Result<std::optional<MediaItem>>> OfflineMediaRepository::getPreviousEpisode(MediaItem item)
{
    if (!item.seriesId)
        return ready(std::optional<MediaItem>());
    const QList<MediaItem> episodes = playable(*item.seriesId);
    // Starts at 1 because the first episode has none before it; an item that is not in the list
    // also ends with no result.
    for (qsizetype i = 1; i < episodes.size(); ++i) {
        if (episodes[i].id == item.id)
            return ready(std::optional<MediaItem>(episodes[i - 1]));
    }
    return ready(std::optional<MediaItem>());
}

// For a download, returns the stored item rather than the caller's copy, so progress applied since
// then is included. For a series, season or library it picks the first unplayed item below, or the
// very first once all are played.
QCoro::Task<std::optional<MediaItem>> OfflineMediaRepository::getPlayableItem(MediaItem item)
{
    std::optional<MediaItem> found;
    if (m_downloads.contains(item.id)) {
        if (const MediaItem *own = entry(item.id))
            found = *own;
    } else {
        const QList<MediaItem> below = playable(item.id);
        const auto unplayed = std::find_if(below.begin(), below.end(), [](const MediaItem &i) { return !isPlayed(i); });
        if (unplayed != below.end())
            found = *unplayed;
        else if (!below.isEmpty())
            found = below.first();
    }
    co_return found;
}

QCoro::Task<Result<media::PlaybackInfo>> OfflineMediaRepository::getPlaybackInfo(QString, PlaybackInfoOptions)
{
    return failed<media::PlaybackInfo>(kServerUnavailable);
}

// Returns the local path as it is stored; quality and the optional number have no effect. An
// unknown id throws StateError, which reaches the caller when the task is awaited.
QCoro::Task<QString> OfflineMediaRepository::getStreamUrl(QString itemId, settings::QualityProfile,
                                                          std::optional<qint64>)
{
    const auto download = m_downloads.constFind(itemId);
    if (download == m_downloads.constEnd() || !download->localFilePath)
        throw StateError(kItemUnavailable);
    co_return QString(*download->localFilePath);
}

QCoro::Task<QString> OfflineMediaRepository::getDownloadUrl(QString, std::optional<qint64>, settings::QualityProfile)
{
    throw StateError(kServerUnavailable);
    // Not reached, but it makes this function a coroutine. Without it the error would be thrown by
    // the call itself instead of being delivered through the task.
    co_return QString();
}

// Reports to the server end quietly instead of failing. Local progress is recorded through
// applyProgress(), not here.
QCoro::Task<void> OfflineMediaRepository::reportPlaybackStart(QString)
{
    return nothing();
}

QCoro::Task<void> OfflineMediaRepository::reportPlaybackProgress(QString, qint64, bool)
{
    return nothing();
}

QCoro::Task<void> OfflineMediaRepository::reportPlaybackStopped(QString, qint64)
{
    return nothing();
}

// Changes to favourites, played state and ratings fail openly, so the caller can tell that nothing
// was saved.
QCoro::Task<Result<void>> OfflineMediaRepository::toggleFavorite(QString, bool)
{
    co_return fail(kServerUnavailable);
}

QCoro::Task<Result<void>> OfflineMediaRepository::togglePlayed(QString, bool)
{
    co_return fail(kServerUnavailable);
}

QCoro::Task<Result<void>> OfflineMediaRepository::updateItemRating(QString, std::optional<double>)
{
    co_return fail(kServerUnavailable);
}

QCoro::Task<Result<media::SearchResults>> OfflineMediaRepository::searchItems(QString query, qint64 startIndex)
{
    const QString needle = query.trimmed().toLower();
    media::SearchResults results;
    // Without this test an empty search text would match every name, as each text contains the
    // empty one.
    if (needle.isEmpty())
        return ready(results);
    QList<MediaItem> matches;
    for (const auto &item : m_items) {
        const QString type = item.type.value_or(QString()).toLower();
        if ((type == u"movie" || type == u"series" || type == u"episode" || type == u"video")
            && lowerName(item).contains(needle))
            matches.append(item);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const MediaItem &a, const MediaItem &b) { return lowerName(a) < lowerName(b); });
    // A start beyond the matches gives an empty page: with 5 matches and a start of 7, both bounds
    // become 5.
    const qsizetype start = qsizetype(std::clamp<qint64>(startIndex, 0, matches.size()));
    const qsizetype end = std::min(matches.size(), start + qsizetype(kSearchPageSize));
    for (qsizetype i = start; i < end; ++i)
        results.items.append(withUnplayedCount(matches[i]));
    // The count before paging, which lets the caller see whether further pages exist.
    results.totalCount = matches.size();
    return ready(std::move(results));
}

// Offline there are no genres to list, and this is given as an empty success rather than an error.
QCoro::Task<Result<QList<MediaItem>>> OfflineMediaRepository::getGenres(QString)
{
    return ready(QList<MediaItem>());
}

// Counts stored items below the parent, so a series is included once it has a downloaded episode.
// The second argument has no effect, and types other than these three are not counted.
QCoro::Task<Result<media::LibraryCounts>> OfflineMediaRepository::getLibraryCounts(QString parentId,
                                                                                   std::optional<QString>)
{
    media::LibraryCounts counts;
    for (const auto &item : m_items) {
        if (!belongs(item, parentId))
            continue;
        if (hasType(item, QLatin1String("movie")))
            ++counts.movies;
        else if (hasType(item, QLatin1String("series")))
            ++counts.series;
        else if (hasType(item, QLatin1String("episode")))
            ++counts.episodes;
    }
    return ready(counts);
}

// Succeeds with no timestamps, so the caller can treat it like an item that has none.
QCoro::Task<Result<std::optional<media::IntroTimestamps>>> OfflineMediaRepository::getIntroTimestamps(QString)
{
    return ready(std::optional<media::IntroTimestamps>());
}

} // namespace velmo::catalog
