/*
 * Drives the library's detail, season, rating and search models directly, with no screen, against
 * a fake media server and a clock moved by hand. A test first routes its answers, then calls
 * start() to sign in, then gives the model its id and container, which leads to the reads the test
 * waits for with the QTRY macros. Results are checked in three places: the model's own properties
 * and signals, the router's location, and the log of requests the server received. Replies come
 * through the real event loop while pauses run on the fixture's clock, so a test has to drive
 * both.
 */
#include "library_screen_fixture.h"

#include "app/core/library/library_providers.h"
#include "app/core/router/route_extras.h"
#include "app/features/library/presentation/detail/media_detail_model.h"
#include "app/features/library/presentation/detail/rating_bar_model.h"
#include "app/features/library/presentation/detail/season_panel_model.h"
#include "app/features/library/presentation/search/search_model.h"
#include "support/fake_media_server.h"
#include "support/sources_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace velmo;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

// Wraps items in the reply shape of a listing. The total is passed apart from the items, so that a
// test can serve one page of a longer list: searchPagesThroughTheHits sends 50 items with a total
// of 120.
FakeResponse page(const QList<Json> &items, qint64 total)
{
    // Starting from an explicit array keeps an empty list as [] in the reply; a default Json would
    // be sent as null when there is nothing to push.
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return FakeResponse::json({{"Items", list}, {"TotalRecordCount", total}});
}

// A film of 54,000,000,000 ticks. At 10,000 ticks to the millisecond that is 5,400,000 ms, or 90
// minutes. The default position of 0 means nothing is saved to resume from.
Json movie(const QString &id, qint64 position = 0)
{
    return {{"Id", id.toStdString()},
            {"Name", "Movie " + id.toStdString()},
            {"Type", "Movie"},
            {"RunTimeTicks", 54'000'000'000},
            {"UserData", {{"PlaybackPositionTicks", position}}}};
}

// A signed-in Jellyfin source on the fake media server with one library.
struct DetailFixture : LibraryScreenFixture {
    FakeMediaServer server;

    DetailFixture()
    {
        // Routed in the constructor so that the list of libraries is in place before a test can
        // call start().
        server.route(
            "GET", QStringLiteral("/UserViews"),
            page({Json{{"Id", "lib"}, {"Name", "Films"}, {"Type", "CollectionFolder"}, {"CollectionType", "movies"}}},
                 1));
    }
    // Kept out of the constructor so that a test can add its own routes before signing in. The
    // token is a recognisable text, which theRatingBar looks for in an error message.
    void start() { signIn(jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("TOKEN-1"))); }
    template <class M>
    std::unique_ptr<M> make()
    {
        auto model = std::make_unique<M>();
        return model;
    }
    // Counts the GETs logged for a path so far. The count only grows, so a test proves a second
    // read by taking it before an action and waiting for a larger one.
    int gets(const QString &path) const { return int(server.requests("GET", path).size()); }
};

} // namespace

class TestDetailModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTests(); }

    // 6,000,000,000 ticks ask about 0:10:00; yes starts there, no from the start, outside nothing.
    void theResumeQuestion_data()
    {
        // The answer is 1 for yes, 0 for no and -1 for a dismissed question. The start is a
        // QVariant so that "no position" (null) stays distinct from position 0.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QVariant>("startMs");
        // 6,000,000,000 ticks / 10,000 = 600,000 ms, the ten minutes the question names.
        QTest::newRow("yes") << 1 << true << QVariant(qint64(600'000));
        QTest::newRow("no") << 0 << true << QVariant();
        QTest::newRow("outside") << -1 << false << QVariant();
    }
    // With a saved position play() opens nothing itself: it emits the question, and answerResume()
    // decides. The player then opens 250 ms later on the fixture's clock, while the item's second
    // read is expected for all three answers.
    void theResumeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, opens);
        QFETCH(QVariant, startMs);
        DetailFixture f;
        f.server.route("GET", QStringLiteral("/Items/m1"),
                       FakeResponse::json(movie(QStringLiteral("m1"), 6'000'000'000)));
        f.start();
        library::MediaDetailModel model;
        model.setItemId(QStringLiteral("m1"));
        model.setContainer(f.container.get());
        // The item arrives through the event loop, so the status has to be waited for; before
        // Ready there is no saved position to ask about.
        QTRY_COMPARE(model.playStatus(), library::MediaDetailModel::Status::Ready);
        QVERIFY(model.resumes());
        // The spy is attached before play(), because the question is emitted inside that call and
        // would be missed by a later one. That is also why its size is compared without waiting.
        QSignalSpy asked(&model, &library::MediaDetailModel::resumeQuestion);
        model.play();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("0:10:00"));
        // Taken before the answer, since the second read may start at any moment after it.
        const int before = f.gets(QStringLiteral("/Items/m1"));
        model.answerResume(answer);
        // One millisecond short of the 250. Events are processed before looking at the location,
        // so that a player opened too early would have shown up by then.
        f.clock->advance(std::chrono::milliseconds(249));
        QCoreApplication::processEvents();
        QCOMPARE(f.location(), core::routes::home);
        f.clock->advance(std::chrono::milliseconds(1));
        if (opens) {
            QTRY_COMPARE(f.location(), QStringLiteral("/player/m1"));
            const auto *args = f.router()->currentPage()->payloadAs<core::PlayerRouteArgs>();
            QVERIFY(args);
            // Nullness is compared first: toLongLong() turns a null into 0, which would hide the
            // difference between no position and a position of 0.
            QCOMPARE(args->startPositionMs().isNull(), startMs.isNull());
            if (!startMs.isNull())
                QCOMPARE(args->startPositionMs().toLongLong(), startMs.toLongLong());
        } else {
            // Nothing will happen that could be waited for here, so pending events are run once
            // and the location must still be home.
            QCoreApplication::processEvents();
            QCOMPARE(f.location(), core::routes::home);
        }
        // The page's item is read again, the player open or not.
        QTRY_VERIFY(f.gets(QStringLiteral("/Items/m1")) > before);
    }

    // A box set loads normally and reaches Ready, yet has nothing to play. play() then reports
    // that through the snack signal during the call and leaves the route alone.
    void nothingToPlayTellsSo()
    {
        DetailFixture f;
        f.server.route("GET", QStringLiteral("/Items/box"),
                       FakeResponse::json({{"Id", "box"}, {"Name", "Box"}, {"Type", "BoxSet"}}));
        f.start();
        library::MediaDetailModel model;
        model.setItemId(QStringLiteral("box"));
        model.setContainer(f.container.get());
        QTRY_COMPARE(model.playStatus(), library::MediaDetailModel::Status::Ready);
        QSignalSpy snack(&model, &library::MediaDetailModel::snack);
        model.play();
        QCOMPARE(snack.size(), 1);
        QCOMPARE(snack.first().first().toString(), QStringLiteral("Nothing here can be played"));
        QCOMPARE(f.location(), core::routes::home);
    }

    // The only episode is already played, so the shuffle has to read the series' episodes before
    // it can tell that none is left. The model is busy during that read, which is what the second
    // press runs into.
    void shuffleWithNothingUnwatched()
    {
        DetailFixture f;
        f.server.route("GET", QStringLiteral("/Items/s1"),
                       FakeResponse::json({{"Id", "s1"}, {"Name", "Show"}, {"Type", "Series"}}));
        f.server.route("GET", QStringLiteral("/Shows/s1/Seasons"), page({Json{{"Id", "x1"}, {"Type", "Season"}}}, 1));
        f.server.route("GET", QStringLiteral("/Shows/s1/Episodes"),
                       page({Json{{"Id", "e1"}, {"Type", "Episode"}, {"UserData", {{"Played", true}}}}}, 1));
        f.start();
        library::MediaDetailModel model;
        model.setItemId(QStringLiteral("s1"));
        model.setContainer(f.container.get());
        // The shuffle is offered only after loading, so the test waits for the offer itself before
        // pressing it.
        QTRY_VERIFY(model.showShuffle());
        QSignalSpy snack(&model, &library::MediaDetailModel::snack);
        model.shuffle();
        QVERIFY(model.shuffling());
        model.shuffle(); // a second press meets a busy button
        QTRY_VERIFY(!model.shuffling());
        // Exactly one message after two presses shows that the second one started no shuffle of
        // its own.
        QCOMPARE(snack.size(), 1);
        QCOMPARE(snack.first().first().toString(), QStringLiteral("No unwatched episodes"));
        QCOMPARE(f.location(), core::routes::home);
    }

    // Back from the player, the page reads again what playing changed: after the play button of a
    // series, after an episode of its list and after a shuffle of its unwatched episodes.
    void playingRereadsOnReturn_data()
    {
        // The second column lists the paths that must be fetched again after leaving the player.
        // They may come in any order and among other requests.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("reread");
        // The two home rows depend on what was played, so they are expected in all three cases.
        const QStringList rows{QStringLiteral("/UserItems/Resume"), QStringLiteral("/Shows/NextUp")};
        QTest::newRow("play button") << QStringLiteral("play")
                                     << QStringList{QStringLiteral("/Items/s1"), QStringLiteral("/Items/e1")} + rows;
        QTest::newRow("episode of the list") << QStringLiteral("episode")
                                             << QStringList{QStringLiteral("/Items/s1"), QStringLiteral("/Items/e2"),
                                                            QStringLiteral("/Shows/s1/Episodes")}
                + rows;
        // The shuffle may open either episode, so both are listed, together with the seasons and
        // episodes of the series.
        QTest::newRow("shuffle") << QStringLiteral("shuffle")
                                 << QStringList{QStringLiteral("/Items/s1"), QStringLiteral("/Items/e1"),
                                                QStringLiteral("/Items/e2"), QStringLiteral("/Shows/s1/Seasons"),
                                                QStringLiteral("/Shows/s1/Episodes")}
                + rows;
    }
    void playingRereadsOnReturn()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, reread);
        DetailFixture f;
        // The episodes carry no UserData, and the shuffle still finds one to open: a missing
        // played state counts as unwatched.
        const Json e1{{"Id", "e1"}, {"Name", "Pilot"}, {"Type", "Episode"}, {"SeriesId", "s1"}, {"IndexNumber", 1}};
        const Json e2{{"Id", "e2"}, {"Name", "Storm"}, {"Type", "Episode"}, {"SeriesId", "s1"}, {"IndexNumber", 2}};
        f.server.route("GET", QStringLiteral("/Items/s1"),
                       FakeResponse::json({{"Id", "s1"}, {"Name", "Show"}, {"Type", "Series"}}));
        f.server.route("GET", QStringLiteral("/Items/e1"), FakeResponse::json(e1));
        f.server.route("GET", QStringLiteral("/Items/e2"), FakeResponse::json(e2));
        f.server.route("GET", QStringLiteral("/Shows/s1/Seasons"),
                       page({Json{{"Id", "x1"}, {"Name", "Temporada 1"}, {"Type", "Season"}, {"IndexNumber", 1}}}, 1));
        f.server.route("GET", QStringLiteral("/Shows/s1/Episodes"), page({e1, e2}, 2));
        // Next up and the episode list both begin with e1, so that is the episode the play button
        // must open.
        f.server.route("GET", QStringLiteral("/Shows/NextUp"), page({e1}, 1));
        f.server.route("GET", QStringLiteral("/UserItems/Resume"), page({}, 0));
        f.start();
        // What the home rows and other pages would be showing.
        for (const auto *id : {"e1", "e2"})
            f.kept.push_back(f.container->listen(library::itemDetailProvider(QLatin1String(id)), [](const auto &) {}));
        // What listen() returns is stored in the fixture, so the listeners last through the visit
        // to the player. The callbacks do nothing: it only matters that somebody is listening.
        f.kept.push_back(f.container->listen(library::resumeItemsProvider, [](const auto &) {}));
        f.kept.push_back(f.container->listen(library::nextUpItemsProvider, [](const auto &) {}));
        library::MediaDetailModel detail;
        detail.setItemId(QStringLiteral("s1"));
        detail.setContainer(f.container.get());
        library::SeasonPanelModel panel;
        panel.setSeriesId(QStringLiteral("s1"));
        panel.setContainer(f.container.get());
        // The first reads must all be over before playing. One that was still on its way would
        // land after the mark taken below and pass for a second read.
        QTRY_COMPARE(detail.playStatus(), library::MediaDetailModel::Status::Ready);
        QTRY_VERIFY(detail.showShuffle());
        QTRY_COMPARE(panel.episodesStatus(), library::SeasonPanelModel::Status::Ready);
        QTRY_VERIFY(f.gets(QStringLiteral("/Items/e2")) > 0);

        // playEpisode() takes a row counted from 0, so 1 is the second episode, e2.
        if (action == u"play")
            detail.play();
        else if (action == u"episode")
            panel.playEpisode(1);
        else
            detail.shuffle();
        // Both episode ids begin with "e", so this prefix also fits the shuffle, whose choice is
        // not fixed. The other two actions are checked for their exact episode afterwards.
        QTRY_VERIFY(f.location().startsWith(QStringLiteral("/player/e")));
        if (action == u"play")
            QCOMPARE(f.location(), QStringLiteral("/player/e1"));
        if (action == u"episode")
            QCOMPARE(f.location(), QStringLiteral("/player/e2"));
        // The length of the log once the player is open. Only entries from this index on count as
        // reads made on the return.
        const auto opened = f.server.requestCount();
        // Fetches the log afresh on each call, so that the waiting loop below sees requests that
        // arrived since its last look.
        const auto readSince = [&f, opened] {
            QStringList paths;
            const auto log = f.server.requests();
            for (auto i = opened; i < log.size(); ++i) {
                if (log.at(i).method == "GET")
                    paths << log.at(i).path;
            }
            return paths;
        };
        // Leaves the player and returns to the page beneath it, which is what sets off the reads.
        QVERIFY(f.router()->pop());
        for (const auto &path : std::as_const(reread))
            QTRY_VERIFY2(readSince().contains(path),
                         qPrintable(path + QStringLiteral(" not read again: ") + readSince().join(u' ')));
        // The busy state of the shuffle must have ended too, or the button would stay blocked
        // after the return.
        QTRY_VERIFY(!detail.shuffling());
    }

    // Three stars send 6.0; a refused choice shows the earlier one again with the snack text.
    void theRatingBar()
    {
        DetailFixture f;
        // The route captures this by reference, so assigning 500 further down makes the same route
        // refuse the next request.
        int status = 200;
        f.server.route("POST", QStringLiteral("/UserItems/m1/UserData"),
                       [&status](const RecordedRequest &) { return FakeResponse::json(Json::object(), status); });
        f.start();
        library::RatingBarModel bar;
        bar.setItemId(QStringLiteral("m1"));
        // A star is worth two points, so 8.0 shows as 8 / 2 = 4 stars. Entry 0 is "Unrated", which
        // makes the index equal to the number of stars.
        bar.setRating(8.0);
        bar.setContainer(f.container.get());
        QCOMPARE(bar.selectedIndex(), 4);
        QCOMPARE(bar.accessibleLabel(), QStringLiteral("Rating: 4 stars"));
        // One star is counted as one.
        QCOMPARE(bar.entries().mid(0, 3),
                 (QStringList{QStringLiteral("Unrated"), QStringLiteral("1 star"), QStringLiteral("2 stars")}));
        bar.choose(3);
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/UserItems/m1/UserData")).size(), 1);
        QCOMPARE(f.server.requests("POST", QStringLiteral("/UserItems/m1/UserData")).first().jsonBody(),
                 Json({{"Rating", 6.0}}));
        QCOMPARE(bar.selectedIndex(), 3);

        // From here on the server refuses the rating.
        status = 500;
        QSignalSpy failed(&bar, &library::RatingBarModel::failed);
        bar.choose(5);
        // The new choice shows at once, before the server has answered.
        QCOMPARE(bar.selectedIndex(), 5);
        QTRY_COMPARE(failed.size(), 1);
        // Going back leads to 3, the last choice the server accepted, and not to the 4 the bar was
        // first given.
        QCOMPARE(bar.selectedIndex(), 3);
        QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("Error updating rating: ")));
        // The message is meant for the user's eyes, so it must not carry the access token.
        QVERIFY(!failed.first().first().toString().contains(QStringLiteral("TOKEN-1")));
    }

    void ratingsPickTheirEntry_data()
    {
        QTest::addColumn<QVariant>("rating");
        QTest::addColumn<int>("entry");
        QTest::newRow("none") << QVariant() << 0;
        // 7 / 2 = 3.5, which rounds up to 4. In the same way 1 / 2 = 0.5 becomes one star.
        QTest::newRow("7 rounds up") << QVariant(7.0) << 4;
        QTest::newRow("1 is one star") << QVariant(1.0) << 1;
        // 0.5 / 2 = 0.25 would round to 0, but entry 0 says "Unrated" and this item has a rating.
        // The index -1 selects no entry, as for a negative rating.
        QTest::newRow("0.5") << QVariant(0.5) << -1;
        QTest::newRow("disliked") << QVariant(-1.0) << -1;
    }
    void ratingsPickTheirEntry()
    {
        QFETCH(QVariant, rating);
        QFETCH(int, entry);
        // No container and no server are needed: the index follows from the rating alone.
        library::RatingBarModel bar;
        bar.setRating(rating);
        QCOMPARE(bar.selectedIndex(), entry);
    }

    // The season played is marked unwatched (DELETE), another watched (POST).
    void theSeasonPanel()
    {
        DetailFixture f;
        // Each season tests another label: the first has a name and a number, the second a name
        // but no number, the third only a number, which gives "T2". They stay in the order the
        // server sent.
        f.server.route("GET", QStringLiteral("/Shows/s1/Seasons"),
                       page({Json{{"Id", "x1"},
                                  {"Name", "Temporada 1"},
                                  {"Type", "Season"},
                                  {"IndexNumber", 1},
                                  {"UserData", {{"Played", true}}}},
                             Json{{"Id", "x0"}, {"Name", "Specials"}, {"Type", "Season"}},
                             Json{{"Id", "x2"}, {"Type", "Season"}, {"IndexNumber", 2}}},
                            3));
        f.server.route("GET", QStringLiteral("/Shows/s1/Episodes"), page({}, 0));
        f.server.route("POST", QStringLiteral("/UserPlayedItems/*"), FakeResponse::json(Json::object()));
        f.server.route("DELETE", QStringLiteral("/UserPlayedItems/*"), FakeResponse::json(Json::object()));
        f.start();
        library::SeasonPanelModel panel;
        panel.setSeriesId(QStringLiteral("s1"));
        panel.setContainer(f.container.get());
        // The tester watches the model's signals and indexes while the season changes below, and
        // reports a broken one as a test failure.
        QAbstractItemModelTester tester(panel.episodes(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(panel.seasonEntries(),
                     (QStringList{QStringLiteral("Temporada 1"), QStringLiteral("Specials"), QStringLiteral("T2")}));
        QTRY_COMPARE(panel.selectedIndex(), 0);
        QCOMPARE(panel.markSeasonLabel(), QStringLiteral("Mark season as unwatched"));
        // The request depends on the selected season's state: x1 is played, so toggling sends
        // DELETE. x2 is not, so the later toggle sends POST.
        panel.toggleSeasonPlayed();
        QTRY_COMPARE(f.server.requests("DELETE", QStringLiteral("/UserPlayedItems/x1")).size(), 1);
        // This is a position in the entries, not a season number. The specials sit at 1, so
        // position 2 is x2.
        panel.selectSeason(2);
        QTRY_COMPARE(panel.selectedIndex(), 2);
        QCOMPARE(panel.markSeasonLabel(), QStringLiteral("Mark season as watched"));
        panel.toggleSeasonPlayed();
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/UserPlayedItems/x2")).size(), 1);
        QTRY_COMPARE(panel.episodesStatus(), library::SeasonPanelModel::Status::Ready);
        // A season without episodes ends as Ready with no rows, not as an error.
        QCOMPARE(panel.episodes()->count(), 0);
    }

    // Three quick letters make one request, 300 ms after the last; blanks and a repeated text none;
    // a submit goes at once and not again when the pause would have ended.
    void searchWaitsForAPause()
    {
        DetailFixture f;
        f.server.route("GET", QStringLiteral("/Items"), page({movie(QStringLiteral("h1"))}, 1));
        f.start();
        library::SearchModel search;
        search.setContainer(f.container.get());
        // Counts only requests with a search term, since other listings may use the same path.
        // Each has_value() adds 0 or 1.
        const auto searches = [&f] {
            int n = 0;
            for (const auto &r : f.server.requests("GET", QStringLiteral("/Items")))
                n += r.queryValue(QStringLiteral("searchTerm")).has_value();
            return n;
        };
        // The letters come at 0, 100 and 200 ms, and each restarts the pause. It therefore ends at
        // 500 ms: nothing is applied at 499, and "hea" is one millisecond later.
        search.textEdited(QStringLiteral("h"));
        f.clock->advance(std::chrono::milliseconds(100));
        search.textEdited(QStringLiteral("he"));
        f.clock->advance(std::chrono::milliseconds(100));
        search.textEdited(QStringLiteral("hea"));
        f.clock->advance(std::chrono::milliseconds(299));
        QCOMPARE(search.appliedQuery(), QString());
        f.clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(search.appliedQuery(), QStringLiteral("hea"));
        QTRY_COMPARE(search.status(), library::SearchModel::Status::Results);
        QCOMPARE(searches(), 1);
        QCOMPARE(
            f.server.requests("GET", QStringLiteral("/Items")).constLast().queryValue(QStringLiteral("searchTerm")),
            std::optional<QString>(QStringLiteral("hea")));

        // The trailing blank is trimmed, which leaves the text already applied, so the end of the
        // pause sends nothing.
        search.textEdited(QStringLiteral("hea "));
        f.clock->advance(std::chrono::milliseconds(300));
        // Blanks alone count as an empty search and bring back the prompt, again without a
        // request.
        search.textEdited(QStringLiteral("   "));
        f.clock->advance(std::chrono::milliseconds(300));
        QCOMPARE(search.status(), library::SearchModel::Status::Prompt);
        // The edit starts a pause and the submit applies the text before it ends. Were the pause
        // left running, the 300 ms below would send "heat" a second time.
        search.textEdited(QStringLiteral("heat"));
        search.submit(QStringLiteral("heat"));
        QCOMPARE(search.appliedQuery(), QStringLiteral("heat"));
        f.clock->advance(std::chrono::milliseconds(300));
        QTRY_COMPARE(search.status(), library::SearchModel::Status::Results);
        // One search for "hea" and one for "heat".
        QCOMPARE(searches(), 2);
    }

    // A total of 120: pages of 50, 50 and 20.
    void searchPagesThroughTheHits()
    {
        DetailFixture f;
        f.server.route("GET", QStringLiteral("/Items"), [](const RecordedRequest &r) {
            // The first page may come without a start index, which is read as 0.
            const int start = r.queryValue(QStringLiteral("startIndex")).value_or(QStringLiteral("0")).toInt();
            QList<Json> items;
            // A page ends after 50 items or at 120. From 100 the end is min(150, 120) = 120, which
            // leaves 20 items.
            for (int i = start; i < std::min(start + 50, 120); ++i)
                items << movie(QStringLiteral("h%1").arg(i));
            return page(items, 120);
        });
        f.start();
        library::SearchModel search;
        search.setContainer(f.container.get());
        // Later pages are added to a model already in use, so the tester checks that the rows are
        // announced properly.
        QAbstractItemModelTester tester(search.hits(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A submit does not wait for the typing pause, so the clock need not be moved.
        search.submit(QStringLiteral("h"));
        // Each page has to be in before the next is asked for, because its rows decide where that
        // one starts.
        QTRY_COMPARE(search.hits()->count(), 50);
        QVERIFY(search.hasMore());
        search.loadMore();
        QTRY_COMPARE(search.hits()->count(), 100);
        QVERIFY(search.hasMore());
        search.loadMore();
        QTRY_COMPARE(search.hits()->count(), 120);
        QVERIFY(!search.hasMore());
    }
};

// The test class is declared in a source file, so its moc output has to be included at the end;
// without it the Q_OBJECT code would be missing.
QTEST_MAIN(TestDetailModels)
#include "test_detail_models.moc"
