/*
 * Checks when the catalogue reads the server and when it falls back to the finished downloads on
 * disk. LibraryFixture supplies a fake server, a connection monitor and a clock that moves only
 * when told to; routes, download records and held readings are set up before start(), and the
 * cells are read through its container afterwards. The first tests cover what makes the screens
 * offline, the next ones which lost queries make the libraries be asked again, and the last ones
 * the order and contents of the offline catalogue. Request counts are the evidence that something
 * was, or was not, asked again.
 */
#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/catalog/media_repository.h"
#include "library_fixture.h"
#include "platform/files/file_share_error.h"

#include <QDir>
#include <QFile>

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;
using library::catalogOfflineProvider;
using library::catalogRepositoryProvider;
using library::itemDetailProvider;
using media::DownloadItem;
using media::DownloadStatus;

namespace {

// Keeps the order of the text: "wifi,none" gives Wifi, None. A word without a branch adds nothing,
// so both "unread" and an empty text give an empty list, which is a different input from a list
// holding None.
QList<ConnectionKind> connectionsFrom(const QString &text)
{
    QList<ConnectionKind> kinds;
    for (const auto &name : text.split(u',', Qt::SkipEmptyParts)) {
        if (name == u"wifi")
            kinds.append(ConnectionKind::Wifi);
        else if (name == u"ethernet")
            kinds.append(ConnectionKind::Ethernet);
        else if (name == u"none")
            kinds.append(ConnectionKind::None);
    }
    return kinds;
}

// A record of a download of `itemJson` from `sourceId`; its file is created in `folder` when
// `withFile`.
DownloadItem downloadOf(const QString &sourceId, const Json &itemJson, const QString &folder, bool withFile = true,
                        DownloadStatus status = DownloadStatus::completed)
{
    DownloadItem record;
    record.mediaItemId = QString::fromStdString(itemJson["Id"].get<std::string>());
    record.id = media::downloadId(sourceId, record.mediaItemId, settings::QualityProfile::direct);
    record.title = QString::fromStdString(itemJson["Name"].get<std::string>());
    record.status = status;
    // The path is set even when no file is written, so `withFile` false gives a completed record
    // that points at nothing.
    record.localFilePath = folder + u'/' + record.mediaItemId + QStringLiteral(".mp4");
    record.mediaItemJson = itemJson;
    // One fixed time for every record, so the creation time cannot decide the order in which
    // downloads are listed.
    record.createdAt = *DateTime::fromFields(2024, 1, 1, 12, 0, 0, 0, DateTime::Zone::Local);
    if (withFile) {
        // `folder` has to exist already: QFile creates the file but not its directories, and a
        // failed open would quietly leave the record without a file.
        QFile file(*record.localFilePath);
        if (file.open(QIODevice::WriteOnly))
            file.write("video");
    }
    return record;
}

// ParentIndexNumber carries the season and IndexNumber the episode; the offline list is expected
// to sort by these two numbers.
Json numberedEpisode(const QString &id, const QString &name, int season, int episode)
{
    return {{"Id", id.toStdString()},
            {"Name", name.toStdString()},
            {"Type", "Episode"},
            {"ParentIndexNumber", season},
            {"IndexNumber", episode}};
}

} // namespace

// Each slot that needs a server builds its own fixture, so routes, clock and request counts start
// fresh and no test depends on another having run.
class TestCatalogSourceProviders : public QObject {
    Q_OBJECT

private slots:
    // connections: the monitor's kinds ("unread": its first reading has not come yet);
    // libraries: how GET /UserViews answers.
    void offlineFollowsConnectivityAndLibraries_data()
    {
        QTest::addColumn<QString>("connections");
        QTest::addColumn<QString>("libraries");
        QTest::addColumn<bool>("offline");
        // The libraries would load if asked, so being offline here comes from the connection
        // alone.
        QTest::newRow("no connection, libraries loaded") << "none"
                                                         << "loaded" << true;
        // One usable connection outweighs a None listed beside it.
        QTest::newRow("no connection beside Wi-Fi") << "wifi,none"
                                                    << "loaded" << false;
        QTest::newRow("Wi-Fi, libraries loaded") << "wifi"
                                                 << "loaded" << false;
        // An empty answer is still an answer: a server without libraries must not be taken for one
        // that cannot be reached.
        QTest::newRow("Ethernet, no library at all") << "ethernet"
                                                     << "empty" << false;
        // An empty list means the kind of connection is not known. It does not count as None, so
        // the libraries' answer decides.
        QTest::newRow("unknown connections, libraries loaded") << ""
                                                               << "loaded" << false;
        QTest::newRow("connections not read yet, libraries loaded") << "unread"
                                                                    << "loaded" << false;
        // With a connection present, the screens stay offline until the libraries have answered,
        // and a failed answer keeps them there.
        QTest::newRow("Wi-Fi, libraries loading") << "wifi"
                                                  << "loading" << true;
        QTest::newRow("Wi-Fi, libraries failed") << "wifi"
                                                 << "failed" << true;
        QTest::newRow("unknown connections, libraries failed") << ""
                                                               << "failed" << true;
    }
    void offlineFollowsConnectivityAndLibraries()
    {
        QFETCH(QString, connections);
        QFETCH(QString, libraries);
        QFETCH(bool, offline);
        LibraryFixture f(connectionsFrom(connections));
        // Has to come before start(), so that the monitor's first reading is already held back
        // when the cells begin to ask for it.
        if (connections == u"unread")
            f.monitor->holdQueries();
        if (libraries == u"loaded")
            f.routeLibraries({libraryJson(QStringLiteral("lib1"))});
        else if (libraries == u"empty")
            f.routeLibraries({});
        else if (libraries == u"loading")
            f.server.route("GET", QStringLiteral("/UserViews"), FakeResponse::stall());
        else
            f.server.route("GET", QStringLiteral("/UserViews"), FakeResponse::json({}, 500));
        f.start();

        if (connections == u"none") {
            QCOMPARE(f.count(QStringLiteral("/UserViews")), 0); // nothing asks the server
        } else {
            // A request is counted when it reaches the server, before its answer has been taken
            // in. The loaded, empty and failed rows therefore also wait for the cell to settle;
            // otherwise offline() could still show the loading state. The loading row stays
            // stalled and has nothing further to wait for.
            QTRY_COMPARE(f.count(QStringLiteral("/UserViews")), 1);
            if (libraries == u"loaded" || libraries == u"empty")
                QTRY_VERIFY(f.c().read(library::allUserViewsProvider).isData());
            else if (libraries == u"failed")
                QTRY_VERIFY(f.c().read(library::allUserViewsProvider).isError());
        }
        QCOMPARE(f.offline(), offline);
        const auto catalog = f.value(catalogRepositoryProvider);
        // The cast gives null for another type, so the two checks together show which repository
        // was chosen and that it is not the other one.
        QCOMPARE(bool(std::dynamic_pointer_cast<catalog::OfflineMediaRepository>(catalog)), offline);
        QCOMPARE(bool(std::dynamic_pointer_cast<catalog::MediaRepository>(catalog)), !offline);
    }

    void withoutConnectionTheCellsNeverAskTheServer()
    {
        LibraryFixture f({ConnectionKind::None});
        f.routeLibraries({libraryJson(QStringLiteral("lib1"))});
        // The server is ready to answer for m1, so the zero requests below mean that it was not
        // asked, not that it failed.
        f.server.route("GET", QStringLiteral("/Items/m1"), FakeResponse::json(movieJson(QStringLiteral("m1"))));
        f.start();
        const auto offlineError = f.error(itemDetailProvider(QStringLiteral("m1")));
        QVERIFY(offlineError.message().contains(catalog::OfflineMediaRepository::kItemUnavailable));
        QCOMPARE(f.server.requestCount(), 0);

        // The connection comes back: the libraries load, and the cell reads the server.
        f.monitor->setConnections({ConnectionKind::Wifi});
        // The new connection alone is not enough: offline() turns false once the libraries have
        // loaded, hence the wait.
        QTRY_VERIFY(!f.offline());
        QTRY_VERIFY(f.c().read(itemDetailProvider(QStringLiteral("m1"))).isData());
        QCOMPARE(f.c().read(itemDetailProvider(QStringLiteral("m1"))).value()->name, QStringLiteral("Movie m1"));
        // Nothing was requested while offline, so these counts belong wholly to the return: one
        // load of the libraries and one read of the item.
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 1);
        QCOMPARE(f.count(QStringLiteral("/Items/m1")), 1);
    }

    // Takes one query through two time-outs. The first, at 10 s, reloads the libraries and turns
    // the screens offline until they answer; the second comes after that answer, so it ends as the
    // query's own error and the screens stay online.
    void aSlowServerFlipsTheScreensOnceAndThenLetsTheQueryFail()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("lib1"))});
        f.server.route("GET", QStringLiteral("/Items/slow"), FakeResponse::stall());
        f.start();
        QTRY_VERIFY(!f.offline());
        // Counting starts once the screens are online, so the change made by the first load is not
        // included.
        int flips = 0;
        const auto counting = f.c().listen(catalogOfflineProvider, [&flips](const bool &) { ++flips; });
        const auto cell = itemDetailProvider(QStringLiteral("slow"));
        f.watch(cell);
        // The clock moves only after the request has arrived, so the stalled query is certainly
        // out when its 10 s are tested.
        QTRY_COMPARE(f.count(QStringLiteral("/Items/slow")), 1);

        // One millisecond short of the limit: 9,999 ms must leave the query waiting, and the 1 ms
        // added further down makes it 10,000.
        f.clock->advance(9'999ms);
        QVERIFY(f.c().read(cell).isFirstLoad());
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 1);
        // At 10 s the query gives up: the libraries are asked again and the screens read offline
        // until they have come. Their answer is held until the screens read the offline
        // catalogue: come sooner, it would leave the catalogue as it was, and the item would be
        // asked again only by its retry on the clock.
        auto held = pageOf({libraryJson(QStringLiteral("lib1"))});
        held.pauseAfterBodyBytes = 0;
        // Replaced before the last millisecond passes, because that step sends the reload and the
        // old route would answer it at once.
        f.server.route("GET", QStringLiteral("/UserViews"), held);
        f.clock->advance(1ms);
        QVERIFY(f.offline());
        QTRY_COMPARE(f.count(QStringLiteral("/UserViews")), 2);
        // The value is tested before it is dereferenced, since the repository cell may have none
        // while it is being rebuilt.
        const auto readsOfflineCatalogue = [&f] {
            const auto current = f.c().read(catalogRepositoryProvider);
            return current.value() && std::dynamic_pointer_cast<catalog::OfflineMediaRepository>(*current.value());
        };
        QTRY_VERIFY(readsOfflineCatalogue());
        // The answer must have reached its pause before resumePaused() is called, or there might
        // be nothing to release yet.
        QTRY_COMPARE(f.server.pausedCount(), 1);
        f.server.resumePaused();
        QTRY_VERIFY(!f.offline());

        // Online again, the item is asked again and the server is as slow: the query fails at 10 s
        // and, the server having answered the libraries, nothing is reloaded.
        QTRY_COMPARE(f.count(QStringLiteral("/Items/slow")), 2);
        // The second request has a full 10 s of its own; the time spent on the first one does not
        // count against it.
        f.clock->advance(9'999ms);
        QVERIFY(f.c().read(cell).isLoading());
        f.clock->advance(1ms);
        QVERIFY(f.c().read(cell).isError());
        // This time the time-out reaches the cell as its error, where the first one showed only as
        // a reload of the libraries.
        QVERIFY(f.c().read(cell).error()->as<library::CatalogQueryTimeout>());
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 2);

        // A minute more of the slow server: the retried query keeps failing, the screens stay online.
        for (int step = 0; step < 600; ++step) {
            // 600 steps of 100 ms make the minute. Small steps with a turn of the event loop in
            // between let retries fall due, send their requests and time out in sequence.
            f.clock->advance(100ms);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(f.count(QStringLiteral("/Items/slow")) > 2); // the retries reach the server
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 2);
        // Offline at the first time-out and online again with the libraries' answer; the second
        // time-out and the retries add no change.
        QCOMPARE(flips, 2);
        QVERIFY(!f.offline());
    }

    void queriesLostTogetherReloadTheLibrariesOnce()
    {
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("lib1"))});
        f.server.route("GET", QStringLiteral("/Items/a"), FakeResponse::stall());
        f.server.route("GET", QStringLiteral("/Items/b"), FakeResponse::stall());
        f.start();
        QTRY_VERIFY(!f.offline());
        f.watch(itemDetailProvider(QStringLiteral("a")));
        f.watch(itemDetailProvider(QStringLiteral("b")));
        // Both requests must be out before the clock jumps, so that the two queries reach their
        // limit in the same step.
        QTRY_VERIFY(f.count(QStringLiteral("/Items/a")) == 1 && f.count(QStringLiteral("/Items/b")) == 1);
        // Both give up at once; the second finds the screens offline already.
        f.clock->advance(10s);
        // One request from the start and one reload shared by both queries.
        QTRY_COMPARE(f.count(QStringLiteral("/UserViews")), 2);
        QTRY_VERIFY(!f.offline());
        // Gives a surplus reload the chance to reach the server before the final count; the check
        // above would already have passed without noticing it.
        QCoreApplication::processEvents();
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 2);
    }

    void onlyALostConnectionReloadsTheLibraries_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is dropped without an answer
        QTest::addColumn<int>("libraryRequests");
        // A status, even 401 or 500, proves that the server was reached, so the one request is the
        // load at the start.
        QTest::newRow("401") << 401 << 1;
        QTest::newRow("404") << 404 << 1;
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("dropped connection") << 0 << 2;
    }
    void onlyALostConnectionReloadsTheLibraries()
    {
        QFETCH(int, status);
        QFETCH(int, libraryRequests);
        LibraryFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("lib1"))});
        f.server.route("GET", QStringLiteral("/Items/x"),
                       status ? FakeResponse::json({{"Message", "no"}}, status) : FakeResponse::drop());
        f.start();
        QTRY_VERIFY(!f.offline());
        const auto cell = itemDetailProvider(QStringLiteral("x"));
        f.watch(cell);
        if (libraryRequests > 1) {
            // The reload answers, so the second loss in the same query is put down to the server.
            QTRY_COMPARE(f.count(QStringLiteral("/UserViews")), libraryRequests);
            QTRY_VERIFY(!f.offline());
            // At least two, because retries may already have asked for the item more often by the
            // time this is looked at.
            QTRY_VERIFY(f.count(QStringLiteral("/Items/x")) >= 2);
        }
        // Both conditions are awaited together: an error seen while offline could be the offline
        // catalogue's own, for an item that was not downloaded.
        QTRY_VERIFY(f.c().read(cell).isError() && !f.offline());
        QCoreApplication::processEvents();
        QCOMPARE(f.count(QStringLiteral("/UserViews")), libraryRequests);
    }

    // The errors of every kind of source that stand for a lost connection, and some that do not.
    void connectionLossIsToldApartFromOtherFailures()
    {
        using files::FileShareError;
        // The generic parameter keeps the error's exact type; taken by value as a base class it
        // would be sliced and no longer recognised.
        const auto lossOf = [](auto error) { return library::isConnectionLoss(std::make_exception_ptr(error)); };
        QVERIFY(lossOf(library::CatalogQueryTimeout()));
        QVERIFY(lossOf(FileShareError(FileShareError::Kind::Connect, QStringLiteral("refused"))));
        QVERIFY(lossOf(FileShareError(FileShareError::Kind::Timeout, QStringLiteral("silent"))));
        // A refused password or an absent folder means that the other side did answer, so neither
        // counts as a loss.
        QVERIFY(!lossOf(FileShareError(FileShareError::Kind::Authentication, QStringLiteral("wrong password"))));
        QVERIFY(!lossOf(FileShareError(FileShareError::Kind::NotFound, QStringLiteral("no folder"))));
        QVERIFY(!lossOf(StateError(QStringLiteral("anything else"))));
        // A null pointer stands for no error at all and must be accepted without being rethrown.
        QVERIFY(!library::isConnectionLoss(nullptr));
    }

    void localLibraryKeepsTheActiveSourcesFinishedDownloadsInOrder()
    {
        LibraryFixture f;
        const QString folder = f.dirs.root() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        const QString mine = f.source.id;
        // Seven records of which four remain: "c" belongs to another source, "gone" has no file,
        // and "running" has a file but is not completed. The rest are given out of order (s2e1,
        // s1e2, b, a), so the sorting has work to do.
        f.records = {
            downloadOf(mine, numberedEpisode(QStringLiteral("s2e1"), QStringLiteral("Ep"), 2, 1), folder),
            downloadOf(mine, numberedEpisode(QStringLiteral("s1e2"), QStringLiteral("Ep"), 1, 2), folder),
            downloadOf(mine, movieJson(QStringLiteral("b")), folder),
            downloadOf(QStringLiteral("other@http://elsewhere"), movieJson(QStringLiteral("c")), folder),
            downloadOf(mine, movieJson(QStringLiteral("gone")), folder, false),
            downloadOf(mine, movieJson(QStringLiteral("running")), folder, true, DownloadStatus::downloading),
            downloadOf(mine, movieJson(QStringLiteral("a")), folder),
        };
        f.routeLibraries({});
        f.start();
        QStringList ids;
        for (const auto &record : f.value(library::localLibraryProvider))
            ids.append(record.mediaItemId);
        // Movies have no numbers (0, 0) and sort by title; then season 1 before season 2.
        QCOMPARE(
            ids,
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("s1e2"), QStringLiteral("s2e1")}));
    }

    void theOfflineCatalogueCarriesTheLocalPositions()
    {
        LibraryFixture f({ConnectionKind::None});
        const QString folder = f.dirs.root() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        Json watched = movieJson(QStringLiteral("w"));
        // A short run time makes the arithmetic plain: position 950 of 1000 is 95 percent.
        watched["RunTimeTicks"] = 1000;
        f.records = {downloadOf(f.source.id, watched, folder),
                     downloadOf(f.source.id, movieJson(QStringLiteral("u")), folder)};
        f.start();
        const auto progress = f.c().read(catalog::localPlaybackProgressRepositoryProvider);
        // No played flag is passed in; the `played` checked below has to follow from how close the
        // position is to the end.
        awaitTask(progress->saveProgress(f.source.id, QStringLiteral("w"), 950, 1000));
        // The same item id under another source. Were positions looked up by item alone, "u" would
        // wrongly come back with 999.
        awaitTask(progress->saveProgress(QStringLiteral("another source"), QStringLiteral("u"), 999, 1000));

        const auto offline = f.value(library::offlineCatalogProvider);
        const auto w = awaitTask(offline->getItem(QStringLiteral("w")));
        const auto u = awaitTask(offline->getItem(QStringLiteral("u")));
        QVERIFY(w && u);
        QCOMPARE(w->userData->playbackPositionTicks, std::optional<qint64>(950));
        QCOMPARE(w->userData->played, std::optional<bool>(true));
        // Having no user data and having user data without a position are equally acceptable for
        // an item that was not watched from this source.
        QVERIFY(!u->userData || !u->userData->playbackPositionTicks);
    }
};

// Runs on a QCoreApplication, so no display is needed while the QTRY waits still have an event
// loop. The .moc include below is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCatalogSourceProviders)
#include "test_catalog_source_providers.moc"
