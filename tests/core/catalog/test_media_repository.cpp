/*
 * Runs the media repository against a fake HTTP server on the local machine and checks both ends
 * of the exchange: the requests and bodies that go out, and the values or errors that come back.
 * Each test builds its own CatalogHarness, so routes and request counts start fresh. Routes or a
 * fallback are set before the call they answer, the task is then run to its end, and the result or
 * the server's record is compared. A function whose name ends in _data fills the table of rows for
 * the test of the same name, which Qt Test runs once for each row.
 */
#include "catalog_wire_cases.h"

#include "app/core/catalog/jellyfin_mapper.h"
#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/json/bounded_json.h"
#include "platform/logging/logger.h"

#include <mutex>

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using namespace velmo::test;
using catalog::ItemsQuery;
using Json = nlohmann::ordered_json;

// Lets a test table carry a MediaItem through addColumn and QFETCH. It has to stand outside any
// namespace and ahead of the first such use.
Q_DECLARE_METATYPE(velmo::media::MediaItem)

namespace {

// Returns a parsed tree that the caller may change before serving it, which is how the tests below
// make long, odd or shortened pages from the stored ones.
Json fixture(const char *name)
{
    return FakeMediaServer::fixture(QString::fromLatin1(name));
}

// An item without a name shows as "?", so it still takes its place in the list and a comparison
// fails at the right position.
QStringList namesOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.name.value_or(QStringLiteral("?")));
    return out;
}

// Folds the three outcomes into one string so that a single table column can state them: a failure
// with its message, "none" for a success without an item, or the item's name. The failure has to
// be tested first, because a failed result holds no value to dereference.
QString nameOf(const Result<std::optional<MediaItem>> &result)
{
    if (!result)
        return QStringLiteral("failure: ") + result.error().message();
    return *result ? (*result)->name.value_or(QStringLiteral("?")) : QStringLiteral("none");
}

// The lines the shared logger writes while it is attached.
class CapturedLog final : public LogOutput {
public:
    // Whoever attaches it has to take it off again with logger().removeOutput, or the logger goes
    // on writing to it after the test.
    static std::shared_ptr<CapturedLog> attach()
    {
        auto log = std::make_shared<CapturedLog>();
        logger().addOutput(log);
        return log;
    }
    // Locked because the logger is shared and pages may be mapped on worker threads, so a record
    // need not come from the thread that later calls matching().
    void write(const LogRecord &record) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    // Counts lines, not occurrences: a line that contains the part twice counts once. The match is
    // a case-sensitive substring.
    int matching(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return int(m_lines.filter(part).size());
    }

private:
    // Guards m_lines. It is mutable so that the const matching() can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

class TestMediaRepository : public QObject {
    Q_OBJECT

private slots:
    void requestsOnTheWire_data()
    {
        QTest::addColumn<int>("index");
        // A row holds only the index of its case, and the test builds the list again to look it
        // up. wireCases() must therefore give the same cases in the same order on each call.
        const auto cases = wireCases();
        for (int i = 0; i < int(cases.size()); ++i)
            QTest::newRow(cases[std::size_t(i)].name) << i;
    }
    void requestsOnTheWire()
    {
        QFETCH(int, index);
        const auto wire = wireCases()[std::size_t(index)];
        CatalogHarness h;
        wire.routes(h.server);
        // The outcome of the call is ignored on purpose of the comparison below: a case passes or
        // fails by its requests alone.
        awaitTask(wire.call(*h.repository));
        QCOMPARE(targets(h.server), wire.requests);
    }

    void userActionsAndReportsSendTheirBodies()
    {
        CatalogHarness h;
        // Answers any path, as this test looks at the bodies and not at the targets.
        h.server.setFallback([](const RecordedRequest &) { return FakeResponse::empty(204); });
        QVERIFY(run(h.repository->updateItemRating(QStringLiteral("i1"), 8.0)));
        QVERIFY(run(h.repository->updateItemRating(QStringLiteral("i1"), std::nullopt)));
        run(h.repository->reportPlaybackStart(QStringLiteral("i1")));
        run(h.repository->reportPlaybackProgress(QStringLiteral("i1"), 12'345'678, true));
        // A negative position shows which way the cut goes. A millisecond is 10,000 ticks, so
        // -19,999 is cut towards zero to -1 ms and sent as -10000; rounding down would send
        // -20000.
        run(h.repository->reportPlaybackStopped(QStringLiteral("i1"), -19'999));
        QStringList bodies;
        for (const auto &request : h.server.requests())
            bodies.append(QString::fromUtf8(request.body));
        // The bodies are compared as text, so the order of the members and the form of the numbers
        // count: the rating has to go out as 8.0, and a cleared rating as an explicit null instead
        // of a missing member.
        QCOMPARE(
            bodies,
            (QStringList{
                QStringLiteral(R"({"Rating":8.0})"),
                QStringLiteral(R"({"Rating":null})"),
                QStringLiteral(R"({"ItemId":"i1","PlayMethod":"DirectPlay","CanSeek":true})"),
                // Cut to whole milliseconds: 12,345,678 ticks go out as 12,340,000.
                QStringLiteral(
                    R"({"ItemId":"i1","PositionTicks":12340000,"IsPaused":true,"IsMuted":false,"PlayMethod":"DirectPlay"})"),
                QStringLiteral(R"({"ItemId":"i1","PositionTicks":-10000})"),
            }));
    }

    // Playback reports are fire and forget: an error status, a dropped connection and a refused
    // one must all let the call return normally. No result is compared, since coming back is what
    // is tested.
    void reportsNeverFail()
    {
        CatalogHarness h;
        h.server.setFallback([](const RecordedRequest &) { return FakeResponse::empty(500); });
        run(h.repository->reportPlaybackStart(QStringLiteral("i1")));
        h.server.setFallback([](const RecordedRequest &) { return FakeResponse::drop(); });
        run(h.repository->reportPlaybackProgress(QStringLiteral("i1"), 1, false));
        // Nobody listening at all.
        CatalogHarness gone;
        // Points this client away from its own harness server to a port that refuses connections,
        // which is why the request count below is taken from h alone.
        gone.client->connect(QStringLiteral("http://127.0.0.1:") + QString::number(refusedLocalPort()));
        run(gone.repository->reportPlaybackStopped(QStringLiteral("i1"), 10'000));
        // Dropped connections may be retried once by the network layer.
        QVERIFY(h.server.requestCount() >= 2);
    }

    void itemsAreMappedInTheServersOrder()
    {
        CatalogHarness h;
        h.server.routeFixture("GET", QStringLiteral("/Items"), QStringLiteral("items_page.json"));
        const auto items = run(h.repository->getItems(QStringLiteral("lib1")));
        QVERIFY(items);
        QCOMPARE(namesOf(*items), (QStringList{QStringLiteral("El viaje"), QStringLiteral("La casa del faro")}));
        const MediaItem &movie = items->first();
        QCOMPARE(movie.communityRating, std::optional<double>(7.4));
        // 18,000,000,000 ticks at 10,000 to the millisecond are 1,800,000 ms, or 30 minutes. The
        // value goes past 32 bits, so a narrower type on the way would spoil it.
        QCOMPARE(movie.userData->playbackPositionTicks, std::optional<qint64>(18'000'000'000));
        QCOMPARE(movie.premiereDate->toIso8601(), QStringLiteral("2019-10-04T00:00:00.000Z"));
    }

    void longListsAreReadAndMappedOffTheEventLoop()
    {
        // Long enough to be read and mapped on worker threads.
        Json page = fixture("episodes.json");
        // A copy and not a reference, because the next line replaces the array it comes from.
        const Json episode = page["Items"][0];
        page["Items"] = Json::array();
        for (int i = 0; i < 250; ++i) {
            Json one = episode;
            // Ids count from 0 and episode numbers from 1, so item 7 is "e7" with number 8. With a
            // different pair in each item, a swapped, lost or repeated one shows up in the loop
            // below.
            one["Id"] = "e" + std::to_string(i);
            one["IndexNumber"] = i + 1;
            page["Items"].push_back(one);
        }
        page["TotalRecordCount"] = 250;
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::json(page));
        const auto items = run(h.repository->getItems(QStringLiteral("lib1"), ItemsQuery{.limit = 250}));
        QVERIFY(items);
        QCOMPARE(items->size(), 250);
        for (int i = 0; i < 250; ++i) {
            QCOMPARE(items->at(i).id, QStringLiteral("e") + QString::number(i));
            QCOMPARE(items->at(i).indexNumber, std::optional<qint64>(i + 1));
        }
        // Compares one whole item with the mapper's direct result, so that the worker path cannot
        // differ in a field the loop does not look at.
        QCOMPARE(items->at(7),
                 catalog::JellyfinItemMapper::toDomain(jellyfin::JellyfinItem::fromJson(page["Items"][7])));

        // Odd values in one of them, read on the worker too, cost only those values.
        page["Items"][200]["People"] = Json::array({"Lucía Martín"});
        // Element 201 is no object and drops out, which leaves 249 items and moves the later ones
        // up by one: index 201 then holds "e202". Element 200 stays, as only an entry of its
        // People list is unusable.
        page["Items"][201] = 42;
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::json(page));
        const auto odd = run(h.repository->getItems(QStringLiteral("lib1"), ItemsQuery{.limit = 250}));
        QVERIFY(odd);
        QCOMPARE(odd->size(), 249);
        // The list is present but empty, not absent: the string in it was left out, while the
        // member itself was an array as expected.
        QCOMPARE(odd->at(200).people, std::optional<QList<MediaPerson>>(QList<MediaPerson>{}));
        QCOMPARE(odd->at(201).id, QStringLiteral("e202"));
    }

    // One malformed item never fails its page: members of the wrong kind read as absent, an
    // element that is no item is left out with a log line, the rest of the page is shown.
    void aMalformedItemCostsOnlyItself()
    {
        Json page = fixture("items_page.json");
        // A reference into the array, good only until the insert further down, which may move the
        // elements. All edits through it have to come before that.
        Json &odd = page["Items"][1];
        // Two kinds of damage in one list: the string is no person and goes, while the object is
        // kept without its numeric name, leaving a person with only the role "Marta".
        odd["People"] = Json::parse(R"(["Lucía Martín", {"Name": 5, "Role": "Marta"}])");
        odd["CommunityRating"] = "7.4";
        odd["UserData"]["UnplayedItemCount"] = "many";
        odd["Name"] = Json::array({"not", "a", "name"});
        // Copied out now because odd must not be used after the insert.
        const QString oddId = QString::fromStdString(odd["Id"].get<std::string>());
        // Put between the two real items, so the page holds three elements, and the damaged item,
        // third on the wire, has to come back second.
        page["Items"].insert(page["Items"].begin() + 1, Json("not an item"));
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::json(page));
        auto log = CapturedLog::attach();
        const auto items = run(h.repository->getItems(QStringLiteral("lib1")));
        // Detached before the first check, because a failing QVERIFY or QCOMPARE returns from the
        // function at once and would leave the output attached for later tests.
        logger().removeOutput(log);
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        QCOMPARE(items->first().name, std::optional<QString>(QStringLiteral("El viaje")));
        const MediaItem &read = items->at(1);
        QCOMPARE(read.id, oddId);
        QVERIFY(!read.communityRating);
        QVERIFY(!read.userData->unplayedItemCount);
        QCOMPARE(read.people, std::optional<QList<MediaPerson>>({MediaPerson{.role = QStringLiteral("Marta")}}));
        QCOMPARE(log->matching(QStringLiteral("Skipped 1 element(s) of a page that are no item")), 1);
    }

    // A hostile answer nests its lists beyond any page: refused as unreadable, whether it is
    // decoded on the event loop or, being long, on a worker.
    void deeplyNestedAnswersFailAsUnreadable_data()
    {
        QTest::addColumn<int>("depth");
        // With the object around them, this many lists nest one level deeper than the bound, so
        // the row tests the first depth that must be refused.
        QTest::newRow("just past the bound") << int(json::kMaxNestingDepth);
        QTest::newRow("200,000 lists, on a worker") << 200'000;
    }
    void deeplyNestedAnswersFailAsUnreadable()
    {
        QFETCH(int, depth);
        // "Items" opens one level itself.
        const QByteArray answer = "{\"Items\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::jsonText(answer));
        h.server.route("GET", QStringLiteral("/UserViews"), FakeResponse::jsonText(answer));
        // Both calls have finished before the loop starts. Two endpoints are asked so that the
        // bound is seen to hold for views as well as for items.
        for (const auto &result :
             {run(h.repository->getItems(QStringLiteral("lib1"))), run(h.repository->getUserViews())}) {
            QVERIFY(!result);
            const auto *cause = result.error().errorAs<jellyfin::JellyfinException>();
            QVERIFY(cause);
            QCOMPARE(cause->type(), jellyfin::JellyfinErrorType::parse);
        }
    }

    // Only the server's 404 says that the item does not exist.
    void missingItems_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("notFound");
        // The message is the same in all three rows, so callers cannot tell them apart by text.
        // Only the 404 carries an ItemNotFoundError; an empty success is a failure without any
        // typed cause.
        QTest::newRow("404") << 404 << QStringLiteral("Item not found") << true;
        QTest::newRow("204 without a body") << 204 << QStringLiteral("Item not found") << false;
        QTest::newRow("200 without a body") << 200 << QStringLiteral("Item not found") << false;
    }
    void missingItems()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, notFound);
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Items/gone"), FakeResponse::empty(status));
        const auto item = run(h.repository->getItem(QStringLiteral("gone")));
        QVERIFY(!item);
        QCOMPARE(item.error().message(), message);
        QCOMPARE(bool(item.error().errorAs<catalog::ItemNotFoundError>()), notFound);
        // hasError() tells whether a typed cause is attached, so here it has to agree with the
        // check for ItemNotFoundError.
        QCOMPARE(item.error().hasError(), notFound);
    }

    void clientErrorsKeepTheirMessage()
    {
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Items/i1"), FakeResponse::empty(500));
        const auto item = run(h.repository->getItem(QStringLiteral("i1")));
        QVERIFY(!item);
        const auto *cause = item.error().errorAs<jellyfin::JellyfinException>();
        QVERIFY(cause);
        QCOMPARE(cause->type(), jellyfin::JellyfinErrorType::serverError);
        // The repository passes the client's message on unchanged instead of putting its own in
        // front.
        QCOMPARE(item.error().message(), cause->message());

        // No further route is set, and the failure of an action has to keep its client error just
        // as a read does.
        const auto favourite = run(h.repository->toggleFavorite(QStringLiteral("i1"), true));
        QVERIFY(!favourite);
        QVERIFY(favourite.error().errorAs<jellyfin::JellyfinException>());
    }

    void librariesAreCollectionFolders()
    {
        CatalogHarness h;
        h.server.routeFixture("GET", QStringLiteral("/UserViews"), QStringLiteral("user_views.json"));
        const auto views = run(h.repository->getUserViews());
        QVERIFY(views && !views->isEmpty());
        for (const auto &view : *views) {
            QCOMPARE(view.type, std::optional<QString>(QStringLiteral("CollectionFolder")));
            QVERIFY(view.imageTags);
            QVERIFY(!view.userData);
        }
    }

    // The requests column is as much a part of the contract as the episode found: a neighbour in
    // the same season costs one request, crossing into another season costs more, and an item that
    // cannot have a neighbour costs none.
    void neighbouringEpisodes_data()
    {
        QTest::addColumn<bool>("next");
        QTest::addColumn<MediaItem>("episode");
        QTest::addColumn<QString>("found");
        QTest::addColumn<int>("requests");
        // Gives a complete episode, from which the rows then clear or change one field with
        // with(), so each row differs from a normal episode in just the point it names.
        const auto e = [](const char *id, qint64 season, qint64 number) {
            return episodeOf(QString::fromLatin1(id), season, number);
        };
        QTest::newRow("next in the same season")
            << true << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c401", 1, 1) << QStringLiteral("La tormenta") << 1;
        // Episode 2 closes season 2, so one request is not enough. The answer is the first episode
        // of season 3, the same "Mar de fondo" that the row for the previous episode of 3x02
        // finds.
        QTest::newRow("next after the end of season 2")
            << true << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c202", 2, 2) << QStringLiteral("Mar de fondo") << 3;
        QTest::newRow("next after the end of the last season")
            << true << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c302", 3, 2) << QStringLiteral("none") << 2;
        QTest::newRow("next without a season number looks in season 1")
            << true << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c402", 1, 2).with(&MediaItem::parentIndexNumber, std::nullopt)
            << QStringLiteral("El farero") << 1;
        QTest::newRow("next of a movie asks nothing")
            << true << e("m1", 1, 1).with(&MediaItem::type, QStringLiteral("Movie")) << QStringLiteral("none") << 0;
        QTest::newRow("next without a series asks nothing")
            << true << e("x", 1, 1).with(&MediaItem::seriesId, std::nullopt) << QStringLiteral("none") << 0;
        QTest::newRow("previous in the same season")
            << false << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c302", 3, 2) << QStringLiteral("Mar de fondo") << 1;
        QTest::newRow("previous of episode 1 of season 2")
            << false << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c201", 2, 1) << QStringLiteral("El farero") << 2;
        QTest::newRow("previous of episode 1 of season 1")
            << false << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c401", 1, 1) << QStringLiteral("none") << 1;
        QTest::newRow("previous of a special asks nothing") << false << e("sp1", 0, 1) << QStringLiteral("none") << 0;
        // A missing number is read as 1, so the search goes straight back to season 1 and gives
        // the same episode and request count as the row for episode 1 of season 2.
        QTest::newRow("previous without an episode number is episode 1")
            << false << e("8c9d0e1f2a3b4c5d6e7f8091a2b3c201", 2, 1).with(&MediaItem::indexNumber, std::nullopt)
            << QStringLiteral("El farero") << 2;
    }
    void neighbouringEpisodes()
    {
        QFETCH(bool, next);
        QFETCH(MediaItem, episode);
        QFETCH(QString, found);
        QFETCH(int, requests);
        CatalogHarness h;
        seriesRoutes(h.server);
        const auto result =
            next ? run(h.repository->getNextEpisode(episode)) : run(h.repository->getPreviousEpisode(episode));
        QCOMPARE(nameOf(result), found);
        // Names alone could match by chance, so an episode that was found must also belong to the
        // series that was asked about.
        if (result && *result)
            QCOMPARE((*result)->seriesId, episode.seriesId);
        QCOMPARE(h.server.requestCount(), requests);
    }

    void neighbourFailuresComeFromTheSeasons()
    {
        CatalogHarness h;
        seriesRoutes(h.server);
        // Set after seriesRoutes so that it replaces the good answer for the seasons. The episode
        // is the last of season 2, which forces the lookup to need that list; the failure must
        // come out as an error and not as "no next episode".
        h.server.route("GET", QStringLiteral("/Shows/") + kSeriesId + QStringLiteral("/Seasons"),
                       FakeResponse::empty(503));
        const auto result =
            run(h.repository->getNextEpisode(episodeOf(QStringLiteral("8c9d0e1f2a3b4c5d6e7f8091a2b3c202"), 2, 2)));
        QVERIFY(!result);
        QVERIFY(result.error().errorAs<jellyfin::JellyfinException>());
    }

    void countsAreAskedAtOnce()
    {
        CatalogHarness h;
        // A stalled answer keeps each request open. If the counts were asked one after the other,
        // the server would see a single request and the wait below would run out.
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::stall());
        auto counting = h.repository->getLibraryCounts(QStringLiteral("lib1"), std::nullopt);
        // All three requests are in flight while none has been answered.
        QTRY_COMPARE(h.server.requestCount(), 3);
        // End them; a request the network layer sends again is refused at once.
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::empty(500));
        // Comes after the new route is in place, so that a resent request cannot stall again and
        // hang the wait for the task.
        h.server.closeAllConnections();
        const auto counts = awaitTask(std::move(counting));
        QVERIFY(!counts);
        QVERIFY(counts.error().errorAs<jellyfin::JellyfinException>());
    }

    void countsAreTheTotals()
    {
        CatalogHarness h;
        // Gives each type its own total, with 31 for whatever is neither Movie nor Series, so a
        // count that lands in the wrong field of LibraryCounts is noticed.
        h.server.route("GET", QStringLiteral("/Items"), [](const RecordedRequest &request) {
            const auto type = request.queryValue(QStringLiteral("includeItemTypes")).value_or(QString());
            const int total = type == u"Movie" ? 7 : type == u"Series" ? 2 : 31;
            return FakeResponse::json({{"Items", Json::array()}, {"TotalRecordCount", total}, {"StartIndex", 0}});
        });
        QCOMPARE(*run(h.repository->getLibraryCounts(QStringLiteral("lib1"), std::nullopt)), (LibraryCounts{7, 2, 31}));
        // A library of a known kind gets 0 for the types it does not hold, although the server
        // would answer with a total for them. A library without a kind, as above, is counted for
        // all three.
        QCOMPARE(*run(h.repository->getLibraryCounts(QStringLiteral("lib1"), QStringLiteral("tvShows"))),
                 (LibraryCounts{0, 2, 31}));
        QCOMPARE(*run(h.repository->getLibraryCounts(QStringLiteral("lib1"), QStringLiteral("Movies"))),
                 (LibraryCounts{7, 0, 0}));
    }

    // A total no server can have is unknown: no count is shown, and search pages by their size.
    void impossibleTotalsAreUnknown_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::newRow("below zero") << qint64(-5);
        QTest::newRow("past 31 bits") << qint64(4611686018427387904);
    }
    void impossibleTotalsAreUnknown()
    {
        QFETCH(qint64, total);
        CatalogHarness h;
        Json page = fixture("items_page.json");
        page["TotalRecordCount"] = total;
        h.server.route("GET", QStringLiteral("/Items"), FakeResponse::json(page));
        const auto counts = run(h.repository->getLibraryCounts(QStringLiteral("lib1"), QStringLiteral("movies")));
        QVERIFY(!counts);
        // An unusable total fails the counts as a whole, since a 0 would be shown as an empty
        // library.
        QCOMPARE(counts.error().message(), QStringLiteral("The server gave no usable item count"));
        const auto found = run(h.repository->searchItems(QStringLiteral("viaje"), 0));
        QVERIFY(found);
        QCOMPARE(found->items.size(), 2);
        // The total is 0 although two items were found, so a caller must not take 0 to mean that
        // there were no hits.
        QCOMPARE(found->totalCount, qint64(0));
    }

    void searchPages()
    {
        CatalogHarness h;
        h.server.routeFixture("GET", QStringLiteral("/Items"), QStringLiteral("items_page.json"));
        // A term of blanks only is a success with nothing in it, and it never reaches the server,
        // as the request count shows.
        const auto blank = run(h.repository->searchItems(QStringLiteral("   "), 0));
        QVERIFY(blank);
        QVERIFY(blank->items.isEmpty());
        QCOMPARE(blank->totalCount, qint64(0));
        QCOMPARE(h.server.requestCount(), 0);

        const auto page = run(h.repository->searchItems(QStringLiteral("viaje"), 0));
        QVERIFY(page);
        QCOMPARE(page->items.size(), 2);
        // The total counts the hits of every page.
        QCOMPARE(page->totalCount, qint64(27));
    }

    // The stubbed answers each begin with a different name, so the plays column tells which step
    // supplied the item, and the requests column tells how many steps were taken to get there.
    void whatPlayingStarts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("nextUpStatus"); // status of /Shows/NextUp
        QTest::addColumn<bool>("unplayedFound");
        QTest::addColumn<QString>("plays");
        QTest::addColumn<int>("requests");
        QTest::newRow("a movie plays itself") << QStringLiteral("Movie") << 200 << true << QStringLiteral("self") << 0;
        QTest::newRow("a video plays itself") << QStringLiteral("video") << 200 << true << QStringLiteral("self") << 0;
        QTest::newRow("a series plays its next up")
            << QStringLiteral("Series") << 200 << true << QStringLiteral("La tormenta") << 1;
        // Two requests: next up answers 500, then the unplayed query returns "El viaje". A failing
        // step leads on to the next one and does not end the search.
        QTest::newRow("a series whose next up fails plays its first unplayed")
            << QStringLiteral("Series") << 500 << true << QStringLiteral("El viaje") << 2;
        QTest::newRow("a season plays its first unplayed")
            << QStringLiteral("Season") << 200 << true << QStringLiteral("El viaje") << 1;
        // Two requests: the unplayed query finds nothing, then the query without a filter gives
        // "Llegada", the first entry of episodes.json.
        QTest::newRow("a watched season plays its first episode")
            << QStringLiteral("Season") << 200 << false << QStringLiteral("Llegada") << 2;
        QTest::newRow("a folder plays nothing")
            << QStringLiteral("Folder") << 200 << true << QStringLiteral("none") << 0;
        QTest::newRow("a collection plays nothing")
            << QStringLiteral("BoxSet") << 200 << true << QStringLiteral("none") << 0;
    }
    void whatPlayingStarts()
    {
        QFETCH(QString, type);
        QFETCH(int, nextUpStatus);
        QFETCH(bool, unplayedFound);
        QFETCH(QString, plays);
        QFETCH(int, requests);
        CatalogHarness h;
        if (nextUpStatus == 200) {
            Json nextUp = fixture("episodes.json");
            // Removes "Llegada" so that next up starts with "La tormenta" and cannot be mistaken
            // for the plain episode query.
            nextUp["Items"].erase(0);
            h.server.route("GET", QStringLiteral("/Shows/NextUp"), FakeResponse::json(nextUp));
        } else {
            h.server.route("GET", QStringLiteral("/Shows/NextUp"), FakeResponse::empty(nextUpStatus));
        }
        h.server.route("GET", QStringLiteral("/Items"), [unplayedFound](const RecordedRequest &request) {
            // The presence of a filters parameter is what separates the query for unplayed items
            // from the plain one; both go to the same path.
            if (request.queryValue(QStringLiteral("filters")))
                return unplayedFound ? FakeResponse::fixture(QStringLiteral("items_page.json"))
                                     : FakeResponse::json({{"Items", Json::array()}, {"TotalRecordCount", 0}});
            return FakeResponse::fixture(QStringLiteral("episodes.json"));
        });
        const MediaItem item{.id = QStringLiteral("p1"), .name = QStringLiteral("self"), .type = type};
        const auto playable = run(h.repository->getPlayableItem(item));
        QCOMPARE(playable ? playable->name.value_or(QString()) : QStringLiteral("none"), plays);
        QCOMPARE(h.server.requestCount(), requests);
    }

    void whatPlayingStartsIsNoneWhenEverythingFails()
    {
        CatalogHarness h;
        h.server.setFallback([](const RecordedRequest &) { return FakeResponse::empty(500); });
        // The answer is an optional without an error: when every step fails, the caller sees
        // nothing to play and cannot tell that from a folder.
        QVERIFY(!run(
            h.repository->getPlayableItem(MediaItem{.id = QStringLiteral("s"), .type = QStringLiteral("Series")})));
    }

    void introSegments_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: no body
        QTest::addColumn<QString>("outcome");
        QTest::newRow("recorded answer") << 200
                                         << FakeMediaServer::fixtureBytes(QStringLiteral("intro_skipper_segments.json"))
                                         << QStringLiteral("Introduction,Credits");
        QTest::newRow("empty object") << 200 << QByteArray("{}") << QStringLiteral("");
        QTest::newRow("not found") << 404 << QByteArray() << QStringLiteral("none");
        QTest::newRow("no body") << 204 << QByteArray() << QStringLiteral("none");
        // A segment that lacks its other members makes the answer unreadable as a whole. The error
        // is then no JellyfinException, so the row sees the general message and not "client".
        QTest::newRow("not a segment object")
            << 200 << QByteArray(R"({"Introduction":{"Valid":true}})") << QStringLiteral("failure: Unexpected error");
        QTest::newRow("server error") << 500 << QByteArray() << QStringLiteral("failure: client");
    }
    void introSegments()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        CatalogHarness h;
        h.server.route("GET", QStringLiteral("/Episode/e1/IntroSkipperSegments"),
                       body.isEmpty() ? FakeResponse::empty(status) : FakeResponse::jsonText(body, status));
        const auto result = run(h.repository->getIntroTimestamps(QStringLiteral("e1")));
        QString seen;
        // The order of the tests matters: a failure has no value to look at, and a success may
        // hold an empty optional, which must be ruled out before its segments are read.
        if (!result)
            seen = QStringLiteral("failure: ")
                + (result.error().errorAs<jellyfin::JellyfinException>() ? QStringLiteral("client")
                                                                         : result.error().message());
        else if (!*result)
            seen = QStringLiteral("none");
        else
            seen = (*result)->segments.keys().join(u',');
        // The keys are joined in the order the container gives them, so the recorded answer has to
        // list Introduction before Credits.
        QCOMPARE(seen, outcome);
    }
};

// Supplies a main with a QCoreApplication and no GUI, enough for the event loop that the network
// code needs. The moc file is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestMediaRepository)
#include "test_media_repository.moc"
