/*
 * Checks library rows, pages, counts and the catalogue cache by comparing what the providers
 * return with what they asked of a fake server. Tests that need the server build a LibraryFixture,
 * register routes, stored settings and download records, and call startOnline before reading a
 * provider, because reading is what sends the requests. Helpers reduce items, requests and cache
 * entries to strings or maps, so a failed comparison shows ids rather than objects. Tests with a
 * `_data` twin run once for each row of its table.
 */
#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/library/library_paging.h"
#include "app/core/library/search_providers.h"
#include "app/core/library/series_providers.h"
#include "library_fixture.h"
#include "platform/logging/logger.h"

#include <QDir>
#include <QFile>

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;
using library::LatestItemsKey;
using library::LibraryItemsKey;
using media::MediaItem;

namespace {

// Keeps the order of the items, so a comparison checks sorting as well as membership.
QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList ids;
    for (const auto &item : items)
        ids.append(item.id);
    return ids;
}

// Answers a per-library row from `rows` by the request's parentId; 500 for a parent named "bad".
FakeHandler rowsByParent(QHash<QString, QList<Json>> rows)
{
    // The table is captured by value because the handler runs after this function has returned.
    return [rows](const RecordedRequest &request) {
        const auto parent = request.queryValue(QStringLiteral("parentId")).value_or(QString());
        if (parent == u"bad")
            return FakeResponse::json({{"Message", "broken"}}, 500);
        // A parent missing from the table gets an empty page, since QHash::value falls back to an
        // empty list. Tests can therefore list just the libraries that have items.
        return pageOf(rows.value(parent));
    };
}

// Tells which libraries were asked and how often: repeats are kept, so a library asked twice
// appears twice. The result is sorted because the tests don't depend on the order in which the
// libraries are asked. A request without parentId counts as "-".
QStringList parentsAsked(const LibraryFixture &f, const QString &path)
{
    QStringList parents;
    for (const auto &request : f.server.requests("GET", path))
        parents.append(request.queryValue(QStringLiteral("parentId")).value_or(QStringLiteral("-")));
    parents.sort();
    return parents;
}

// Every entry of the catalogue cache as the store holds it.
QMap<QString, QString> cacheEntries(const LibraryFixture &f)
{
    QMap<QString, QString> entries;
    for (const auto &key : f.store->keys()) {
        // Other keys in the store may change for reasons unrelated to the cache, so they stay out
        // of the comparison.
        if (key.startsWith(QStringLiteral("offline_catalog_v1_")))
            entries.insert(key, QString::fromStdString(f.store->getJson(key)->dump()));
    }
    return entries;
}

// Passing `{}` leaves a field unset, while QString() sets it to an empty string. The grouping
// table below depends on that difference.
MediaItem item(const QString &id, std::optional<QString> seriesId, std::optional<QString> seriesName,
               std::optional<QString> lastPlayed)
{
    MediaItem out{id};
    out.seriesId = std::move(seriesId);
    out.seriesName = std::move(seriesName);
    // Without a date the item gets no user data at all, not user data with an empty date.
    if (lastPlayed) {
        media::UserData data;
        data.lastPlayedDate = DateTime::parseIso8601(*lastPlayed);
        out.userData = data;
    }
    return out;
}

// Every logged message while it lives.
class LogCapture {
public:
    // The logger and this object share one output, so messages can be read here while the logger
    // is still writing to it.
    LogCapture() : m_output(std::make_shared<Output>()) { logger().addOutput(m_output); }
    // Removal takes the same pointer that was added, which is why it is kept as a member.
    ~LogCapture() { logger().removeOutput(m_output); }
    QString all() const { return m_output->lines.join(u'\n'); }

private:
    struct Output : LogOutput {
        QStringList lines;
        void write(const LogRecord &record) override { lines.append(record.message); }
    };
    std::shared_ptr<Output> m_output;
};

} // namespace

class TestLibraryProviders : public QObject {
    Q_OBJECT

private slots:
    // A 500 for "bad" must cost the row that library's items and nothing else. The expected order
    // is c1 (2 March) before a1 (1 March), so the row is merged by date and not by the order of
    // the libraries.
    void oneFailingLibraryLeavesTheOthersInTheHomeRow()
    {
        LibraryFixture f;
        f.routeLibraries(
            {libraryJson(QStringLiteral("a")), libraryJson(QStringLiteral("bad")), libraryJson(QStringLiteral("c"))});
        f.server.route(
            "GET", QStringLiteral("/UserItems/Resume"),
            rowsByParent(
                {{QStringLiteral("a"), {movieJson(QStringLiteral("a1"), QStringLiteral("2024-03-01T10:00:00Z"))}},
                 {QStringLiteral("c"), {movieJson(QStringLiteral("c1"), QStringLiteral("2024-03-02T10:00:00Z"))}}}));
        f.startOnline();
        QCOMPARE(idsOf(f.value(library::resumeItemsProvider)),
                 (QStringList{QStringLiteral("c1"), QStringLiteral("a1")}));
        // "bad" appears once, which shows it really was asked and that its failure didn't trigger
        // a second request.
        QCOMPARE(parentsAsked(f, QStringLiteral("/UserItems/Resume")),
                 (QStringList{QStringLiteral("a"), QStringLiteral("bad"), QStringLiteral("c")}));
    }

    // e1 and e2 share the series "s". The one played on 5 March stands for both and moves ahead of
    // m1 (3 March), while m2 has no date and goes last.
    void twoEpisodesOfOneSeriesGiveOneResumeCard()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("shows"), QStringLiteral("tvshows"))});
        f.server.route(
            "GET", QStringLiteral("/UserItems/Resume"),
            pageOf({episodeJson(QStringLiteral("e1"), QStringLiteral("s"), QStringLiteral("2024-03-01T10:00:00Z")),
                    movieJson(QStringLiteral("m1"), QStringLiteral("2024-03-03T10:00:00Z")),
                    episodeJson(QStringLiteral("e2"), QStringLiteral("s"), QStringLiteral("2024-03-05T10:00:00Z")),
                    movieJson(QStringLiteral("m2"))}));
        f.startOnline();
        QCOMPARE(idsOf(f.value(library::resumeItemsProvider)),
                 (QStringList{QStringLiteral("e2"), QStringLiteral("m1"), QStringLiteral("m2")}));
        // The library's own row groups the same way but has no limit.
        QCOMPARE(idsOf(f.value(library::libraryResumeItemsProvider(QStringLiteral("shows")))),
                 (QStringList{QStringLiteral("e2"), QStringLiteral("m1"), QStringLiteral("m2")}));
    }

    void resumeItemsKeepTheLastPlayedOfEachSeries_data()
    {
        QTest::addColumn<QList<MediaItem>>("items");
        QTest::addColumn<QStringList>("kept");
        // Pads the day to two digits to keep the text valid ISO 8601: day(9) gives
        // 2024-05-09T08:00:00Z.
        const auto day = [](int d) {
            return std::optional<QString>(QStringLiteral("2024-05-%1T08:00:00Z").arg(d, 2, 10, QLatin1Char('0')));
        };
        // The older episode comes first in the input, so code that simply kept the first of a
        // group would fail here.
        QTest::newRow("grouped by series id, newest kept")
            << QList<MediaItem>{item(QStringLiteral("old"), QStringLiteral("s"), {}, day(1)),
                                item(QStringLiteral("new"), QStringLiteral("s"), {}, day(9))}
            << QStringList{QStringLiteral("new")};
        // With the series id unset, grouping falls back to the name, and b (day 3) wins over a
        // (day 2).
        QTest::newRow("without series id, by series name")
            << QList<MediaItem>{item(QStringLiteral("a"), {}, QStringLiteral("Show"), day(2)),
                                item(QStringLiteral("b"), {}, QStringLiteral("Show"), day(3))}
            << QStringList{QStringLiteral("b")};
        // Here the id is set but empty. That neither forms a group nor falls back to the shared
        // name, so both items stay, newest first.
        QTest::newRow("an empty series id is never grouped")
            << QList<MediaItem>{item(QStringLiteral("a"), QString(), QStringLiteral("Show"), day(2)),
                                item(QStringLiteral("b"), QString(), QStringLiteral("Show"), day(3))}
            << QStringList{QStringLiteral("b"), QStringLiteral("a")};
        // The undated item leads the input, so its last place in the result comes from sorting.
        QTest::newRow("movies are all kept, undated last")
            << QList<MediaItem>{item(QStringLiteral("undated"), {}, {}, {}), item(QStringLiteral("m1"), {}, {}, day(1)),
                                item(QStringLiteral("m2"), {}, {}, day(4))}
            << QStringList{QStringLiteral("m2"), QStringLiteral("m1"), QStringLiteral("undated")};
    }
    // Calls the grouping function directly, without server or fixture, as it needs nothing but the
    // list.
    void resumeItemsKeepTheLastPlayedOfEachSeries()
    {
        QFETCH(QList<MediaItem>, items);
        QFETCH(QStringList, kept);
        QCOMPARE(idsOf(library::deduplicateResumeItems(items)), kept);
    }

    void homeRowsSortAndCut()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("a")), libraryJson(QStringLiteral("b"))});
        QList<Json> many;
        // r0 is dated 1 January and r12 13 January, so the server lists them oldest first, the
        // reverse of what the row must show.
        for (int i = 0; i < 13; ++i)
            many.append(movieJson(QStringLiteral("r%1").arg(i),
                                  QStringLiteral("2024-01-%1T00:00:00Z").arg(i + 1, 2, 10, QLatin1Char('0'))));
        f.server.route("GET", QStringLiteral("/UserItems/Resume"), rowsByParent({{QStringLiteral("a"), many}}));
        // This item was never played but was added on 10 February. That is later than the 1
        // February on which "played" was last played, so it must come first.
        Json created = movieJson(QStringLiteral("created"));
        created["DateCreated"] = "2024-02-10T00:00:00Z";
        f.server.route("GET", QStringLiteral("/Shows/NextUp"),
                       rowsByParent({{QStringLiteral("a"),
                                      {movieJson(QStringLiteral("never")),
                                       movieJson(QStringLiteral("played"), QStringLiteral("2024-02-01T00:00:00Z"))}},
                                     {QStringLiteral("b"), {created}}}));
        f.startOnline();
        // 13 resumable items of one library: 12 on the home screen, all 13 on the library's page.
        const auto home = f.value(library::resumeItemsProvider);
        // Of the 13 items the oldest, r0, is the one that falls out.
        QCOMPARE(home.size(), 12);
        // Finding r12 in front proves that sorting comes before the cut. Cutting the server's
        // order to 12 first would have dropped it.
        QCOMPARE(home.first().id, QStringLiteral("r12"));
        QCOMPARE(f.value(library::libraryResumeItemsProvider(QStringLiteral("a"))).size(), 13);
        // Next up: by last played, else by date added; neither goes last.
        QCOMPARE(idsOf(f.value(library::nextUpItemsProvider)),
                 (QStringList{QStringLiteral("created"), QStringLiteral("played"), QStringLiteral("never")}));
    }

    void aHiddenLibraryGetsNoRowRequests()
    {
        LibraryFixture f;
        // The hidden ids are stored before startOnline, so they are already there when the first
        // row decides which libraries to ask.
        QVERIFY(awaitTask(f.store->setStringList(catalog::keys::hiddenLibraryIds, {QStringLiteral("hidden")})));
        f.routeLibraries({libraryJson(QStringLiteral("shown")), libraryJson(QStringLiteral("hidden"))});
        f.server.route("GET", QStringLiteral("/UserItems/Resume"), pageOf({}));
        f.server.route("GET", QStringLiteral("/Shows/NextUp"), pageOf({}));
        // This route answers with a bare array, whereas the two above answer with a page.
        f.server.route("GET", QStringLiteral("/Items/Latest"), FakeResponse::json(Json::array()));
        f.startOnline();
        // The values of these three reads don't matter. Each one makes its row send requests,
        // which are counted below.
        f.value(library::resumeItemsProvider);
        f.value(library::nextUpItemsProvider);
        // A key without a library id stands for the home screen's row, which asks each shown
        // library in turn.
        f.value(library::latestItemsProvider(LatestItemsKey{}));
        const QStringList shown{QStringLiteral("shown")};
        QCOMPARE(parentsAsked(f, QStringLiteral("/UserItems/Resume")), shown);
        QCOMPARE(parentsAsked(f, QStringLiteral("/Shows/NextUp")), shown);
        QCOMPARE(parentsAsked(f, QStringLiteral("/Items/Latest")), shown);

        // Hiding filters the list for display, not what the server is asked: the unfiltered
        // provider still holds both libraries.
        QCOMPARE(idsOf(f.value(library::userViewsProvider)), shown);
        QCOMPARE(idsOf(f.value(library::allUserViewsProvider)),
                 (QStringList{QStringLiteral("shown"), QStringLiteral("hidden")}));
        QCOMPARE(idsOf(f.value(library::displayedLibrariesProvider)), shown);
        // The switch starts off. Turning it on must recompute the displayed list without another
        // change to the stored ids.
        f.c().read(library::showHiddenLibrariesProvider.notifier())->toggle();
        QCOMPARE(idsOf(f.value(library::displayedLibrariesProvider)),
                 (QStringList{QStringLiteral("shown"), QStringLiteral("hidden")}));
    }

    // With no library to ask, the rows must finish empty instead of waiting or asking without a
    // parentId.
    void withoutLibrariesTheRowsAreEmptyAndAskNothing()
    {
        LibraryFixture f;
        f.routeLibraries({});
        f.startOnline();
        QVERIFY(f.value(library::resumeItemsProvider).isEmpty());
        QVERIFY(f.value(library::nextUpItemsProvider).isEmpty());
        QVERIFY(f.value(library::latestItemsProvider(LatestItemsKey{})).isEmpty());
        // Comparing the total with the /UserViews count proves that nothing else was sent, without
        // fixing how often the libraries themselves are asked for.
        QCOMPARE(f.server.requestCount(), f.count(QStringLiteral("/UserViews")));
    }

    // A listed library takes its collection type from the list, without waiting for its item
    // (held here for ever); a folder that is no library asks for its item.
    void aLibraryPageAsksForTheTypesOfItsCollection_data()
    {
        QTest::addColumn<QString>("collectionType"); // "-": the library has none
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("types");
        QTest::newRow("movies") << "movies" << true << "Movie";
        QTest::newRow("tvshows in any case") << "TvShows" << true << "Series";
        QTest::newRow("boxsets") << "boxsets" << true << "Movie,Series";
        QTest::newRow("no collection type") << "-" << true << "Movie,Series";
        QTest::newRow("folder of tvshows") << "tvshows" << false << "Series";
        QTest::newRow("folder without collection type") << "-" << false << "Movie,Series";
    }
    // Sends one page request per row of the table and compares its query text. The collection type
    // decides includeItemTypes, ignoring case, and both types are asked for when it is a box set
    // or missing.
    void aLibraryPageAsksForTheTypesOfItsCollection()
    {
        QFETCH(QString, collectionType);
        QFETCH(bool, listed);
        QFETCH(QString, types);
        LibraryFixture f;
        Json lib = libraryJson(QStringLiteral("lib"), collectionType);
        // Removing the key makes the field absent, which is a different case from a collection
        // type the code doesn't know.
        if (collectionType == u"-")
            lib.erase("CollectionType");
        // For the folder rows the list holds just "other", so "lib" can't be found there and its
        // type must come from its own item.
        f.routeLibraries(listed ? QList<Json>{lib} : QList<Json>{libraryJson(QStringLiteral("other"))});
        // For a listed library this route never answers. If the page waited for the item, the read
        // below could not deliver m1.
        f.server.route("GET", QStringLiteral("/Items/lib"), listed ? FakeResponse::stall() : FakeResponse::json(lib));
        f.server.route("GET", QStringLiteral("/Items"), pageOf({movieJson(QStringLiteral("m1"))}));
        f.startOnline();
        QCOMPARE(idsOf(f.value(library::libraryItemsProvider(LibraryItemsKey{QStringLiteral("lib"), std::nullopt, 0}))),
                 QStringList{QStringLiteral("m1")});
        // The expected text below follows the order of these keys, so both must be changed
        // together.
        const QStringList keys{QStringLiteral("parentId"), QStringLiteral("includeItemTypes"),
                               QStringLiteral("limit"),    QStringLiteral("startIndex"),
                               QStringLiteral("sortBy"),   QStringLiteral("sortOrder")};
        QCOMPARE(f.queries(QStringLiteral("/Items"), keys),
                 QStringList{QStringLiteral("parentId=lib&includeItemTypes=") + types
                             + QStringLiteral("&limit=100&startIndex=0&sortBy=SortName&sortOrder=Ascending")});
        // A listed library must not send the item request at all, not even one whose answer is
        // ignored.
        QCOMPARE(f.count(QStringLiteral("/Items/lib")), listed ? 0 : 1);
    }

    // A page shows while the catalogue cache stores it; a write that fails is logged and the
    // page stays.
    void aPageDoesNotWaitForTheCatalogueCache()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("lib"))});
        f.server.route("GET", QStringLiteral("/Items"),
                       pageOf({movieJson(QStringLiteral("m1")), movieJson(QStringLiteral("m2"))}));
        f.startOnline();
        const auto cache = f.value(library::catalogCacheProvider);
        const auto page = library::libraryItemsProvider(LibraryItemsKey{QStringLiteral("lib"), std::nullopt, 0});
        // Falls back to an empty object, so polling before the first write gives false instead of
        // throwing.
        const auto cached = [&cache] { return awaitTask(cache->read()).value("items", Json::object()); };
        // Writes are paused before the page is first watched, so the store can't finish the page's
        // write. The page turning to data below therefore proves that it didn't wait.
        f.store->pauseWrites();
        f.watch(page);
        QTRY_VERIFY(f.c().read(page).isData());
        QCOMPARE(idsOf(*f.c().read(page).value()), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
        f.store->resumeWrites();
        // m2 reaches the cache some time after writes resume, hence the polling.
        QTRY_VERIFY(cached().contains("m2"));

        // Capturing starts here, so a message from the first half of the test can't satisfy the
        // wait below.
        LogCapture logs;
        f.store->setFailAllWrites(true);
        // Invalidating loads the page again, which triggers another write, this time one that
        // fails.
        f.c().invalidate(page);
        QTRY_VERIFY(logs.all().contains(QStringLiteral("Could not remember what was read")));
        // Checked without waiting, once the failure has been logged: the failed write must neither
        // turn the page into an error nor empty it.
        QVERIFY(f.c().read(page).isData());
        QCOMPARE(f.c().read(page).value()->size(), 2);
        f.store->setFailAllWrites(false);
    }

    // The user's libraries are asked for once per load, however many lists show them; a reload
    // asks once more.
    void theLibrariesAreAskedForOncePerLoad()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("a")), libraryJson(QStringLiteral("b"))});
        f.server.route("GET", QStringLiteral("/UserItems/Resume"), pageOf({}));
        f.startOnline();
        // Each list watched as the screens do, and settled with both libraries.
        const auto settled = [&f](const state::FutureProvider<QList<MediaItem>> &cell) {
            f.watch(cell);
            const auto value = f.c().read(cell);
            return value.isData() && value.value()->size() == 2;
        };
        // `&&` stops at the first list that isn't settled, so later lists are watched once the
        // earlier ones are ready. QTRY_VERIFY repeats the call until all four pass.
        const auto listsSettled = [&] {
            return settled(library::userViewsProvider) && settled(library::displayedLibrariesProvider)
                && settled(library::allUserViewsProvider) && settled(library::screensLibrariesProvider);
        };
        QTRY_VERIFY(listsSettled());
        // The resume row needs the libraries too, so it is read before counting to show that it
        // shares the same request.
        QVERIFY(f.value(library::resumeItemsProvider).isEmpty());
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 1);

        f.c().invalidate(library::allUserViewsProvider);
        // The fixture reports offline while the libraries load again. Waiting for that to end
        // keeps the check of the lists from running before the reload is through.
        QVERIFY(f.offline());
        QTRY_VERIFY(!f.offline());
        QTRY_VERIFY(listsSettled());
        QVERIFY(f.value(library::resumeItemsProvider).isEmpty());
        // The count runs over the whole test: one request from the first load and one from the
        // reload.
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 2);
    }

    // The expected types are in alphabetical order because the test sorts what was asked. Music
    // has nothing to count, so it expects neither a request nor a result.
    void libraryCountsAreAskedOnlyForCountedCollections_data()
    {
        QTest::addColumn<QString>("collectionType"); // "-": none
        QTest::addColumn<QStringList>("typesAsked");
        QTest::addColumn<bool>("hasCounts");
        QTest::newRow("music") << "music" << QStringList{} << false;
        QTest::newRow("tvshows") << "TVSHOWS" << QStringList{QStringLiteral("Episode"), QStringLiteral("Series")}
                                 << true;
        QTest::newRow("no collection type")
            << "-" << QStringList{QStringLiteral("Episode"), QStringLiteral("Movie"), QStringLiteral("Series")} << true;
    }
    void libraryCountsAreAskedOnlyForCountedCollections()
    {
        QFETCH(QString, collectionType);
        QFETCH(QStringList, typesAsked);
        QFETCH(bool, hasCounts);
        LibraryFixture f;
        f.routeLibraries({});
        // The page has no items but reports a total of 7, so a count can't depend on items being
        // returned.
        f.server.route("GET", QStringLiteral("/Items"), pageOf({}, 7));
        f.startOnline();
        MediaItem lib{QStringLiteral("lib")};
        if (collectionType != u"-")
            lib.collectionType = collectionType;
        const auto counts = f.value(library::libraryCountsProvider(lib));
        QCOMPARE(counts.has_value(), hasCounts);
        QStringList asked;
        // Each type is counted by its own request, so a library without a collection type gives
        // three entries here, not one joined list.
        for (const auto &request : f.server.requests("GET", QStringLiteral("/Items")))
            asked.append(request.queryValue(QStringLiteral("includeItemTypes")).value_or(QString()));
        asked.sort();
        QCOMPARE(asked, typesAsked);
    }

    // Fills the cache online, takes a snapshot, goes offline and reads many providers, then
    // compares. Offline answers cover downloads alone, so storing them would overwrite fuller
    // knowledge from the server.
    void browsingOfflineLeavesTheCacheAsItWas()
    {
        LibraryFixture f;
        // m1 is downloaded, so the offline catalogue has something to show.
        const QString folder = f.dirs.root() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        media::DownloadItem record;
        record.mediaItemId = QStringLiteral("m1");
        record.id = media::downloadId(f.source.id, record.mediaItemId, settings::QualityProfile::direct);
        record.title = QStringLiteral("Movie m1");
        record.status = media::DownloadStatus::completed;
        record.localFilePath = folder + QStringLiteral("/m1.mp4");
        record.mediaItemJson = movieJson(QStringLiteral("m1"));
        // The record points to a real, if empty, file on disk, so the completed download has its
        // file.
        QFile video(*record.localFilePath);
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.close();
        f.records = {record};
        const Json lib = libraryJson(QStringLiteral("lib"));
        f.routeLibraries({lib});
        f.server.route("GET", QStringLiteral("/Items/lib"), FakeResponse::json(lib));
        f.server.route("GET", QStringLiteral("/Items/m1"), FakeResponse::json(movieJson(QStringLiteral("m1"))));
        f.server.route("GET", QStringLiteral("/Items"),
                       pageOf({movieJson(QStringLiteral("m1")), movieJson(QStringLiteral("m2"))}));
        f.startOnline();
        // Online: the page and the item go into the cache.
        f.value(library::libraryItemsProvider(LibraryItemsKey{QStringLiteral("lib"), std::nullopt, 0}));
        f.value(library::itemDetailProvider(QStringLiteral("m1")));
        const auto cache = f.value(library::catalogCacheProvider);
        // Makes sure the online page has been stored before the snapshot. m2 matters most: it
        // isn't downloaded, so an offline answer written back could lose it.
        QVERIFY(awaitTask(cache->read()).at("items").contains("m2"));
        const auto before = cacheEntries(f);

        f.monitor->setConnections({ConnectionKind::None});
        QVERIFY(f.offline());
        // Drops what was watched while online, so the reads below start from the offline state.
        f.watching.clear();
        f.watch(library::catalogOfflineProvider);
        // These reads only have to finish. Their results are ignored, because what counts is
        // whether any of them writes to the cache.
        f.settle(library::libraryItemsProvider(LibraryItemsKey{QStringLiteral("lib"), std::nullopt, 0}));
        f.settle(library::itemDetailProvider(QStringLiteral("m1")));
        f.settle(library::itemDetailProvider(QStringLiteral("m2")));
        f.settle(library::libraryResumeItemsProvider(QStringLiteral("lib")));
        f.settle(library::latestItemsProvider(LatestItemsKey{QStringLiteral("lib")}));
        f.settle(library::userViewsProvider);
        f.settle(library::seasonEpisodesProvider(QStringLiteral("m1")));
        // One hit, not two: the cache also knows m2, but m1 is the only item with a download.
        QCOMPARE(f.value(library::searchPaginationProvider(QStringLiteral("Movie"))).items.size(), 1);
        QCOMPARE(f.value(library::itemDetailProvider(QStringLiteral("m1"))).id, QStringLiteral("m1"));
        awaitTask(cache->read()); // every change asked for before it has been stored
        QCOMPARE(cacheEntries(f), before);
    }

    // Three downloads cover the cases: "fresh" names lib1 as its parent and isn't cached, "bare"
    // has no item data, and "known" names lib1 but is already placed in lib2.
    void theLibrariesBackfillTheCacheWithUnplacedDownloads()
    {
        LibraryFixture f;
        const QString folder = f.dirs.root() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        const auto recordOf = [&](const QString &id, std::optional<Json> json) {
            media::DownloadItem record;
            record.mediaItemId = id;
            record.id = media::downloadId(f.source.id, id, settings::QualityProfile::direct);
            record.title = id;
            record.status = media::DownloadStatus::completed;
            record.localFilePath = folder + u'/' + id + QStringLiteral(".mp4");
            record.mediaItemJson = json;
            QFile file(*record.localFilePath);
            if (file.open(QIODevice::WriteOnly))
                file.write("v");
            return record;
        };
        Json fresh = movieJson(QStringLiteral("fresh"));
        fresh["ParentId"] = "lib1";
        Json known = movieJson(QStringLiteral("known"));
        known["ParentId"] = "lib1";
        f.records = {recordOf(QStringLiteral("fresh"), fresh), recordOf(QStringLiteral("bare"), std::nullopt),
                     recordOf(QStringLiteral("known"), known)};
        // The cache already places "known" in another library.
        auto earlier = std::make_shared<catalog::CatalogCacheRepository>(f.store, f.source.id, f.source.userId);
        QVERIFY(awaitTask(earlier->remember({MediaItem{QStringLiteral("known")}}, {QStringLiteral("lib2"), false})));
        f.routeLibraries({libraryJson(QStringLiteral("lib1")), libraryJson(QStringLiteral("lib2"))});
        f.startOnline();
        // Loading the libraries is what starts the backfill.
        f.value(library::allUserViewsProvider);

        const auto cache = f.value(library::catalogCacheProvider);
        // Gives an empty string for an item without a library, so the check below can poll until
        // the placement appears.
        const auto libraryOf = [&cache](const char *id) -> QString {
            const auto libraries = awaitTask(cache->read()).value("libraries", Json::object());
            return libraries.contains(id) ? QString::fromStdString(libraries.at(id).get<std::string>()) : QString();
        };
        // Polled because the backfill may still be running when the list of libraries is
        // delivered.
        QTRY_COMPARE(libraryOf("fresh"), QStringLiteral("lib1"));
        // Checked after "fresh" has been placed, so that the backfill has had its turn: an
        // existing placement wins over the parent named in the download.
        QCOMPARE(libraryOf("known"), QStringLiteral("lib2"));
        // Without item data there is nothing to store, so this download is skipped.
        QVERIFY(!awaitTask(cache->read()).at("items").contains("bare"));
    }

    void libraryCountTextFollowsTheCollectionType()
    {
        // The texts come from a temporary file, so the test doesn't depend on the wording of the
        // application's translations.
        QTemporaryDir folder;
        QFile file(folder.path() + QStringLiteral("/en.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"library_element_count": {"one": "{n} element", "other": "{n} elements"},
                       "library_episode_count": {"one": "{n} episode", "other": "{n} episodes"},
                       "library_movie_count": {"one": "{n} movie", "other": "{n} movies"},
                       "library_series_count": {"one": "{n} series", "other": "{n} series"}})");
        file.close();
        const auto translator = l10n::Translator::load(folder.path(), QStringLiteral("en"));
        QVERIFY(translator);
        // In order: 1 movie, 3 series and 12 episodes. The 1 selects the "one" form, the others
        // select "other".
        const media::LibraryCounts counts{1, 3, 12};
        // A library of a single kind uses the neutral "element" text, and "Movies" with a capital
        // still matches.
        QCOMPARE(library::libraryCountText(*translator, counts, QStringLiteral("Movies")), QStringLiteral("1 element"));
        QCOMPARE(library::libraryCountText(*translator, counts, QStringLiteral("tvshows")),
                 QStringLiteral("3 series, 12 episodes"));
        // Without a collection type all three counts are named, joined by commas.
        QCOMPARE(library::libraryCountText(*translator, counts, std::nullopt),
                 QStringLiteral("1 movie, 3 series, 12 episodes"));
    }
};

// Runs with a QCoreApplication, which gives timers and events a loop without needing a display.
QTEST_GUILESS_MAIN(TestLibraryProviders)
#include "test_library_providers.moc"
