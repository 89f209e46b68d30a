/*
 * Builds a table that pairs one repository call with the answers a fake server gives it and the
 * request lines expected in return. wireCases() returns the table; the helpers before it make the
 * lines that several cases share, and the routes whose answers steer calls that send more than one
 * request. The expected text is in wire form, percent-encoded and with the parameters in the order
 * they are sent. The user id appears in it as a literal "u1", so it has to change together with
 * kUser in the harness.
 */
#pragma once

// Every kind of request the Jellyfin catalogue sends, with the exact request line each must put
// on the wire. The repository tests check the lines; the interface test checks every path,
// method and query parameter of them against the server's published API.

#include "catalog_harness.h"

#include <functional>
#include <vector>

namespace velmo::test {

// An aggregate that wireCases() fills by position, so the order of the fields here is also the
// order of the values in each table entry.
struct WireCase {
    // Points at a string literal, which lives as long as the program, so a case can be copied
    // freely.
    const char *name;
    // Answers for the case (unrouted requests get 404 without a body).
    std::function<void(FakeMediaServer &)> routes;
    // Returns the task instead of running it, so the repository passed in has to outlive that
    // task. The callables in the table capture nothing and depend only on this argument.
    std::function<QCoro::Task<void>(catalog::MediaRepository &)> call;
    // "METHOD path?query" of each request, in order.
    QStringList requests;
};

// Turns a task of some result type into one without a result, so that calls returning different
// things fit WireCase::call. The playback reports do not go through it, because they can be
// returned as they are. The task is taken by value and so lives in the coroutine's own frame until
// it has finished.
template <class T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    // The value is dropped, and with it a failure that is returned as a value: a case whose
    // requests are answered with 404 is still judged by its request lines alone.
    co_await task;
}

// For cases where the expected lines do not depend on an answer. A call that chooses its next
// request from the last reply needs real routes, such as seriesRoutes() or emptyLists().
inline void noRoutes(FakeMediaServer &) {}

// Starts with the parameter name and has no leading "&", so the text put before it must end with
// one. %2C is the encoded comma between the field names.
inline const QString kItemFields = QStringLiteral(
    "fields=Name%2CProductionYear%2CPrimaryImageAspectRatio%2CPremiereDate%2COverview%2CUserData%2CMediaSources"
    "%2CMediaStreams%2CPath%2COriginalTitle");
inline const QString kSeriesId = QStringLiteral("6a7b8c9d0e1f42a3b4c5d6e7f8091a2b");
// The three season ids differ in their last character only (c, d, e), so a mix-up in an expected
// line is easy to overlook.
inline const QString kSeason1 = QStringLiteral("7b8c9d0e1f2a43b4c5d6e7f8091a2b3c");
inline const QString kSeason2 = QStringLiteral("7b8c9d0e1f2a43b4c5d6e7f8091a2b3d");
inline const QString kSeason3 = QStringLiteral("7b8c9d0e1f2a43b4c5d6e7f8091a2b3e");

// The series of the fixtures: seasons 1 to 3 (episodes.json holds season 1).
inline void seriesRoutes(FakeMediaServer &server)
{
    server.routeFixture("GET", QStringLiteral("/Shows/") + kSeriesId + QStringLiteral("/Seasons"),
                        QStringLiteral("series_seasons.json"));
    // One route serves the whole series, so the handler has to tell the seasons apart by the
    // query.
    server.route("GET", QStringLiteral("/Shows/") + kSeriesId + QStringLiteral("/Episodes"),
                 [](const RecordedRequest &request) {
                     // Both parameters are read because a season is asked for in two ways: the
                     // next-episode case sends "season=2" for the season it starts in and
                     // "seasonId=" with an id for the one after it.
                     const auto season = request.queryValue(QStringLiteral("season"));
                     const auto seasonId = request.queryValue(QStringLiteral("seasonId"));
                     if (season == u"1" || seasonId == kSeason1)
                         return FakeResponse::fixture(QStringLiteral("episodes.json"));
                     if (season == u"2" || seasonId == kSeason2)
                         return FakeResponse::fixture(QStringLiteral("season_2_episodes.json"));
                     if (season == u"3" || seasonId == kSeason3)
                         return FakeResponse::fixture(QStringLiteral("season_3_episodes.json"));
                     // Another season gets a valid empty list, not the 404 of an unrouted request,
                     // so the caller sees a season without episodes and not an error.
                     return FakeResponse::json({{"Items", nlohmann::ordered_json::array()}, {"TotalRecordCount", 0}});
                 });
}

// Lists that answer with no items.
inline void emptyLists(FakeMediaServer &server)
{
    // A well-formed answer without items. It differs from noRoutes(), where the same requests
    // would fail with 404.
    const nlohmann::ordered_json empty = {
        {"Items", nlohmann::ordered_json::array()}, {"TotalRecordCount", 0}, {"StartIndex", 0}};
    // With both lists empty, no lookup finds an episode, so a call that tries one source after
    // another goes through all of them.
    server.route("GET", QStringLiteral("/Shows/NextUp"), FakeResponse::json(empty));
    server.route("GET", QStringLiteral("/Items"), FakeResponse::json(empty));
}

// The season goes into parentIndexNumber and the episode number into indexNumber. The arguments
// are both integers, so swapping them compiles: episodeOf(id, 2, 1) is episode 1 of season 2.
inline media::MediaItem episodeOf(const QString &id, qint64 season, qint64 number)
{
    return media::MediaItem{.id = id,
                            .type = QStringLiteral("Episode"),
                            .indexNumber = number,
                            .parentIndexNumber = season,
                            .seriesId = kSeriesId};
}

// The selector is a bare "name=value" such as "season=2" or "seasonId=" followed by an id. The
// text around it already supplies the "&" on both sides, so the selector must not bring its own.
inline QString episodesOf(const QString &selector)
{
    return QStringLiteral("GET /Shows/") + kSeriesId
        + QStringLiteral("/Episodes?enableImages=true&enableUserData=true&userId=u1&") + selector
        + QStringLiteral("&fields=IndexNumber%2COverview%2CRunTimeTicks%2CUserData");
}

// Expected line for the season list of kSeriesId, shared by the plain seasons case and the two
// that cross from one season to another.
inline QString seasonsOf()
{
    return QStringLiteral("GET /Shows/") + kSeriesId
        + QStringLiteral("/Seasons?enableImages=true&enableUserData=true&userId=u1&fields=IndexNumber");
}

// Expected line for counting one item type in the library "lib1". It has limit=0 and turns images
// and user data off, so no items are asked for. The type is appended as it is, without encoding,
// so it has to be a plain name like "Movie".
inline QString countOf(const char *type)
{
    return QStringLiteral("GET /Items?userId=u1&startIndex=0&recursive=true&enableImages=false&enableUserData=false"
                          "&sortOrder=Ascending&limit=0&parentId=lib1&includeItemTypes=")
        + QLatin1String(type);
}

// Makes a new table on each call, so a test may change its copy. The lines hold the method and
// target only: values sent in a body, such as the rating 8.0 or the position 12'345'678, are not
// checked here, and playback information and stream negotiation expect the same line. The search
// for "  la casa " expects the blanks at the ends removed and the inner one sent as "+". For a
// search of blanks the empty list means that no request may be sent at all.
inline std::vector<WireCase> wireCases()
{
    using catalog::ItemsQuery;
    using catalog::MediaRepository;
    using settings::QualityProfile;
    // Ends right after "startIndex=", so each case that uses it must continue with the number, as
    // in "40&recursive=true".
    const QString listHead = QStringLiteral("GET /Items?userId=u1&startIndex=");
    return {
        {"user views",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getUserViews()); },
         {QStringLiteral("GET /UserViews?userId=u1")}},
        {"items of a library",
         noRoutes,
         [](MediaRepository &r) {
             // Sets no limit and expects 100. The order is given in capitals and expected as
             // "Descending", and the comma between the two types arrives as %2C. The exclusion of
             // folders is expected although the query does not mention it.
             return discard(r.getItems(QStringLiteral("lib1"),
                                       ItemsQuery{.includeItemTypes = QStringLiteral("Movie,Series"),
                                                  .sortBy = QStringLiteral("DateCreated"),
                                                  .sortOrder = QStringLiteral("DESCENDING"),
                                                  .startIndex = 40}));
         },
         {listHead
          + QStringLiteral("40&recursive=true&enableImages=true&enableUserData=true&sortOrder=Descending"
                           "&limit=100&parentId=lib1&includeItemTypes=Movie%2CSeries&excludeItemTypes=Folder"
                           "&sortBy=DateCreated&")
          + kItemFields}},
        {"items with a limit and an order that is not descending",
         noRoutes,
         [](MediaRepository &r) {
             // The blank after "descending" is deliberate: the text no longer matches, and the
             // line falls back to Ascending. With sortBy left out, SortName is expected, and
             // startIndex is 0.
             return discard(r.getItems(QStringLiteral("lib1"),
                                       ItemsQuery{.includeItemTypes = QStringLiteral("Episode"),
                                                  .limit = 24,
                                                  .sortOrder = QStringLiteral("descending ")}));
         },
         {listHead
          + QStringLiteral("0&recursive=true&enableImages=true&enableUserData=true&sortOrder=Ascending"
                           "&limit=24&parentId=lib1&includeItemTypes=Episode&excludeItemTypes=Folder"
                           "&sortBy=SortName&")
          + kItemFields}},
        {"one item",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getItem(QStringLiteral("i1"))); },
         {QStringLiteral("GET /Items/i1?userId=u1")}},
        {"latest",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getLatestItems(QStringLiteral("lib1"))); },
         {QStringLiteral("GET /Items/Latest?userId=u1&limit=12&parentId=lib1")}},
        {"resume",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getResumeItems(QStringLiteral("lib1"))); },
         {QStringLiteral("GET /UserItems/Resume?userId=u1&startIndex=0&enableImages=true&enableUserData=true&limit=12"
                         "&parentId=lib1&mediaTypes=Audio%2CVideo")}},
        {"next up",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getNextUpItems(QStringLiteral("lib1"))); },
         {QStringLiteral(
             "GET /Shows/NextUp?enableImages=true&enableUserData=true&enableTotalRecordCount=true"
             "&disableFirstEpisode=false&enableResumable=true&enableRewatching=false&userId=u1&parentId=lib1"
             "&limit=24&fields=PrimaryImageAspectRatio%2CProductionYear%2CUserData%2CSeriesName"
             "%2CParentIndexNumber%2CIndexNumber%2CParentId%2CDateCreated")}},
        {"next up episode",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getNextUpEpisode(kSeriesId)); },
         {QStringLiteral("GET /Shows/NextUp?enableImages=true&enableUserData=true&enableTotalRecordCount=true"
                         "&disableFirstEpisode=false&enableResumable=true&enableRewatching=false&userId=u1&seriesId=")
          + kSeriesId + QStringLiteral("&limit=1")}},
        {"seasons", seriesRoutes, [](MediaRepository &r) { return discard(r.getSeasons(kSeriesId)); }, {seasonsOf()}},
        {"episodes of a season",
         seriesRoutes,
         [](MediaRepository &r) { return discard(r.getEpisodes(kSeriesId, kSeason2)); },
         {episodesOf(QStringLiteral("seasonId=") + kSeason2)}},
        {"next episode across a season",
         seriesRoutes,
         [](MediaRepository &r) {
             // Starts from episode 2 of season 2. Three requests are expected in this order: the
             // episodes of season 2 by number, the list of seasons, then season 3 by its id. The
             // id given here has to match the episode in the season 2 fixture for the search to
             // find its place.
             return discard(r.getNextEpisode(episodeOf(QStringLiteral("8c9d0e1f2a3b4c5d6e7f8091a2b3c202"), 2, 2)));
         },
         {episodesOf(QStringLiteral("season=2")), seasonsOf(), episodesOf(QStringLiteral("seasonId=") + kSeason3)}},
        {"previous episode across a season",
         seriesRoutes,
         [](MediaRepository &r) {
             // Starts from the first episode of season 2, so there is nothing earlier in that
             // season to ask for. The expected lines go straight to the list of seasons and then
             // to season 1, one request fewer than in the forward direction.
             return discard(r.getPreviousEpisode(episodeOf(QStringLiteral("8c9d0e1f2a3b4c5d6e7f8091a2b3c201"), 2, 1)));
         },
         {seasonsOf(), episodesOf(QStringLiteral("seasonId=") + kSeason1)}},
        {"what a series plays",
         emptyLists,
         [](MediaRepository &r) {
             // Only the id and the type are set, since the episode is to be found by requests. The
             // empty lists take the call through three steps: next up, then the first unplayed
             // episode, then the first episode by SortName. An item in an earlier answer could end
             // the search before the later lines are sent.
             return discard(r.getPlayableItem(media::MediaItem{.id = kSeriesId, .type = QStringLiteral("Series")}));
         },
         {QStringLiteral("GET /Shows/NextUp?enableImages=true&enableUserData=true&enableTotalRecordCount=true"
                         "&disableFirstEpisode=false&enableResumable=true&enableRewatching=false&userId=u1&seriesId=")
              + kSeriesId + QStringLiteral("&limit=1"),
          listHead
              + QStringLiteral("0&recursive=true&enableImages=true&enableUserData=true&sortOrder=Ascending&limit=1"
                               "&parentId=")
              + kSeriesId
              + QStringLiteral(
                  "&includeItemTypes=Episode&filters=IsUnplayed&fields=UserData%2COverview%2CRunTimeTicks"),
          listHead
              + QStringLiteral("0&recursive=true&enableImages=true&enableUserData=true&sortOrder=Ascending&limit=1"
                               "&parentId=")
              + kSeriesId
              + QStringLiteral("&includeItemTypes=Episode&sortBy=SortName&fields=UserData%2COverview%2CRunTimeTicks")}},
        {"search",
         noRoutes,
         [](MediaRepository &r) { return discard(r.searchItems(QStringLiteral("  la casa "), 50)); },
         {listHead
          + QStringLiteral("50&recursive=true&enableImages=true&enableUserData=true&sortOrder=Ascending"
                           "&limit=50&includeItemTypes=Movie%2CSeries%2CEpisode%2CVideo&sortBy=SortName"
                           "&searchTerm=la+casa&")
          + kItemFields}},
        {"search of blanks sends nothing",
         noRoutes,
         [](MediaRepository &r) { return discard(r.searchItems(QStringLiteral(" \t "), 0)); },
         {}},
        {"genres",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getGenres(QStringLiteral("lib1"))); },
         {QStringLiteral("GET /Genres?startIndex=0&userId=u1&parentId=lib1&fields=PrimaryImageAspectRatio%2CItemCounts"
                         "&sortBy=SortName")}},
        {"counts of a mixed library",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getLibraryCounts(QStringLiteral("lib1"), std::nullopt)); },
         {countOf("Movie"), countOf("Series"), countOf("Episode")}},
        {"counts of a shows library",
         noRoutes,
         [](MediaRepository &r) {
             // Written with capitals on purpose: "TVShows" still has to narrow the counts to
             // series and episodes. Without a collection type, as in the case before, movies are
             // counted as well.
             return discard(r.getLibraryCounts(QStringLiteral("lib1"), QStringLiteral("TVShows")));
         },
         {countOf("Series"), countOf("Episode")}},
        {"counts of a movies library",
         noRoutes,
         [](MediaRepository &r) {
             // A movies library needs a single count, so a request for series or episodes here
             // would make the list of lines too long.
             return discard(r.getLibraryCounts(QStringLiteral("lib1"), QStringLiteral("movies")));
         },
         {countOf("Movie")}},
        {"favourite",
         noRoutes,
         [](MediaRepository &r) { return discard(r.toggleFavorite(QStringLiteral("i1"), true)); },
         {QStringLiteral("POST /UserFavoriteItems/i1?userId=u1")}},
        {"not favourite",
         noRoutes,
         [](MediaRepository &r) { return discard(r.toggleFavorite(QStringLiteral("i1"), false)); },
         {QStringLiteral("DELETE /UserFavoriteItems/i1?userId=u1")}},
        {"played",
         noRoutes,
         [](MediaRepository &r) { return discard(r.togglePlayed(QStringLiteral("i1"), true)); },
         {QStringLiteral("POST /UserPlayedItems/i1?userId=u1")}},
        {"unplayed",
         noRoutes,
         [](MediaRepository &r) { return discard(r.togglePlayed(QStringLiteral("i1"), false)); },
         {QStringLiteral("DELETE /UserPlayedItems/i1?userId=u1")}},
        {"rating",
         noRoutes,
         [](MediaRepository &r) { return discard(r.updateItemRating(QStringLiteral("i1"), 8.0)); },
         {QStringLiteral("POST /UserItems/i1/UserData?userId=u1")}},
        {"intro segments",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getIntroTimestamps(QStringLiteral("e1"))); },
         {QStringLiteral("GET /Episode/e1/IntroSkipperSegments")}},
        {"playback information",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getPlaybackInfo(QStringLiteral("i1"))); },
         {QStringLiteral("POST /Items/i1/PlaybackInfo")}},
        {"stream address negotiation",
         noRoutes,
         [](MediaRepository &r) { return discard(r.getStreamUrl(QStringLiteral("i1"), QualityProfile::low, 2)); },
         {QStringLiteral("POST /Items/i1/PlaybackInfo")}},
        {"playback start",
         noRoutes,
         [](MediaRepository &r) { return r.reportPlaybackStart(QStringLiteral("i1")); },
         {QStringLiteral("POST /Sessions/Playing")}},
        {"playback progress",
         noRoutes,
         [](MediaRepository &r) { return r.reportPlaybackProgress(QStringLiteral("i1"), 12'345'678, true); },
         {QStringLiteral("POST /Sessions/Playing/Progress")}},
        {"playback stopped",
         noRoutes,
         [](MediaRepository &r) { return r.reportPlaybackStopped(QStringLiteral("i1"), 9'999); },
         {QStringLiteral("POST /Sessions/Playing/Stopped")}},
    };
}

} // namespace velmo::test
