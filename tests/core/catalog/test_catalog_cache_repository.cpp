/*
 * Runs a catalog cache repository against an in-memory or SQLite preference store and a fake media
 * server, and checks both what it stores and what it requests. Remembered items go to one store
 * entry each, under the cache key plus "/items/" and the id, while the views stay in the head
 * stored under the key itself; a read joins the two into one JSON object. The download tests first
 * route the server's answers, then remember the views, because the walk up an item's parents ends
 * at a remembered view. Time-outs move only when a test advances the fake clock.
 */
#include "catalog_harness.h"

#include "app/core/catalog/catalog_cache_repository.h"
#include "app/core/downloads/download_record_store.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/sqlite_preference_store.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using namespace velmo::test;
using catalog::CatalogCacheEnvironment;
using catalog::CatalogCacheRepository;
using catalog::RememberOptions;
using Json = nlohmann::ordered_json;

namespace {

using Store = storage::InMemoryPreferenceStore;

const QString kSource = QStringLiteral("u1@http://127.0.0.1");
// These ids must agree with those inside the item_*.json fixtures: the walk follows each fixture's
// ParentId to a route built from these constants, and kShows has to be the parent the series
// fixture names.
const QString kEpisode = QStringLiteral("8c9d0e1f2a3b4c5d6e7f8091a2b3c402");
const QString kSeason = QStringLiteral("7b8c9d0e1f2a43b4c5d6e7f8091a2b3c");
const QString kSeries = QStringLiteral("6a7b8c9d0e1f42a3b4c5d6e7f8091a2b");
const QString kMovies = QStringLiteral("f137a2dd21bbc1b99aa5c0f6bf02a805");
const QString kShows = QStringLiteral("a656b907eb3a73532e40e44b968d0225");
// The space after \xE0 ends the hex escape; a letter a placed directly behind it would be read as
// another hex digit.
const QByteArray kImage = QByteArrayLiteral("\xFF\xD8\xFF\xE0 a small picture");

// Builds an item through MediaItem::fromJson, so tests give fields under their JSON names. Members
// of extra are set after Id, so an "Id" in extra would replace the argument.
MediaItem item(const QString &id, Json extra = Json::object())
{
    Json json = {{"Id", id.toStdString()}};
    for (auto &[key, value] : extra.items())
        json[key] = value;
    return MediaItem::fromJson(json);
}

MediaItem item(const char *id, Json extra = Json::object())
{
    return item(QString::fromUtf8(id), std::move(extra));
}

std::string s(const QString &text)
{
    return text.toStdString();
}

// A cache over an in-memory store (or the given one), with its artwork in a temporary folder and
// its time-outs on a fake clock.
struct CacheHarness {
    // Members are initialised in the order they are declared, so the folder and the clock exist
    // before this body uses them. They are destroyed in reverse, so the cache goes before its
    // store and the folder goes last.
    explicit CacheHarness(std::shared_ptr<storage::PreferenceStore> given = {})
        : store(given ? std::move(given) : std::make_shared<Store>())
    {
        CatalogCacheEnvironment environment;
        // The path is captured as a copied string, so the callback does not depend on the harness
        // staying alive.
        environment.documentsDir = [path = documents.path()] { return path; };
        environment.clock = clock;
        cache = std::make_shared<CatalogCacheRepository>(store, kSource, kUser, environment);
    }
    Json read() { return awaitTask(cache->read()); }
    // A missing head and a stored empty head both come back as an empty string.
    QString head() const { return store->getString(cache->key()).value_or(QString()); }
    // Reads the stored text of one item directly, so a test can tell what its own entry holds from
    // what a read joins in from the head.
    QString entry(const QString &itemId) const
    {
        return store->getString(cache->key() + QStringLiteral("/items/") + itemId).value_or(QString());
    }
    // The cast is unchecked: call this only on a harness that made its own store, not on one given
    // another kind.
    Store &memory() { return static_cast<Store &>(*store); }

    QTemporaryDir documents;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<storage::PreferenceStore> store;
    std::shared_ptr<CatalogCacheRepository> cache;
};

// The Jellyfin libraries remembered as the user's views.
void rememberViews(CacheHarness &c)
{
    // The true in RememberOptions makes these items the views: their ids are written to the head
    // in the order given. Without it they would be cached as ordinary items and a parent walk
    // would have no library to end at.
    QVERIFY(awaitTask(c.cache->remember({item(kMovies, {{"Type", "CollectionFolder"}, {"CollectionType", "movies"}}),
                                         item(kShows, {{"Type", "CollectionFolder"}, {"CollectionType", "tvshows"}})},
                                        RememberOptions{std::nullopt, true})));
}

// The episode fixture, its season and its series, with the series' poster.
void routeEpisodeFamily(FakeMediaServer &server, FakeResponse image = FakeResponse::text(kImage, "image/jpeg"))
{
    // The parent links come from the fixtures; only the poster's answer can be swapped, for
    // example for a 404.
    server.routeFixture("GET", QStringLiteral("/Items/") + kEpisode, QStringLiteral("item_episode.json"));
    server.routeFixture("GET", QStringLiteral("/Items/") + kSeason, QStringLiteral("item_season.json"));
    server.routeFixture("GET", QStringLiteral("/Items/") + kSeries, QStringLiteral("item_series.json"));
    server.route("GET", QStringLiteral("/Items/") + kSeries + QStringLiteral("/Images/Primary"), std::move(image));
}

// Loads the episode through the repository, so its route must be set first. The request log is
// then cleared, which lets callers count only the requests made by rememberDownload.
MediaItem episodeFrom(CatalogHarness &h)
{
    auto episode = awaitTask(h.repository->getItem(kEpisode));
    // QVERIFY returns without a value and so cannot be used in a function that returns an item;
    // qFatal ends the run instead.
    if (!episode)
        qFatal("episode fixture did not load");
    h.server.clearLog();
    return *episode;
}

// Lists path and query in order of arrival, so one comparison checks which requests were made, how
// many, and in what sequence.
QStringList requestTargets(const FakeMediaServer &server)
{
    QStringList out;
    for (const auto &request : server.requests())
        out.append(request.target());
    return out;
}

// Gives null for a missing member. Indexing a const JSON object with an absent key is undefined in
// nlohmann::json, so the lookup goes through find.
Json jsonMember(const Json &cache, const char *name)
{
    const auto found = cache.find(name);
    return found == cache.end() ? Json() : *found;
}

// Keeps every log line while it lives.
class LogCapture {
public:
    // The logger and this object share the output. It must be added before the action under test,
    // since earlier lines are not captured, and it is removed again on destruction so that later
    // tests do not write to it.
    LogCapture() : m_output(std::make_shared<Output>()) { logger().addOutput(m_output); }
    ~LogCapture() { logger().removeOutput(m_output); }
    QString all() const { return m_output->lines.join(u'\n'); }

private:
    struct Output : LogOutput {
        QStringList lines;
        void write(const LogRecord &record) override { lines.append(record.formatted()); }
    };
    std::shared_ptr<Output> m_output;
};

// A file that cannot be opened gives the same empty result as an empty file, so a check that bytes
// are absent needs a separate check that the data was really there.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot builds its own store, server and folder, and the class has no fields, so the tests can
// run alone or in any order. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class TestCatalogCacheRepository : public QObject {
    Q_OBJECT

private slots:
    void theKeyNamesSourceAndUser_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");
        QTest::newRow("address") << "u@http://h:8096"
                                 << "u"
                                 << "offline_catalog_v1_WyJ1QGh0dHA6Ly9oOjgwOTYiLCJ1Il0=";
        // A non-ASCII letter, a quote, a backslash and a newline fix how the inputs are escaped
        // before they are encoded. A change to that escaping would give a new key, and caches
        // stored under the old one would no longer be found.
        QTest::newRow("escapes") << QStringLiteral("ñ\"\\x") << QStringLiteral("u\n")
                                 << "offline_catalog_v1_WyLDsVwiXFx4IiwidVxuIl0=";
    }
    void theKeyNamesSourceAndUser()
    {
        QFETCH(QString, source);
        QFETCH(QString, user);
        QFETCH(QString, key);
        QCOMPARE(CatalogCacheRepository::cacheKey(source, user), key);
    }

    void artworkIsNamedByAHashWhateverTheAddress()
    {
        auto store = std::make_shared<Store>();
        CatalogCacheEnvironment environment;
        // Only the path is worked out here, so the folder does not have to exist.
        environment.documentsDir = [] { return QStringLiteral("/docs"); };
        CatalogCacheRepository cache(store, QStringLiteral("u@http://h:8096"), QStringLiteral("u"), environment);
        QCOMPARE(cache.artworkPath(QStringLiteral("series-1")),
                 QStringLiteral(
                     "/docs/offline_catalog/c69dcda359ae6d843ef3fb230881af3d442f152c254783bacb1e4ab8097453b2.jpg"));
        CatalogCacheRepository longAddress(store, QStringLiteral("u@https://") + QString(400, u'h'),
                                           QStringLiteral("u"), environment);
        // 64 hex digits and the four characters of ".jpg" make 68, even with a host of 400
        // letters. A name built from the address itself would pass the 255 limit that common file
        // systems set.
        QCOMPARE(QFileInfo(longAddress.artworkPath(QStringLiteral("x"))).fileName().size(), 68);
    }

    void unreadableCachesReadAsEmpty_data()
    {
        QTest::addColumn<QString>("text");
        // This row and "a number" are valid JSON but not objects, so parsing without an error is
        // not enough for a head to be used.
        QTest::newRow("a list") << "[]";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("empty") << "";
        QTest::newRow("a number") << "42";
        QTest::newRow("cut short") << R"({"items":{)";
    }
    void unreadableCachesReadAsEmpty()
    {
        QFETCH(QString, text);
        CacheHarness c;
        QVERIFY(awaitTask(c.store->setString(c.cache->key(), text)));
        QCOMPARE(c.read(), Json::object());
        // The next change starts from the empty cache.
        QVERIFY(awaitTask(c.cache->remember({item("a", {{"Name", "A"}})})));
        // No library was given, so the entry has only its item member. The head is still
        // unreadable at this point, yet the read below succeeds from the entry alone.
        QCOMPARE(c.entry(QStringLiteral("a")), QStringLiteral(R"({"item":{"Id":"a","Name":"A"}})"));
        QCOMPARE(QString::fromStdString(c.read().dump()),
                 QStringLiteral(R"({"items":{"a":{"Id":"a","Name":"A"}},"libraries":{}})"));
        // Remembering the libraries replaces the unreadable head.
        QVERIFY(awaitTask(c.cache->remember({item("l")}, RememberOptions{std::nullopt, true})));
        QCOMPARE(c.head(), QStringLiteral(R"({"views":["l"]})"));
    }

    void rememberMergesOverWhatWasStored()
    {
        CacheHarness c;
        // The head starts with a member the cache does not use itself, to show that changes carry
        // it along, numbers and order included.
        QVERIFY(awaitTask(c.store->setString(c.cache->key(), QStringLiteral(R"({"mine":{"kept":[1,2.5,"x"]}})"))));
        QVERIFY(awaitTask(c.cache->remember(
            {item("a",
                  {{"Name", "A"}, {"Overview", "First words"}, {"UserData", {{"Played", true}, {"PlayCount", 2}}}})},
            RememberOptions{QStringLiteral("lib")})));
        QVERIFY(awaitTask(c.cache->remember({item("a", {{"Name", "A2"}, {"UserData", {{"IsFavorite", true}}}})})));
        // The merge works on top-level members. Overview survives because the second item leaves
        // it out, but UserData is replaced as a whole: Played was true and PlayCount 2, and both
        // are now null. The library "lib" also stays, as the second call names none.
        QCOMPARE(QString::fromStdString(c.read().dump()),
                 QStringLiteral(R"({"mine":{"kept":[1,2.5,"x"]},"items":{"a":{"Id":"a","Name":"A2",)"
                                R"("Overview":"First words","UserData":{"PlaybackPositionTicks":null,)"
                                R"("PlayCount":null,"IsFavorite":true,"Played":null,"UnplayedItemCount":null,)"
                                R"("Key":null,"LastPlayedDate":null,"Rating":null}}},"libraries":{"a":"lib"}})"));
        // Neither the items nor the library reached the head: both were stored in the entry of
        // "a", and the head's text is unchanged.
        QCOMPARE(c.head(), QStringLiteral(R"({"mine":{"kept":[1,2.5,"x"]}})"));
    }

    void viewsAreReplacedOnlyWhenTheLibrariesAreRemembered()
    {
        CacheHarness c;
        QVERIFY(awaitTask(c.cache->remember({item("l1"), item("l2")}, RememberOptions{std::nullopt, true})));
        QVERIFY(awaitTask(c.cache->remember({item("x")})));
        // The braces need the outer parentheses, because the preprocessor would otherwise split
        // the macro's arguments at the comma. Plain strings in the braces make a JSON array, while
        // key and value pairs make an object.
        QCOMPARE(jsonMember(c.read(), "views"), (Json{"l1", "l2"}));
        QVERIFY(awaitTask(c.cache->remember({item("l3"), item("l1")}, RememberOptions{std::nullopt, true})));
        const Json cache = c.read();
        QCOMPARE(jsonMember(cache, "views"), (Json{"l3", "l1"}));
        // l1, l2, x and l3 make four: replacing the views drops l2 from the list but keeps its
        // cached item.
        QCOMPARE(cache["items"].size(), std::size_t(4));
    }

    void rememberingAPageRewritesOnlyItsOwnEntries()
    {
        CacheHarness c;
        QList<MediaItem> many;
        for (int i = 0; i < 50; ++i)
            many.append(item(QStringLiteral("i%1").arg(i), {{"Overview", std::string(500, 'o')}}));
        QVERIFY(awaitTask(c.cache->remember(many)));
        // Taken after the first page is stored, so the difference below counts only the second
        // call.
        const int writes = c.memory().writeCount();
        QVERIFY(awaitTask(
            c.cache->remember({item("i7", {{"Name", "Seven"}}), item("new")}, RememberOptions{QStringLiteral("l")})));
        // Two items give two writes, one per entry. The library travels inside those entries, so
        // the head is not written and the other 49 items are left alone.
        QCOMPARE(c.memory().writeCount(), writes + 2);
        // The 500-character overview is kept by the merge, and the limit of 700 leaves room for
        // the other members but not for a second item of that size.
        QCOMPARE(c.entry(QStringLiteral("i7")).size() < 700, true);
        QCOMPARE(c.read()["items"].size(), std::size_t(51));
    }

    void aHeadInTheOneObjectFormIsReadWithItsItems()
    {
        CacheHarness c;
        QVERIFY(awaitTask(c.store->setString(
            c.cache->key(),
            QStringLiteral(R"({"items":{"old":{"Id":"old","Name":"Old"},"both":{"Id":"both","Name":"Head"}},)"
                           R"("libraries":{"old":"l1","both":"l1"},"views":["l1"]})"))));
        QVERIFY(
            awaitTask(c.cache->remember({item("both", {{"Overview", "Own"}})}, RememberOptions{QStringLiteral("l2")})));
        const Json cache = c.read();
        QCOMPARE(cache["items"]["old"]["Name"], Json("Old"));
        // The entry started from the head's copy and now wins over it.
        QCOMPARE(cache["items"]["both"], (Json{{"Id", "both"}, {"Name", "Head"}, {"Overview", "Own"}}));
        // "old" has no entry of its own and keeps the head's l1; "both" takes l2 from its entry.
        // ordered_json also compares the order of members, so the head's items must come first.
        QCOMPARE(cache["libraries"], (Json{{"old", "l1"}, {"both", "l2"}}));
        QCOMPARE(cache["views"], (Json{"l1"}));
    }

    void aStoredMemberOfTheWrongKindFailsTheChange()
    {
        CacheHarness c;
        const QString text = QStringLiteral(R"({"items":5})");
        QVERIFY(awaitTask(c.store->setString(c.cache->key(), text)));
        // The head is an object here, so it is not treated as unreadable and replaced. The change
        // fails before it writes anything, which keeps the stored text as it was.
        QVERIFY(!awaitTask(c.cache->remember({item("a")})));
        QCOMPARE(c.head(), text);
        QCOMPARE(c.entry(QStringLiteral("a")), QString());
    }

    void aFailedWriteIsReturned()
    {
        CacheHarness c;
        c.memory().failNextWrite(QStringLiteral("Disk full"));
        const auto done = awaitTask(c.cache->remember({item("a")}));
        QVERIFY(!done);
        QCOMPARE(done.error().message(), QStringLiteral("Disk full"));
        // The item whose write failed does not show up in a later read, so the cache does not
        // report something the store lacks.
        QCOMPARE(c.read(), Json::object());
    }

    void changesLoseNothingWhenTheyOverlap()
    {
        CacheHarness c;
        // A second instance for the same source and user, as when the active source is chosen again.
        CatalogCacheEnvironment environment;
        environment.documentsDir = [path = c.documents.path()] { return path; };
        auto twin = std::make_shared<CatalogCacheRepository>(c.store, kSource, kUser, environment);
        // All three changes and the read are started before the first is awaited, alternating
        // between the two instances. Order must therefore hold across instances that share a store
        // and key; a queue kept inside one instance would not be enough.
        auto first = c.cache->remember({item("a")}, RememberOptions{QStringLiteral("l")});
        auto second = twin->remember({item("b")});
        auto third = c.cache->remember({item("c")}, RememberOptions{std::nullopt, true});
        auto seen = twin->read(); // asked after the three: sees all of them
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(awaitTask(std::move(second)));
        QVERIFY(awaitTask(std::move(third)));
        const Json cache = awaitTask(std::move(seen));
        QCOMPARE(cache["items"].size(), std::size_t(3));
        // Each change touches only its own part: b and c were given no library, and making c the
        // view did not disturb the library of a.
        QCOMPARE(cache["libraries"], (Json{{"a", "l"}}));
        QCOMPARE(cache["views"], (Json{"c"}));
    }

    void aDownloadedEpisodeIsPlacedThroughItsSeasonAndSeries()
    {
        CatalogHarness h;
        CacheHarness c;
        routeEpisodeFamily(h.server);
        rememberViews(c);
        const MediaItem episode = episodeFrom(h);

        awaitTask(c.cache->rememberDownload(h.repository, episode, h.server.baseUrl(), kToken));

        // Two lookups are enough: the episode leads to its season, the season to its series, and
        // the series' parent is already a remembered view, so the library itself is not requested.
        // The poster comes last.
        QCOMPARE(requestTargets(h.server),
                 (QStringList{QStringLiteral("/Items/") + kSeason + QStringLiteral("?userId=u1"),
                              QStringLiteral("/Items/") + kSeries + QStringLiteral("?userId=u1"),
                              QStringLiteral("/Items/") + kSeries + QStringLiteral("/Images/Primary?maxWidth=400")}));
        const auto image = h.server.requests().last();
        // The token travels in a header, and the exact targets above show that it is not in the
        // address.
        QCOMPARE(image.header("X-Emby-Token"), std::optional<QByteArray>(kToken.toUtf8()));

        const Json cache = c.read();
        // The library is recorded for the episode and the series but not for the season, although
        // the season's item is cached as well.
        QCOMPARE(cache["libraries"], (Json{{s(kEpisode), s(kShows)}, {s(kSeries), s(kShows)}}));
        QVERIFY(cache["items"].contains(s(kSeason)) && cache["items"].contains(s(kSeries)));
        QCOMPARE(cache["items"][s(kSeries)]["Overview"], Json("Una familia hereda un faro."));
        const QString poster = c.cache->artworkPath(kSeries);
        QCOMPARE(cache["artwork"], (Json{{s(kSeries), s(poster)}}));
        QCOMPARE(fileBytes(poster), kImage);
    }

    void aMovieInAKnownLibraryNeedsNoLookup()
    {
        CatalogHarness h;
        CacheHarness c;
        rememberViews(c);
        awaitTask(c.cache->rememberDownload(h.repository, item("m1", {{"Type", "Movie"}, {"ParentId", s(kMovies)}}),
                                            h.server.baseUrl(), kToken));
        // The movie's ParentId is itself a remembered view, so the walk ends before its first
        // request. The count also covers images: none is asked for here.
        QCOMPARE(h.server.requestCount(), 0);
        QCOMPARE(c.read()["libraries"], (Json{{"m1", s(kMovies)}}));
    }

    void walksThatFindNoLibraryStillCacheTheItem_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("lookups");
        // The walk goes from v to p1, then p2, whose parent p1 was already visited. It stops there
        // after two lookups instead of going round until the depth limit.
        QTest::newRow("a parent loop") << "loop" << 2;
        // This shape sets no routes, so the lookup of p1 fails and there is no further parent to
        // follow.
        QTest::newRow("a parent that is gone") << "gone" << 1;
        QTest::newRow("deeper than twelve parents") << "deep" << 12;
    }
    void walksThatFindNoLibraryStillCacheTheItem()
    {
        QFETCH(QString, shape);
        QFETCH(int, lookups);
        CatalogHarness h;
        CacheHarness c;
        rememberViews(c);
        if (shape == u"loop") {
            h.server.route("GET", QStringLiteral("/Items/p1"),
                           FakeResponse::json({{"Id", "p1"}, {"Type", "Folder"}, {"ParentId", "p2"}}));
            h.server.route("GET", QStringLiteral("/Items/p2"),
                           FakeResponse::json({{"Id", "p2"}, {"Type", "Folder"}, {"ParentId", "p1"}}));
        } else if (shape == u"deep") {
            // p13 is the first folder whose parent is a view, so finding the library would take 13
            // lookups. The walk gives up after 12, just short of it.
            for (int i = 1; i <= 13; ++i) {
                const std::string parent = i == 13 ? s(kMovies) : "p" + std::to_string(i + 1);
                h.server.route(
                    "GET", QStringLiteral("/Items/p") + QString::number(i),
                    FakeResponse::json({{"Id", "p" + std::to_string(i)}, {"Type", "Folder"}, {"ParentId", parent}}));
            }
        }
        awaitTask(c.cache->rememberDownload(h.repository, item("v", {{"Type", "Video"}, {"ParentId", "p1"}}),
                                            h.server.baseUrl(), kToken));
        QCOMPARE(h.server.requestCount(), lookups);
        const Json cache = c.read();
        QVERIFY(cache["items"].contains("v"));
        // Finding no library leaves the member as an empty object; no guess is stored for v or for
        // the folders passed on the way.
        QCOMPARE(cache["libraries"], Json::object());
    }

    void aLookupSlowerThanFiveSecondsEndsTheWalk()
    {
        CatalogHarness h;
        CacheHarness c;
        h.server.routeFixture("GET", QStringLiteral("/Items/") + kEpisode, QStringLiteral("item_episode.json"));
        h.server.route("GET", QStringLiteral("/Items/") + kSeason, FakeResponse::stall());
        rememberViews(c);
        const MediaItem episode = episodeFrom(h);

        bool finished = false;
        // Everything is passed as a parameter because a coroutine keeps its parameters in its own
        // frame across suspensions, whereas captures live only as long as the lambda object.
        auto run = [](std::shared_ptr<CatalogCacheRepository> cache, std::shared_ptr<catalog::IMediaRepository> repo,
                      MediaItem item, QString url, bool *done) -> QCoro::Task<> {
            co_await cache->rememberDownload(repo, item, url, kToken);
            *done = true;
        };
        // The task is held rather than awaited: waiting for it here would block the test before it
        // could move the clock that ends the lookup.
        auto walking = run(c.cache, h.repository, episode, h.server.baseUrl(), &finished);
        // Waits until the stalled lookup has reached the server, so that the clock is advanced
        // while the walk is waiting for its answer.
        QTRY_COMPARE(h.server.requestCount(), 1);
        c.clock->advance(std::chrono::milliseconds(4999));
        // Gives a time-out that fired too early the chance to finish the walk, so the check below
        // can notice it.
        QCoreApplication::processEvents();
        QVERIFY(!finished);
        // 4999 ms and 1 ms make exactly 5000 ms, which already counts as expired.
        c.clock->advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(finished);

        const Json cache = c.read();
        QVERIFY(cache["items"].contains(s(kEpisode)));
        QCOMPARE(cache["libraries"], Json::object());
        // After the time-out neither another parent nor an image is requested.
        QCOMPARE(h.server.requestCount(), 1);
    }

    void aMissingImageLeavesNoFileAndNoEntry()
    {
        CatalogHarness h;
        CacheHarness c;
        routeEpisodeFamily(h.server, FakeResponse::empty(404));
        rememberViews(c);
        LogCapture log;
        awaitTask(c.cache->rememberDownload(h.repository, episodeFrom(h), h.server.baseUrl(), kToken));
        // The failure is told without the token it was sent with.
        QVERIFY2(log.all().contains(QStringLiteral("No artwork for ") + kSeries), qPrintable(log.all()));
        QVERIFY(!log.all().contains(kToken));
        const Json cache = c.read();
        // The member is missing altogether, not present as an empty object.
        QVERIFY(!cache.contains("artwork"));
        QVERIFY(!QFileInfo::exists(c.cache->artworkPath(kSeries)));
        // Lists the whole folder, not just the final name, so a partly written or temporary file
        // would be noticed too.
        QCOMPARE(QDir(c.documents.path() + QStringLiteral("/offline_catalog")).entryList(QDir::Files), QStringList());
        // The place is still recorded.
        QCOMPARE(cache["libraries"][s(kEpisode)], Json(s(kShows)));
    }

    void anArtworkFolderThatCannotBeMadeSkipsTheImage()
    {
        CatalogHarness h;
        CacheHarness c;
        // A file where the folder should be.
        QFile blocker(c.documents.filePath(QStringLiteral("offline_catalog")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        routeEpisodeFamily(h.server);
        rememberViews(c);
        awaitTask(c.cache->rememberDownload(h.repository, episodeFrom(h), h.server.baseUrl(), kToken));
        // The folder is prepared before the request, so no image is downloaded that could not be
        // kept. The lookups still run, which is why the library is recorded below.
        QCOMPARE(
            h.server.requests("GET", QStringLiteral("/Items/") + kSeries + QStringLiteral("/Images/Primary")).size(),
            0);
        const Json cache = c.read();
        QVERIFY(!cache.contains("artwork"));
        QCOMPARE(cache["libraries"][s(kEpisode)], Json(s(kShows)));
    }

    void aPinnedImageIsFetchedOnlyWhileItsFileIsMissing()
    {
        CatalogHarness h;
        CacheHarness c;
        routeEpisodeFamily(h.server);
        rememberViews(c);
        const MediaItem episode = episodeFrom(h);
        const QString imagePath = QStringLiteral("/Items/") + kSeries + QStringLiteral("/Images/Primary");
        awaitTask(c.cache->rememberDownload(h.repository, episode, h.server.baseUrl(), kToken));
        QCOMPARE(h.server.requests("GET", imagePath).size(), 1);
        awaitTask(c.cache->rememberDownload(h.repository, episode, h.server.baseUrl(), kToken));
        // The counts run over the whole test, so an unchanged 1 means that the second call made no
        // image request. Only the image is counted, as the parent lookups may be repeated.
        QCOMPARE(h.server.requests("GET", imagePath).size(), 1);
        // The artwork entry is still in the cache after this, so the next fetch shows that the
        // file decides, not the entry.
        QVERIFY(QFile::remove(c.cache->artworkPath(kSeries)));
        awaitTask(c.cache->rememberDownload(h.repository, episode, h.server.baseUrl(), kToken));
        QCOMPARE(h.server.requests("GET", imagePath).size(), 2);
        QCOMPARE(fileBytes(c.cache->artworkPath(kSeries)), kImage);
    }

    void anEmptyTokenIsStillSent()
    {
        CatalogHarness h;
        CacheHarness c;
        routeEpisodeFamily(h.server);
        rememberViews(c);
        awaitTask(c.cache->rememberDownload(h.repository, episodeFrom(h), h.server.baseUrl(), QString()));
        const auto image = h.server.requests().last();
        // path leaves out the query, so the maxWidth parameter does not get in the way of this
        // ending.
        QVERIFY(image.path.endsWith(QStringLiteral("/Images/Primary")));
        // An optional that holds an empty value means the header was sent without content; it
        // differs from nullopt, which would mean that the header was absent.
        QCOMPARE(image.header("X-Emby-Token"), std::optional<QByteArray>(QByteArray()));
    }

    void noTokenReachesTheStoredFiles()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("preferences.sqlite"));
        auto store = awaitTask(storage::SqlitePreferenceStore::open(path));
        CatalogHarness h;
        CacheHarness c(store);
        routeEpisodeFamily(h.server);
        rememberViews(c);
        // An item read with its playback answer carries the token in its transcoding address.
        MediaSource source;
        source.id = kEpisode;
        source.transcodingUrl = QStringLiteral("/videos/") + kEpisode + QStringLiteral("/master.m3u8?MediaSourceId=")
            + kEpisode + QStringLiteral("&api_key=") + kToken + QStringLiteral("&VideoCodec=h264");
        // with gives a changed copy, so the fixture's other fields stay and only the media sources
        // are replaced.
        const MediaItem episode = episodeFrom(h).with(&MediaItem::mediaSources, QList<MediaSource>{source});
        awaitTask(c.cache->rememberDownload(h.repository, episode, h.server.baseUrl(), kToken));

        DownloadItem record;
        record.id = downloadId(kSource, kEpisode, settings::QualityProfile::direct);
        record.mediaItemId = kEpisode;
        record.title = QStringLiteral("La tormenta");
        // The record brings the token in twice, through the item's transcoding address and through
        // the error message, and it is saved to the same database as the cache.
        record.mediaItemJson = episode.toJson();
        record.status = DownloadStatus::failed;
        record.errorMessage = QStringLiteral("Could not reach ") + h.server.baseUrl() + QStringLiteral("/Items/")
            + kEpisode + QStringLiteral("/Download?api_key=") + kToken;
        record.localFilePath = folder.filePath(record.id + QStringLiteral(".mp4"));
        record.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, DateTime::Zone::Local);
        auto records = std::make_shared<downloads::DownloadRecordStore>(store);
        QVERIFY(awaitTask(records->saveDownload(record)));
        QCOMPARE(c.read()["libraries"][s(kSeries)], Json(s(kShows)));
        // The masked address is kept, and the record reads back with it.
        QVERIFY(QString::fromStdString(c.read()["items"][s(kEpisode)].dump()).contains(QStringLiteral("api_key=***")));
        const auto listed = awaitTask(records->getAllDownloads());
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().errorMessage->endsWith(QStringLiteral("/Download?api_key=***")));

        // Looks at the raw bytes of the database and its write-ahead log, as text may remain there
        // that no query returns. A missing log reads as empty and passes.
        const auto scan = [&path](const char *when) {
            for (const QString &file : QStringList{path, path + QStringLiteral("-wal")}) {
                const QByteArray bytes = fileBytes(file);
                QVERIFY2(!bytes.contains(kToken.toUtf8()), qPrintable(file + u' ' + QLatin1String(when)));
                QVERIFY2(!bytes.contains("X-Emby-Token"), qPrintable(file + u' ' + QLatin1String(when)));
            }
        };
        // Shows that the files hold the cached data in readable form; otherwise the scan could
        // pass merely because nothing had been written. New pages may be in either file, so one
        // match is enough.
        QVERIFY(fileBytes(path + QStringLiteral("-wal")).contains(kSeries.toUtf8())
                || fileBytes(path).contains(kSeries.toUtf8()));
        scan("while open");
        // Every shared reference held here has to go before the database can close. SQLite
        // normally moves the log's content into the main file when the last connection closes, so
        // the bytes are scanned again afterwards.
        c.cache.reset();
        records.reset();
        c.store.reset();
        store.reset();
        scan("after closing");
    }
};

// Starts a QCoreApplication, which gives the awaited tasks an event loop without needing a
// display. The moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogCacheRepository)
#include "test_catalog_cache_repository.moc"
