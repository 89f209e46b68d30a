/*
 * Answers the catalogue's questions, from user views and item lists to neighbouring episodes,
 * search and counts, and writes favourite, played and rating changes. An operation typically
 * awaits the client inside a try block, maps the answer to domain items and returns them as a
 * Result. The helpers seasonEpisodes and countOf have no try block, so what the client throws in
 * them surfaces in the operation that awaits them. getNextEpisode, getPreviousEpisode and
 * getPlayableItem are built on these simpler calls and walk through several requests, each made
 * only if the one before gave no answer. The preferred codec is the one field that changes after
 * construction.
 */
#include "app/core/catalog/media_repository.h"

#include "app/core/catalog/default_device_profile.h"
#include "app/core/catalog/item_conversion.h"
#include "app/core/catalog/jellyfin_mapper.h"
#include "app/core/catalog/repository_support.h"
#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::catalog {

using namespace media;
using detail::failureNow;
using detail::kLog;
using detail::logFailure;
using jellyfin::JellyfinException;

namespace {

// Used by catch-all branches, where the thrown object is unknown and so has no message to pass on.
const QString kUnexpected = QStringLiteral("Unexpected error");
// getItem gives this text both for an empty answer and for a not-found error; only the second also
// carries an ItemNotFoundError.
const QString kItemNotFound = QStringLiteral("Item not found");

// The extra fields requested by getItems and searchItems, so that a browsed item and a found one
// arrive equally complete. A field dropped here goes missing from both lists.
QStringList itemFields()
{
    return {QStringLiteral("Name"),         QStringLiteral("ProductionYear"), QStringLiteral("PrimaryImageAspectRatio"),
            QStringLiteral("PremiereDate"), QStringLiteral("Overview"),       QStringLiteral("UserData"),
            QStringLiteral("MediaSources"), QStringLiteral("MediaStreams"),   QStringLiteral("Path"),
            QStringLiteral("OriginalTitle")};
}

// Used by getNextUpItems alone. The series name and the two index numbers let an episode be shown
// as part of its series, and ParentIndexNumber is also what the neighbour search starts from.
QStringList nextUpFields()
{
    return {QStringLiteral("PrimaryImageAspectRatio"),
            QStringLiteral("ProductionYear"),
            QStringLiteral("UserData"),
            QStringLiteral("SeriesName"),
            QStringLiteral("ParentIndexNumber"),
            QStringLiteral("IndexNumber"),
            QStringLiteral("ParentId"),
            QStringLiteral("DateCreated")};
}

// A short list for getPlayableItem, which asks for one episode at a time.
QStringList playableFields()
{
    return {QStringLiteral("UserData"), QStringLiteral("Overview"), QStringLiteral("RunTimeTicks")};
}

// The types a search may return. Seasons are not among them, although getPlayableItem accepts a
// season.
QStringList searchTypes()
{
    return {QStringLiteral("Movie"), QStringLiteral("Series"), QStringLiteral("Episode"), QStringLiteral("Video")};
}

// The type list as given: split at "," (and so sent unchanged); nothing for an empty text.
QStringList typeList(const QString &types)
{
    // Splitting an empty QString would give a list with one empty entry, not an empty list, hence
    // the separate case. "Movie,Series" gives two entries; spaces around a comma would stay in
    // them.
    return types.isEmpty() ? QStringList() : types.split(u',');
}

// An item without a type matches nothing. Case is ignored because callers here write "episode"
// while the requests use "Episode".
bool hasType(const MediaItem &item, QLatin1String type)
{
    return item.type && item.type->compare(type, Qt::CaseInsensitive) == 0;
}

// Sets the series id of the item the search started from on the episode found. getNextEpisode and
// getPreviousEpisode give up on an item without a series id, so this lets their result be passed
// back in to move on by another episode.
MediaItem inSeries(const jellyfin::JellyfinItem &episode, const std::optional<QString> &seriesId)
{
    return JellyfinItemMapper::toDomain(episode).with(&MediaItem::seriesId, seriesId);
}

// The first position with this id, or -1. The result is signed for that reason, and callers must
// test it before casting it to an unsigned index.
qsizetype indexOfId(const std::vector<jellyfin::JellyfinItem> &items, const QString &id)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == id)
            return qsizetype(i);
    }
    return -1;
}

// The position in the list, not the season number: with seasons 0, 1 and 2 listed in that order,
// season 1 is at 1, but with only 1 and 2 it is at 0. A season without a number equals no number,
// not even 0, and is passed over. Returns -1 if none matches.
qsizetype indexOfSeason(const QList<MediaItem> &seasons, qint64 number)
{
    for (qsizetype i = 0; i < seasons.size(); ++i) {
        if (seasons[i].indexNumber == number)
            return i;
    }
    return -1;
}

} // namespace

// The client must not be null: the operations that talk to the server dereference it without a
// test. The server may be absent, which leaves the address and token empty.
MediaRepository::MediaRepository(std::shared_ptr<jellyfin::JellyfinClient> client,
                                 std::optional<sources::MediaServer> server, QString videoCodec)
    : m_client(std::move(client)), m_server(std::move(server)), m_videoCodec(std::move(videoCodec))
{}

// An unchanged codec returns early, so the log shows real changes only.
void MediaRepository::updatePreferredCodec(const QString &codec)
{
    if (codec == m_videoCodec)
        return;
    kLog.debug(QStringLiteral("Updating preferred codec to: ") + codec);
    m_videoCodec = codec;
}

DeviceProfile MediaRepository::defaultDeviceProfile() const
{
    // The namespace is needed: inside the class the plain name would find this method itself,
    // which takes no argument, and hide the free function.
    return catalog::defaultDeviceProfile(m_videoCodec);
}

SourceCapabilities MediaRepository::capabilities() const
{
    return SourceCapabilities::jellyfin();
}

// Empty without a server. getStreamUrl puts it before relative transcoding addresses, and
// getDownloadUrl builds its addresses on it.
QString MediaRepository::sourceUrl() const
{
    return m_server ? m_server->url : QString();
}

QString MediaRepository::token() const
{
    return m_server ? m_server->token : QString();
}

QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getUserViews()
{
    // Holds a reference across the suspensions below, so the members stay valid if the caller
    // drops the repository while a request runs. It stands outside the try block: on an object not
    // owned by a shared_ptr it throws std::bad_weak_ptr, which reaches the awaiting caller as an
    // exception and not as a Failure.
    auto self = shared_from_this();
    try {
        const auto views = co_await m_client->library().userViews();
        QList<MediaItem> items;
        items.reserve(qsizetype(views.size()));
        // Views have a mapper of their own, so they are converted here one by one and do not go
        // through toMediaItems as item pages do.
        for (const auto &view : views)
            items.append(JellyfinViewMapper::toDomain(view));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" user views"));
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load user views"));
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error loading user views"));
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Returns one page as a plain list. Any total or count of skipped elements in the server's answer
// is not passed on, so a caller that pages has to go by the query's start index and limit.
QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getItems(QString parentId, ItemsQuery query)
{
    auto self = shared_from_this();
    kLog.debug(QStringLiteral("Fetching items for parent: ") + parentId + QStringLiteral(" (Recursive: true, Types: ")
               + query.includeItemTypes + QStringLiteral(", Exclude: Folder)"));
    try {
        jellyfin::JellyfinItemsListOptions options;
        options.parentId = parentId;
        options.excludeItemTypes = QStringList(QStringLiteral("Folder"));
        // Without a sort key the option keeps its default. The key is sent as a single list entry,
        // whatever it contains.
        if (!query.sortBy.isEmpty())
            options.sortBy = QStringList(query.sortBy);
        // Only the full word counts, in any case: "Descending" gives true, while "desc",
        // "Ascending" and an empty text give false.
        options.descending = query.sortOrder.toLower() == u"descending";
        options.startIndex = query.startIndex;
        // A query without a limit asks for 100 items; a limit of 0 is a value of its own and is
        // sent as 0.
        auto page = co_await m_client->items().list(itemFields(), typeList(query.includeItemTypes),
                                                    query.limit.value_or(100), options);
        // The page is moved into the conversion, so nothing may be read from it after this line.
        auto items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Fetched ") + QString::number(items.size()) + QStringLiteral(" items"));
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load items of parent: ") + parentId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Three outcomes are kept apart: the mapped item, "Item not found", and any other error.
QCoro::Task<Result<MediaItem>> MediaRepository::getItem(QString itemId)
{
    auto self = shared_from_this();
    try {
        const auto found = co_await m_client->items().byId(itemId);
        if (!found)
            co_return fail(kItemNotFound); // an answer without a body: nothing said of the item
        co_return JellyfinItemMapper::toDomain(*found);
    } catch (const JellyfinException &error) {
        // A missing item is an expected answer, so it is not logged. The attached
        // ItemNotFoundError lets a caller recognise the case by type instead of comparing texts.
        if (error.type() == jellyfin::JellyfinErrorType::notFound)
            co_return fail(kItemNotFound, std::make_exception_ptr(ItemNotFoundError(kItemNotFound)));
        logFailure(QStringLiteral("Failed to load item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// No field list and no limit are given here, so the client's defaults decide what comes back and
// how much.
QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getLatestItems(QString parentId)
{
    auto self = shared_from_this();
    try {
        auto latest = co_await m_client->items().latest(parentId);
        auto items = co_await toMediaItems(std::move(latest));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" latest items (Parent: ")
                   + parentId + u')');
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load latest items of parent: ") + parentId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getResumeItems(QString parentId)
{
    auto self = shared_from_this();
    try {
        auto page = co_await m_client->items().resume(parentId);
        auto items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" resume items (Parent: ")
                   + parentId + u')');
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load resume items of parent: ") + parentId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getNextUpItems(QString parentId)
{
    auto self = shared_from_this();
    try {
        const QStringList fields = nextUpFields();
        // At most 24 episodes. The empty second argument leaves the series open, so the parent
        // alone narrows the answer; getNextUpEpisode does the reverse.
        auto page = co_await m_client->tvShows().nextUp(24, std::nullopt, parentId, fields);
        auto items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size())
                   + QStringLiteral(" next up items (Parent: ") + parentId + u')');
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load next up items of parent: ") + parentId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

QCoro::Task<Result<std::optional<MediaItem>>> MediaRepository::getNextUpEpisode(QString seriesId)
{
    auto self = shared_from_this();
    try {
        // A single episode is requested for this one series. If the page is empty the result is a
        // success holding an empty optional, which callers must tell apart from a failure.
        const auto page = co_await m_client->tvShows().nextUp(1, seriesId);
        if (page.items.empty())
            co_return std::optional<MediaItem>();
        auto episode = JellyfinItemMapper::toDomain(page.items.front());
        kLog.debug(QStringLiteral("Found Next Up episode: ") + episode.name.value_or(QString()));
        co_return std::optional<MediaItem>(std::move(episode));
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load the next up episode of series: ") + seriesId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Also the source of the season order: getNextEpisode and getPreviousEpisode take neighbours from
// this list as the server sorted it, so re-sorting it here would change what they find.
QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getSeasons(QString seriesId)
{
    auto self = shared_from_this();
    try {
        auto page = co_await m_client->tvShows().seasons(seriesId);
        auto items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" seasons for series: ")
                   + seriesId);
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load seasons of series: ") + seriesId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getEpisodes(QString seriesId, QString seasonId)
{
    auto self = shared_from_this();
    try {
        // The season is chosen by id alone; the number stays empty.
        auto episodes = co_await seasonEpisodes(seriesId, std::nullopt, seasonId);
        auto items = co_await toMediaItems(std::move(episodes));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" episodes for season: ")
                   + seasonId);
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load episodes of season: ") + seasonId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Callers here fill either the number or the id and leave the other empty. The neighbour search
// uses the number for the current season, because an episode carries it, and the id for an
// adjacent season taken from the season list.
QCoro::Task<std::vector<jellyfin::JellyfinItem>>
MediaRepository::seasonEpisodes(QString seriesId, std::optional<qint64> season, std::optional<QString> seasonId)
{
    auto self = shared_from_this();
    auto page = co_await m_client->tvShows().episodes(seriesId, season, seasonId);
    // Skipped elements leave a gap but do not fail the call, so two episodes side by side in the
    // result need not be consecutive on the server. The warning is the only trace of that.
    if (page.skippedItems > 0)
        kLog.warning(QStringLiteral("Skipped ") + QString::number(page.skippedItems)
                     + QStringLiteral(" element(s) of a page that are no item"));
    // The explicit move is needed: a member of a local object is not moved automatically on
    // return, so the whole vector would be copied.
    co_return std::move(page.items);
}

// Looks in the item's own season first, then takes the first episode of the season listed after
// it. An empty optional means there is nothing to go on to; a failure means the search could not
// be finished. Items that are no episode, or that have no series id, get the empty answer without
// a request.
QCoro::Task<Result<std::optional<MediaItem>>> MediaRepository::getNextEpisode(MediaItem item)
{
    auto self = shared_from_this();
    if (!hasType(item, QLatin1String("episode")) || !item.seriesId)
        co_return std::optional<MediaItem>();
    const QString seriesId = *item.seriesId;
    // An episode without a season number is looked up in season 1.
    const qint64 seasonNumber = item.parentIndexNumber.value_or(1);
    try {
        const auto episodes = co_await seasonEpisodes(seriesId, seasonNumber, std::nullopt);
        const auto at = indexOfId(episodes, item.id);
        // The test for at >= 0 has to come first. For an episode not in the list, at is -1, and
        // std::size_t(-1) + 1 wraps round to 0, which would offer the season's first episode as
        // the next one. With three episodes, positions 0 and 1 have a successor; position 2 goes
        // on to the season list.
        if (at >= 0 && std::size_t(at) + 1 < episodes.size()) {
            auto next = inSeries(episodes[std::size_t(at) + 1], item.seriesId);
            kLog.info(QStringLiteral("Found next episode in same season: ") + next.name.value_or(QString()));
            co_return std::optional<MediaItem>(std::move(next));
        }
        const auto seasons = co_await getSeasons(seriesId);
        // getSeasons has already turned its error into a Failure, so that is passed on as it is.
        // No exception arrives here for the catch blocks to handle.
        if (!seasons)
            co_return std::unexpected(seasons.error());
        const auto current = indexOfSeason(*seasons, seasonNumber);
        // Covers a season that is not listed (-1) and the last one. The next season is the
        // neighbour in the list, not the number plus one: with seasons 1 and 3 listed, the end of
        // season 1 leads to season 3.
        if (current < 0 || current + 1 >= seasons->size()) {
            kLog.info(QStringLiteral("No next episode after: ") + item.id);
            co_return std::optional<MediaItem>();
        }
        const auto following = co_await seasonEpisodes(seriesId, std::nullopt, (*seasons)[current + 1].id);
        // An empty season ends the search; seasons after it are not tried.
        if (following.empty()) {
            kLog.info(QStringLiteral("The next season has no episodes: ") + (*seasons)[current + 1].id);
            co_return std::optional<MediaItem>();
        }
        auto first = inSeries(following.front(), item.seriesId);
        kLog.info(QStringLiteral("Found first episode of next season: ") + first.name.value_or(QString()));
        co_return std::optional<MediaItem>(std::move(first));
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to find the episode after: ") + item.id);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// The mirror image of getNextEpisode: the episode before this one in its season, or else the last
// episode of the season listed before it.
QCoro::Task<Result<std::optional<MediaItem>>> MediaRepository::getPreviousEpisode(MediaItem item)
{
    auto self = shared_from_this();
    if (!hasType(item, QLatin1String("episode")) || !item.seriesId)
        co_return std::optional<MediaItem>();
    const QString seriesId = *item.seriesId;
    const qint64 seasonNumber = item.parentIndexNumber.value_or(1);
    const qint64 episodeNumber = item.indexNumber.value_or(1);
    try {
        // Episode 1 has nothing before it in its season, so the request for that season is saved
        // and the search goes straight to the season list.
        if (episodeNumber > 1) {
            const auto episodes = co_await seasonEpisodes(seriesId, seasonNumber, std::nullopt);
            const auto at = indexOfId(episodes, item.id);
            // Greater than 0, not at least 0: position 0 has no predecessor, and -1 means the
            // episode is not in the list. Both fall through to the earlier season. Position 4
            // gives the episode at 3.
            if (at > 0) {
                auto previous = inSeries(episodes[std::size_t(at) - 1], item.seriesId);
                kLog.info(QStringLiteral("Found previous episode in same season: ")
                          + previous.name.value_or(QString()));
                co_return std::optional<MediaItem>(std::move(previous));
            }
        }
        // Specials (season 0) never lead to an earlier season.
        if (seasonNumber < 1) {
            kLog.info(QStringLiteral("No previous episode before: ") + item.id);
            co_return std::optional<MediaItem>();
        }
        const auto seasons = co_await getSeasons(seriesId);
        if (!seasons)
            co_return std::unexpected(seasons.error());
        const auto current = indexOfSeason(*seasons, seasonNumber);
        // Position 0 is the first listed season and -1 an unlisted one; neither has a season
        // before it. For season 3 in a list of 1, 2 and 3, current is 2 and the episodes of the
        // entry at 1, season 2, are fetched.
        if (current <= 0)
            co_return std::optional<MediaItem>();
        const auto earlier = co_await seasonEpisodes(seriesId, std::nullopt, (*seasons)[current - 1].id);
        if (earlier.empty())
            co_return std::optional<MediaItem>();
        auto last = inSeries(earlier.back(), item.seriesId);
        kLog.info(QStringLiteral("Found last episode of previous season: ") + last.name.value_or(QString()));
        co_return std::optional<MediaItem>(std::move(last));
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to find the episode before: ") + item.id);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Turns whatever the user chose into something that can be played. For a series the order is the
// next up episode, then an unplayed episode, then the first by sort name; a season starts at the
// second step. Other containers give nothing.
QCoro::Task<std::optional<MediaItem>> MediaRepository::getPlayableItem(MediaItem item)
{
    auto self = shared_from_this();
    // Already playable, so the item is returned unchanged and without a request.
    if (hasType(item, QLatin1String("movie")) || hasType(item, QLatin1String("episode"))
        || hasType(item, QLatin1String("video")))
        co_return item;
    const bool series = hasType(item, QLatin1String("series"));
    if (!series && !hasType(item, QLatin1String("season")))
        co_return std::nullopt;
    try {
        if (series) {
            const auto nextUp = co_await getNextUpEpisode(item.id);
            // The first test rules out a failure, the second an empty answer; hence the double
            // dereference. In both cases the search goes on with the item lists, so a failed next
            // up request does not prevent playback.
            if (nextUp && *nextUp)
                co_return **nextUp;
        }
        const QStringList fields = playableFields();
        const QStringList episode(QStringLiteral("Episode"));
        jellyfin::JellyfinItemsListOptions unplayed;
        unplayed.parentId = item.id;
        unplayed.filters = QStringList(QStringLiteral("IsUnplayed"));
        // One unplayed episode is enough. No sort key is set, so the server's own order decides
        // which one comes first.
        const auto firstUnplayed = co_await m_client->items().list(fields, episode, 1, unplayed);
        if (!firstUnplayed.items.empty())
            co_return JellyfinItemMapper::toDomain(firstUnplayed.items.front());
        // Reached when no unplayed episode was found, for example when everything has been
        // watched: playback then starts again from the first episode by sort name.
        jellyfin::JellyfinItemsListOptions byName;
        byName.parentId = item.id;
        byName.sortBy = QStringList(QStringLiteral("SortName"));
        const auto first = co_await m_client->items().list(fields, episode, 1, byName);
        if (!first.items.empty())
            co_return JellyfinItemMapper::toDomain(first.items.front());
        co_return std::nullopt;
    } catch (...) {
        // The return type has no room for an error, so callers see a failure as "nothing to play";
        // the log line is what tells the two apart.
        logFailure(QStringLiteral("Failed to find what to play of: ") + item.id);
        co_return std::nullopt;
    }
}

QCoro::Task<Result<SearchResults>> MediaRepository::searchItems(QString query, qint64 startIndex)
{
    auto self = shared_from_this();
    // Trimmed before the test, so a query of blanks counts as empty. It gives empty results as a
    // success, without asking the server.
    const QString text = query.trimmed();
    if (text.isEmpty())
        co_return SearchResults{};
    try {
        jellyfin::JellyfinItemsListOptions options;
        options.searchTerm = text;
        options.sortBy = QStringList(QStringLiteral("SortName"));
        options.startIndex = startIndex;
        // Pages hold up to 50 results. Sorting by name gives the pages a stable order, which a
        // caller raising startIndex depends on.
        auto page = co_await m_client->items().list(itemFields(), searchTypes(), 50, options);
        SearchResults results;
        // An unknown total leaves the paging to the page size.
        results.totalCount = page.totalRecordCount.value_or(0);
        // This moves the page away, so the total has to be read before it.
        results.items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Search \"") + text + QStringLiteral("\" returned ")
                   + QString::number(results.items.size()) + QStringLiteral(" of ")
                   + QString::number(results.totalCount) + QStringLiteral(" items"));
        co_return results;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Search failed"));
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error in search"));
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

QCoro::Task<Result<QList<MediaItem>>> MediaRepository::getGenres(QString parentId)
{
    auto self = shared_from_this();
    try {
        auto page = co_await m_client->genres().browse(parentId);
        auto items = co_await toMediaItems(std::move(page));
        kLog.debug(QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" genres (Parent: ")
                   + parentId + u')');
        co_return items;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to load genres of parent: ") + parentId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

// Asks for 0 items and takes only the total that comes with the page. The result is empty if the
// page has no total, which is not the same as a total of 0.
QCoro::Task<std::optional<qint64>> MediaRepository::countOf(QString parentId, QString type)
{
    auto self = shared_from_this();
    jellyfin::JellyfinItemsListOptions options;
    options.parentId = parentId;
    // No items are wanted, so images and user data would be wasted work.
    options.enableImages = false;
    options.enableUserData = false;
    const auto page = co_await m_client->items().list(QStringList(), QStringList(type), 0, options);
    co_return page.totalRecordCount;
}

QCoro::Task<Result<LibraryCounts>> MediaRepository::getLibraryCounts(QString parentId,
                                                                     std::optional<QString> collectionType)
{
    auto self = shared_from_this();
    // Without a collection type the text is empty and matches neither name, so both flags below
    // are true and all three types are counted. "movies" asks for one count, "tvshows" for two.
    const QString kind = collectionType ? collectionType->toLower() : QString();
    const bool movies = kind != u"tvshows";
    const bool shows = kind != u"movies";
    try {
        // All three are asked at once; each task has sent its request when it is created.
        std::optional<QCoro::Task<std::optional<qint64>>> movieCount, seriesCount, episodeCount;
        // The flag has to be tested here, above the optional of the same name declared below. That
        // one holds 0 and so would test as true even for a collection of shows.
        if (movies)
            movieCount.emplace(countOf(parentId, QStringLiteral("Movie")));
        if (shows) {
            seriesCount.emplace(countOf(parentId, QStringLiteral("Series")));
            episodeCount.emplace(countOf(parentId, QStringLiteral("Episode")));
        }
        // A total the server gave as impossible is unknown, and then no count is shown.
        std::optional<qint64> movies = 0, series = 0, episodes = 0;
        // A count that was not asked for keeps its 0. The tasks are awaited one after another, but
        // their requests are already under way, so the wait is roughly that of the slowest.
        if (movieCount)
            movies = co_await *movieCount;
        if (seriesCount)
            series = co_await *seriesCount;
        if (episodeCount)
            episodes = co_await *episodeCount;
        // Tests whether a total is present, not its size: a library with no items passes with 0.
        // One missing total fails the whole answer, so no partial counts are returned.
        if (!movies || !series || !episodes)
            co_return fail(QStringLiteral("The server gave no usable item count"));
        co_return LibraryCounts{*movies, *series, *episodes};
    } catch (const JellyfinException &error) {
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(QStringLiteral("Failed to load library counts")));
    }
}

// Sets the state it is given and does not read the current one, so the caller passes the wanted
// value. Repeating the call asks for the same state again.
QCoro::Task<Result<void>> MediaRepository::toggleFavorite(QString itemId, bool isFavorite)
{
    auto self = shared_from_this();
    try {
        co_await m_client->userData().setFavorite(itemId, isFavorite);
        co_return Result<void>{};
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to toggle favorite for item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error toggling favorite for item: ") + itemId);
        co_return std::unexpected(failureNow(QStringLiteral("Unexpected error toggling favorite")));
    }
}

QCoro::Task<Result<void>> MediaRepository::togglePlayed(QString itemId, bool played)
{
    auto self = shared_from_this();
    try {
        // The two states are separate client calls. As with favourites, the flag is the state
        // wanted, not a request to invert.
        if (played)
            co_await m_client->userData().markPlayed(itemId);
        else
            co_await m_client->userData().markUnplayed(itemId);
        co_return Result<void>{};
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to toggle played for item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error toggling played for item: ") + itemId);
        co_return std::unexpected(failureNow(QStringLiteral("Unexpected error toggling played")));
    }
}

QCoro::Task<Result<void>> MediaRepository::updateItemRating(QString itemId, std::optional<double> rating)
{
    auto self = shared_from_this();
    try {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        // Without a rating the key is still sent, with null: 7.5 gives {"Rating":7.5}, no rating
        // gives {"Rating":null}. A rating of 0 is sent as 0, since the test is on the optional.
        // The parentheses matter, as braces would make nlohmann build an array.
        body["Rating"] = rating ? nlohmann::ordered_json(*rating) : nlohmann::ordered_json(nullptr);
        co_await m_client->userData().update(itemId, std::move(body));
        co_return Result<void>{};
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to update rating for item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error updating rating for item: ") + itemId);
        co_return std::unexpected(failureNow(QStringLiteral("Unexpected error updating rating")));
    }
}

QCoro::Task<Result<std::optional<IntroTimestamps>>> MediaRepository::getIntroTimestamps(QString itemId)
{
    auto self = shared_from_this();
    try {
        // Sent through the client's general request call, with the path put together here.
        const auto answer =
            co_await m_client->request(QStringLiteral("/Episode/") + itemId + QStringLiteral("/IntroSkipperSegments"));
        // Guards the dereference of the data below; an answer without a body counts as no
        // segments.
        if (!answer.hasBody())
            co_return std::optional<IntroTimestamps>();
        co_return std::optional<IntroTimestamps>(IntroTimestamps::fromMap(*answer.data));
    } catch (const JellyfinException &error) {
        // Most servers have no intro plugin, or no segments for the item.
        if (error.type() == jellyfin::JellyfinErrorType::notFound)
            co_return std::optional<IntroTimestamps>();
        logFailure(QStringLiteral("Failed to load intro segments of item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        co_return std::unexpected(failureNow(kUnexpected));
    }
}

} // namespace velmo::catalog
