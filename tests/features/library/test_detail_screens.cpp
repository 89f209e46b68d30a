/*
 * Loads the real detail and search screens in a window and uses them as a person would, by mouse,
 * by keyboard and through accessible actions. A test routes its answers on the fake media server,
 * signs in with start(), shows a QML screen and then looks items up by name, waiting until they
 * appear. The outcome is read from visible properties, accessible names, the keyboard focus, the
 * router's location and the server's request log. Fades and picture loading take real time, while
 * the app's own pauses run on the fixture's clock, so both kinds of waiting occur.
 */
#include "library_screen_fixture.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/media/download_item.h"
#include "app/core/router/route_extras.h"
#include "support/fake_library.h"
#include "support/fake_media_server.h"
#include "support/sources_fixture.h"

#include <QAbstractItemModelTester>
#include <QAccessibleActionInterface>
#include <QPointer>

using namespace velmo;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

// The total equals the number of items sent, so a listing is always complete and no further page
// is due.
FakeResponse page(const QList<Json> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return FakeResponse::json({{"Items", list}, {"TotalRecordCount", items.size()}});
}

// Joins the screen fixture with a media server of its own. Routes and other preparations belong
// before start(), which signs in.
struct ScreensFixture : LibraryScreenFixture {
    FakeMediaServer server;

    void start()
    {
        server.route(
            "GET", QStringLiteral("/UserViews"),
            page({Json{{"Id", "lib"}, {"Name", "Films"}, {"Type", "CollectionFolder"}, {"CollectionType", "movies"}}}));
        // Every image is a small picture of a colour of its own.
        server.route("GET", QStringLiteral("/Items/*"), [](const RecordedRequest &request) {
            // This wildcard also covers the items themselves, so an id without a route of its own
            // gets a 404. An exact route such as /Items/m1 still gives its own answer, although
            // the tests register it earlier.
            if (!request.path.contains(QStringLiteral("/Images/")))
                return FakeResponse::json(Json::object(), 404);
            return FakeResponse::text(FakeLibrary::posterPng(request.path), "image/png");
        });
        signIn(jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("TOKEN-1")));
    }
    int gets(const QString &path) const { return int(server.requests("GET", path).size()); }
};

// Waits in real time, unlike the pauses on the fixture's clock. It lets the picture come to rest
// before a screenshot, and gives an unwanted request the time to show up before a test states
// there was none.
void settle()
{
    QTest::qWait(400);
}

// The item's named actions, after Qt's own (press, focus).
QStringList actionNames(QQuickItem *item)
{
    // A missing item, or one without an accessible interface or actions, gives an empty list
    // instead of a crash, the same answer as an item that offers nothing.
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    auto *actions = iface ? iface->actionInterface() : nullptr;
    auto names = actions ? actions->actionNames() : QStringList();
    // Qt adds these two by itself. Without them the tests can compare the whole list, order
    // included.
    names.removeAll(QAccessibleActionInterface::pressAction());
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

// Triggers an action the way an assistive tool does, without mouse or focus. The item must exist
// and offer actions, as nothing is checked here.
void doAction(QQuickItem *item, const QString &name)
{
    QAccessible::queryAccessibleInterface(item)->actionInterface()->doAction(name);
}

// A series with one season of two episodes: e1 new (watched once `e1Played` says so), e2 watched
// and a favourite.
void serveSeries(FakeMediaServer &server, std::shared_ptr<bool> e1Played = std::make_shared<bool>(false))
{
    server.route("GET", QStringLiteral("/Items/s1"),
                 FakeResponse::json({{"Id", "s1"},
                                     {"Name", "Harbour Lights"},
                                     {"Type", "Series"},
                                     {"ProductionYear", 2021},
                                     {"CommunityRating", 7.0},
                                     {"Overview", "Boats and people."}}));
    // A second season is listed so that the picker has a choice. The episodes route below does not
    // look at the season and answers the same for both.
    server.route("GET", QStringLiteral("/Shows/s1/Seasons"),
                 page({Json{{"Id", "x1"}, {"Name", "Temporada 1"}, {"Type", "Season"}, {"IndexNumber", 1}},
                       Json{{"Id", "x2"}, {"Type", "Season"}, {"IndexNumber", 2}}}));
    // The flag is shared and captured by value, so it lives as long as the route does, and a test
    // that sets it changes the next answer. The 26,400,000,000 ticks are 2,640 seconds, the 44
    // minutes read out in the row's name.
    server.route("GET", QStringLiteral("/Shows/s1/Episodes"), [e1Played](const RecordedRequest &) {
        return page({Json{{"Id", "e1"},
                          {"Name", "Pilot"},
                          {"Type", "Episode"},
                          {"IndexNumber", 1},
                          {"RunTimeTicks", 26'400'000'000},
                          {"SeriesId", "s1"},
                          {"UserData", {{"Played", *e1Played}}}},
                     Json{{"Id", "e2"},
                          {"Name", "Storm"},
                          {"Type", "Episode"},
                          {"IndexNumber", 2},
                          {"SeriesId", "s1"},
                          {"UserData", {{"Played", true}, {"IsFavorite", true}}}}});
    });
}

} // namespace

class TestDetailScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        // Switches accessibility on without an assistive tool being connected, since the tests
        // read names and trigger actions through it.
        QAccessible::setActive(true);
    }

    // Follows a film without a saved position from loading to playing. The cast has one person for
    // each case: Ana without an image tag, Bo with tag and id, Cy with a tag but no id.
    void aMoviePage()
    {
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items/m1"),
                       FakeResponse::json({{"Id", "m1"},
                                           {"Name", "Night Train"},
                                           {"Type", "Movie"},
                                           {"ProductionYear", 2019},
                                           {"RunTimeTicks", 54'000'000'000},
                                           {"CommunityRating", 6.84},
                                           {"Overview", "A long night."},
                                           {"People",
                                            {{{"Name", "Ana"}, {"Role", "Mara"}},
                                             {{"Name", "Bo"}, {"Id", "p2"}, {"PrimaryImageTag", "t"}},
                                             {{"Name", "Cy"}, {"PrimaryImageTag", "t"}}}}}));
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("m1")}},
               {1280, 720});
        // The button does not exist until the screen has made it, so its presence is tested before
        // its visibility, on each attempt.
        QTRY_VERIFY(f.item(QStringLiteral("playButton")) && f.item(QStringLiteral("playButton"))->isVisible());
        // The label depends on the saved position: none gives PLAY, while theResumeDialog, which
        // has one, expects CONTINUE.
        QCOMPARE(f.item(QStringLiteral("playButton"))->property("text").toString(), QStringLiteral("PLAY"));
        // 54,000,000,000 ticks are 5,400 seconds, or 1h 30m, and the rating of 6.84 is cut to one
        // decimal.
        QCOMPARE(accessibleName(f.item(QStringLiteral("metadataRow"))), QStringLiteral("2019, 1h 30m, ★ 6.8"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("synopsis"))), QStringLiteral("Synopsis: A long night."));
        // Only a person with both an image tag and an id has a picture, fetched without credentials.
        QTRY_VERIFY(!f.server.requests("GET", QStringLiteral("/Items/p2/Images/Primary")).isEmpty());
        // The whole query is compared, so nothing besides the width, a token for instance, may be
        // in the address. The header is checked apart.
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Items/p2/Images/Primary")).first().query,
                 QStringLiteral("maxWidth=200"));
        QVERIFY(!f.server.requests("GET", QStringLiteral("/Items/p2/Images/Primary")).first().header("Authorization"));
        // The portrait shows once its picture is decoded, which a busy machine takes a while for.
        QTRY_VERIFY(f.item(QStringLiteral("castPortrait_Bo"))->isVisible());
        settle();
        f.harness->screenshot(f.window, QStringLiteral("detail-movie"));
        // Checked only after Bo's portrait is up and the page has settled, so that Cy's would have
        // had time to appear.
        QVERIFY(!f.item(QStringLiteral("castPortrait_Cy"))->isVisible());
        // The cast reaches the page as a list model.
        auto *cast = f.item(QStringLiteral("castList"))->property("model").value<QAbstractItemModel *>();
        QVERIFY(cast);
        // The tester goes through the model handed to the QML list and reports broken indexes or
        // roles as test failures.
        QAbstractItemModelTester tester(cast, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(cast->rowCount(), 3);
        // Return on the play button opens the player at once (no saved position).
        f.item(QStringLiteral("playButton"))->forceActiveFocus();
        QTest::keyClick(f.window, Qt::Key_Return);
        // The clock is not moved before this: the 250 ms pause belongs to the resume question,
        // which does not come up here.
        QTRY_COMPARE(f.location(), QStringLiteral("/player/m1"));
    }

    // The resume question on screen: its buttons and a press outside it.
    void theResumeDialog_data()
    {
        // The first column is the name of the button to press; an empty one stands for a press
        // beside the dialog. A null start means from the beginning.
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QVariant>("startMs");
        QTest::newRow("continue") << QStringLiteral("resumeContinue") << true << QVariant(qint64(600'000));
        QTest::newRow("from the start") << QStringLiteral("startBeginning") << true << QVariant();
        QTest::newRow("outside") << QString() << false << QVariant();
    }
    // Repeats the model's resume question with the real dialog, whose closing must lead to the
    // same three outcomes. The saved 6,000,000,000 ticks are 600,000 ms, hence 0:10:00.
    void theResumeDialog()
    {
        QFETCH(QString, press);
        QFETCH(bool, opens);
        QFETCH(QVariant, startMs);
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items/m1"),
                       FakeResponse::json({{"Id", "m1"},
                                           {"Name", "Night Train"},
                                           {"Type", "Movie"},
                                           {"RunTimeTicks", 54'000'000'000},
                                           {"UserData", {{"PlaybackPositionTicks", 6'000'000'000}}}}));
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("m1")}},
               {1280, 720});
        // The label changes once the item and its saved position have arrived. A click before that
        // would not bring up the question.
        QTRY_COMPARE(f.item(QStringLiteral("playButton"))->property("text").toString(), QStringLiteral("CONTINUE"));
        click(f.window, f.item(QStringLiteral("playButton")));
        QTRY_VERIFY(f.item(QStringLiteral("resumePrompt")) && f.item(QStringLiteral("resumePrompt"))->isVisible());
        auto *prompt = f.item(QStringLiteral("resumePrompt"));
        QCOMPARE(prompt->property("text").toString(), QStringLiteral("Continue from 0:10:00?"));
        // The fade runs in real time, so moving the fixture's clock would not help.
        QTest::qWait(300); // the dialog has faded in
        if (press == u"resumeContinue")
            f.harness->screenshot(f.window, QStringLiteral("detail-resume"));
        // The point lies near the lower left corner of the 1280 by 720 window, away from the
        // dialog in the middle.
        if (press.isEmpty())
            QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 700));
        else
            click(f.window, f.item(press));
        QTRY_VERIFY(!prompt->isVisible());
        // The player opens 250 ms after the answer, so the clock is moved only when the dialog is
        // gone. For the press outside the same step proves that nothing was waiting.
        f.clock->advance(std::chrono::milliseconds(250));
        // There is no page to wait for in this case: pending events are run and the location must
        // still be home.
        if (!opens) {
            QCoreApplication::processEvents();
            QCOMPARE(f.location(), core::routes::home);
            return;
        }
        QTRY_COMPARE(f.location(), QStringLiteral("/player/m1"));
        const auto *args = f.router()->currentPage()->payloadAs<core::PlayerRouteArgs>();
        QVERIFY(args);
        // A null would read as 0 in the comparison of numbers, so whether there is a position is
        // compared first.
        QCOMPARE(args->startPositionMs().isNull(), startMs.isNull());
        if (!startMs.isNull())
            QCOMPARE(args->startPositionMs().toLongLong(), startMs.toLongLong());
    }

    // Walks from the season picker to an episode and into the player with the keyboard alone, and
    // checks on the way which pictures the page asked for.
    void aSeriesPageByKeyboard()
    {
        ScreensFixture f;
        serveSeries(f.server);
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("s1")}},
               {1280, 720});
        QTRY_VERIFY(f.item(QStringLiteral("episode_0")));
        QTRY_VERIFY(f.item(QStringLiteral("seasonPicker"))->isVisible());
        QCOMPARE(accessibleName(f.item(QStringLiteral("seasonPicker"))), QStringLiteral("Season: Temporada 1"));
        // A series of a source with seasons offers shuffle once the item has loaded.
        QTRY_VERIFY(f.item(QStringLiteral("shuffleButton"))->isVisible());
        settle();
        f.harness->screenshot(f.window, QStringLiteral("detail-series"));
        // The backdrop and the thumbnails come at their widths, without credentials.
        QTRY_COMPARE(f.server.requests("GET", QStringLiteral("/Items/s1/Images/Primary")).size(), 1);
        QTRY_COMPARE(f.server.requests("GET", QStringLiteral("/Items/e1/Images/Primary")).size(), 1);
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Items/s1/Images/Primary")).first().query,
                 QStringLiteral("maxWidth=1920"));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Items/e1/Images/Primary")).first().query,
                 QStringLiteral("maxWidth=400"));
        // Goes through the whole log and not just the first hits, so that a picture requested from
        // any part of the page is covered.
        for (const auto &request : f.server.requests()) {
            if (request.path.contains(QStringLiteral("/Images/")))
                QVERIFY2(!request.header("Authorization") && !request.header("X-Emby-Token"),
                         qPrintable(request.target()));
        }

        // The page scrolls to whatever takes the focus below the fold.
        const auto onScreen = [&f](QQuickItem *item) {
            // The position is mapped to the window, which takes the scrolling into account. An
            // item counts as on screen only when its top and its bottom both lie within the
            // window's height.
            const auto top = item->mapToScene(QPointF()).y();
            return top >= 0 && top + item->height() <= f.window->height();
        };
        // The focus is given with the reason Tab, so that the page treats it as a step by
        // keyboard.
        f.item(QStringLiteral("seasonPicker"))->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(onScreen(f.item(QStringLiteral("seasonPicker"))));
        // Tab leads from the picker straight to the first episode, and Backtab has to lead the
        // same way back.
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("episode_0")));
        QTRY_VERIFY(onScreen(f.item(QStringLiteral("episode_0"))));
        settle();
        f.harness->screenshot(f.window, QStringLiteral("detail-series-episodes"));
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("seasonPicker")));
        QTest::keyClick(f.window, Qt::Key_Tab);
        // Return on a row plays it: e1 has no saved position, so the player opens without a
        // question.
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/e1"));
    }

    // An episode without a picture keeps its placeholder, icon included, when the row is hovered
    // or focused: the box stays darker than the row behind it.
    void anEpisodeWithoutPictureKeepsItsPlaceholder()
    {
        // The picture of e1 is refused with a 404, so the row has to fall back on its placeholder;
        // the other pictures are still served by the wildcard route.
        ScreensFixture f;
        serveSeries(f.server);
        f.server.route("GET", QStringLiteral("/Items/e1/Images/Primary"), FakeResponse::json(Json::object(), 404));
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("s1")}},
               {1280, 720});
        QTRY_VERIFY(f.item(QStringLiteral("episode_0")));
        auto *row = f.item(QStringLiteral("episode_0"));
        QTRY_VERIFY(findItem(row, QStringLiteral("thumbnailPlaceholder")));
        // Looks the parts up again on each call, so a placeholder that was removed or hidden is
        // noticed. The colours are compared by lightness: with a row as light as the box, the
        // placeholder would no longer stand out.
        const auto placeholderStands = [&] {
            auto *box = findItem(row, QStringLiteral("thumbnailPlaceholder"));
            auto *icon = findItem(row, QStringLiteral("thumbnailPlaceholderIcon"));
            const auto boxColour = box ? box->property("color").value<QColor>() : QColor();
            const auto rowColour = findItem(row, QStringLiteral("rowBackground"))->property("color").value<QColor>();
            return box && box->isVisible() && icon && icon->isVisible()
                && boxColour.lightness() < rowColour.lightness();
        };
        QVERIFY(placeholderStands());
        // Focus changes the row's background, and the placeholder is checked again at once.
        row->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(placeholderStands());
        // The pointer goes to the middle of the row. The hover reaches the item through the event
        // loop, so it is waited for before the colours are compared.
        QTest::mouseMove(f.window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(row->property("hovered").toBool());
        QVERIFY(placeholderStands());
    }

    // Each episode row offers marking it watched and favouring it, by name for assistive tools
    // and from the keyboard menu; the season picker offers marking the whole season.
    void episodeRowActions()
    {
        ScreensFixture f;
        auto e1Played = std::make_shared<bool>(false);
        serveSeries(f.server, e1Played);
        // Marking e1 as watched sets the flag, so the next episode listing reports it as played.
        // This lets the test see the change come back from the server and not just from the
        // screen.
        f.server.route("POST", QStringLiteral("/UserPlayedItems/e1"), [e1Played](const RecordedRequest &) {
            *e1Played = true;
            return FakeResponse::json(Json::object());
        });
        // The other toggles need only an accepted request, so wildcard routes answer them and the
        // listing stays as it was.
        for (const char *method : {"POST", "DELETE"}) {
            f.server.route(method, QStringLiteral("/UserPlayedItems/*"), FakeResponse::json(Json::object()));
            f.server.route(method, QStringLiteral("/UserFavoriteItems/*"), FakeResponse::json(Json::object()));
        }
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("s1")}});
        QTRY_VERIFY(f.item(QStringLiteral("episode_1")));
        auto *fresh = f.item(QStringLiteral("episode_0"));
        auto *watched = f.item(QStringLiteral("episode_1"));
        // The names follow the state: e1 is neither watched nor a favourite, e2 is both, so each
        // row offers the opposite of what it has.
        QCOMPARE(actionNames(fresh),
                 (QStringList{QStringLiteral("Mark as watched"), QStringLiteral("Add to favourites")}));
        QCOMPARE(actionNames(watched),
                 (QStringList{QStringLiteral("Mark as unwatched"), QStringLiteral("Remove from favourites")}));
        QVERIFY(accessibleName(fresh).startsWith(QStringLiteral("Episodio 1, Pilot, 44 min, No visto")));

        // Each toggle sends its request and reloads the season's episodes.
        const int listed = f.gets(QStringLiteral("/Shows/s1/Episodes"));
        doAction(fresh, QStringLiteral("Add to favourites"));
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/UserFavoriteItems/e1")).size(), 1);
        // The season is read again after the toggle, so the second row is looked up anew before it
        // is used.
        QTRY_VERIFY(f.gets(QStringLiteral("/Shows/s1/Episodes")) > listed);
        QTRY_VERIFY(f.item(QStringLiteral("episode_1")));
        // e2 is watched, so this sends DELETE. It is also a favourite, and the check after it
        // makes sure that mark was not removed along with the other.
        doAction(f.item(QStringLiteral("episode_1")), QStringLiteral("Mark as unwatched"));
        QTRY_COMPARE(f.server.requests("DELETE", QStringLiteral("/UserPlayedItems/e2")).size(), 1);
        QCOMPARE(f.server.requests("DELETE", QStringLiteral("/UserFavoriteItems/e2")).size(), 0);

        auto *picker = f.item(QStringLiteral("seasonPicker"));
        // Season x1 comes without a played state, so the picker offers to mark it as watched.
        QCOMPARE(actionNames(picker), QStringList{QStringLiteral("Mark season as watched")});
        doAction(picker, QStringLiteral("Mark season as watched"));
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/UserPlayedItems/x1")).size(), 1);

        // The keyboard menu: Shift+F10 or the Menu key on the focused row; Escape gives the focus back.
        QTRY_VERIFY(f.item(QStringLiteral("episode_0")));
        // A QPointer turns null when the row is destroyed, so the end of the test can tell a row
        // that was kept from a new one of the same name.
        QPointer<QQuickItem> row = f.item(QStringLiteral("episode_0"));
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(f.item(QStringLiteral("episodeAction_mark_watched"))
                    && f.item(QStringLiteral("episodeAction_mark_watched"))->isVisible());
        // The menu offers the actions that fit the state of the row: e1 is not a favourite yet, so
        // the entry is the one that adds it.
        QVERIFY(f.item(QStringLiteral("episodeAction_add_favorite")));
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.focused(), row.data());
        QCOMPARE(f.location(), core::routes::home); // Escape closed the menu, not the page
        // The Menu key has to open the same menu as Shift+F10.
        QTest::keyClick(f.window, Qt::Key_Menu);
        QTRY_VERIFY(f.item(QStringLiteral("episodeAction_mark_watched"))->isVisible());
        // Counted just before the click, because the earlier toggles have read the list several
        // times already.
        const int before = f.gets(QStringLiteral("/Shows/s1/Episodes"));
        click(f.window, f.item(QStringLiteral("episodeAction_mark_watched")));
        // Still only one request for e1: marking the season sent x1, and the first menu was closed
        // without a choice.
        QTRY_COMPARE(f.server.requests("POST", QStringLiteral("/UserPlayedItems/e1")).size(), 1);
        QCOMPARE(f.location(), core::routes::home); // an action plays nothing
        // The reloaded season keeps the row, and the keyboard focus on it.
        QTRY_VERIFY(f.gets(QStringLiteral("/Shows/s1/Episodes")) > before);
        // The name turns to "Visto" only when the new listing has reached the row. The comma and
        // the capital letter keep "No visto" from matching.
        QTRY_VERIFY(accessibleName(f.item(QStringLiteral("episode_0"))).contains(QStringLiteral(", Visto")));
        QVERIFY2(row, "the row was made anew");
        // The same object must still stand for the episode. A row built anew would have lost the
        // focus that is checked last.
        QCOMPARE(f.item(QStringLiteral("episode_0")), row.data());
        QCOMPARE(actionNames(row).value(0), QStringLiteral("Mark as unwatched"));
        QTRY_COMPARE(f.focused(), row.data());
    }

    // Offline the page is read from the downloads: the chip shows, the rating goes, neither the
    // episode row nor the season picker offers an action, and no artwork is fetched.
    void offlineOffersNoActions()
    {
        // Builds a download record by hand and cuts the connection after signing in. The server
        // has no route for the series here, so what the page shows has to come from that record.
        ScreensFixture f;
        const QString video = f.dirs.root() + QStringLiteral("/pilot.mkv");
        {
            // The inner block closes the file, so its bytes are written out before anything refers
            // to it. The contents do not matter, as the test plays nothing.
            QFile file(video);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not really a film");
        }
        media::DownloadItem record;
        // The id is made from the same user and server address that start() signs in with, the
        // episode and the quality.
        record.id = media::downloadId(QStringLiteral("u1@") + f.server.baseUrl(), QStringLiteral("e1"),
                                      settings::QualityProfile::direct);
        record.mediaItemId = QStringLiteral("e1");
        record.title = QStringLiteral("Pilot");
        record.seriesId = QStringLiteral("s1");
        record.seriesName = QStringLiteral("Harbour Lights");
        record.localFilePath = video;
        // The stored JSON names the series and the season number as well, which is what a series
        // page with a season and its episode can be built from.
        record.mediaItemJson = Json{{"Id", "e1"},
                                    {"Name", "Pilot"},
                                    {"Type", "Episode"},
                                    {"SeriesId", "s1"},
                                    {"SeriesName", "Harbour Lights"},
                                    {"ParentIndexNumber", 1},
                                    {"IndexNumber", 1}};
        record.status = media::DownloadStatus::completed;
        record.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, DateTime::Zone::Local);
        // Handed to the fixture before start(), so that the record is there when the app signs in.
        f.records = {record};
        f.start();
        f.monitor->setConnections({connectivity::ConnectionKind::None});
        // The screen is shown only after the catalogue has gone offline; otherwise the page could
        // begin with reads from the server.
        QTRY_VERIFY(f.container->read(library::catalogOfflineProvider));
        // Signing in has made requests of its own, so only those after this mark are judged at the
        // end.
        const int requests = f.server.requestCount();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("s1")}},
               {1280, 720});
        QTRY_VERIFY(f.item(QStringLiteral("episode_0")));
        QVERIFY(f.item(QStringLiteral("offlineChip"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("ratingBar"))->isVisible());
        auto *row = f.item(QStringLiteral("episode_0"));
        QCOMPARE(actionNames(row), QStringList());
        QCOMPARE(actionNames(f.item(QStringLiteral("seasonPicker"))), QStringList());
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_F10, Qt::ShiftModifier);
        // A menu that must not open cannot be waited for, so it gets 100 ms to appear. Its absence
        // and the unmoved focus are checked after that.
        QTest::qWait(100);
        QVERIFY(!f.item(QStringLiteral("episodeAction_add_favorite")));
        QCOMPARE(f.focused(), row);
        // Gives a picture request the time to reach the log before the log is searched for one.
        settle();
        for (const auto &request : f.server.requests().mid(requests))
            QVERIFY2(!request.path.contains(QStringLiteral("/Images/")), qPrintable(request.target()));
    }

    // Goes from typing to an opened hit without the mouse. The film and the episode differ in how
    // they are named and in the actions they offer.
    void theSearchScreen()
    {
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items"),
                       page({Json{{"Id", "h1"}, {"Name", "Heat"}, {"Type", "Movie"}, {"ProductionYear", 1995}},
                             Json{{"Id", "h2"},
                                  {"Name", "Pilot"},
                                  {"Type", "Episode"},
                                  {"SeriesName", "Heat Wave"},
                                  {"ParentIndexNumber", 2},
                                  {"IndexNumber", 5}}}));
        f.start();
        f.show(QStringLiteral("SearchScreen.qml"), {}, {1280, 720});
        auto *field = f.item(QStringLiteral("searchField"));
        // The screen gives the field the focus by itself; the keys below are sent to the window
        // and would otherwise go elsewhere.
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : {'h', 'e', 'a', 't'})
            QTest::keyClick(f.window, c);
        // The search starts 300 ms after the last letter on the fixture's clock, so without this
        // step no hit would come.
        f.clock->advance(std::chrono::milliseconds(300));
        QTRY_VERIFY(f.item(QStringLiteral("hit_1")));
        // An episode is announced by its series and not by its own title: season 2 and episode 5
        // give S2:E5, followed by its place among the hits.
        QCOMPARE(accessibleName(f.item(QStringLiteral("hit_1"))), QStringLiteral("Heat Wave. S2:E5. 2 of 2."));
        settle();
        f.harness->screenshot(f.window, QStringLiteral("search-results"));
        // A hit is a media card, with the card's named actions and its keyboard menu.
        QCOMPARE(actionNames(f.item(QStringLiteral("hit_0"))),
                 (QStringList{QStringLiteral("Play"), QStringLiteral("Mark as watched"),
                              QStringLiteral("Add to favourites")}));
        // For the episode, only the favourite action is offered.
        QCOMPARE(actionNames(f.item(QStringLiteral("hit_1"))), QStringList{QStringLiteral("Add to favourites")});
        // Down moves from the text field to the first hit, where the card's keyboard menu can be
        // opened.
        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("hit_0")));
        QTest::keyClick(f.window, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(f.item(QStringLiteral("cardAction_play"))
                    && f.item(QStringLiteral("cardAction_play"))->isVisible());
        QTest::keyClick(f.window, Qt::Key_Escape);
        // Escape closes the menu and has to give the focus back to the same card, because the
        // Return that follows goes to whatever holds it.
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("hit_0")));
        QTest::keyClick(f.window, Qt::Key_Return);
        // Return on a film's card opens its detail page; playing it is left to the named action
        // and the menu.
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/h1"));
    }
};

QTEST_MAIN(TestDetailScreens)
#include "test_detail_screens.moc"
