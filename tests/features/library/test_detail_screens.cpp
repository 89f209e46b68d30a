#include "library_screen_fixture.h"

#include "support/fake_media_server.h"

using namespace velmo;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

FakeResponse page(const QList<Json> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return FakeResponse::json({{"Items", list}, {"TotalRecordCount", items.size()}});
}

struct ScreensFixture : LibraryScreenFixture {
    FakeMediaServer server;

    void start()
    {
        server.route("GET", QStringLiteral("/UserViews"),
                     page({Json{{"Id", "lib"}, {"Name", "Films"}, {"Type", "CollectionFolder"}, {"CollectionType", "movies"}}}));
        sources::MediaServer source;
        source.id = QStringLiteral("u1@") + server.baseUrl();
        source.name = QStringLiteral("u1");
        source.url = server.baseUrl();
        source.token = QStringLiteral("TOKEN-1");
        source.userId = QStringLiteral("u1");
        source.type = sources::ServerType::jellyfin;
        signIn(source);
    }
};

void settle()
{
    QTest::qWait(400);
}

} // namespace

class TestDetailScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        QAccessible::setActive(true);
    }

    void aMoviePage()
    {
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items/m1"),
                       FakeResponse::json({{"Id", "m1"}, {"Name", "Night Train"}, {"Type", "Movie"},
                                           {"ProductionYear", 2019}, {"RunTimeTicks", 54'000'000'000},
                                           {"CommunityRating", 6.84}, {"Overview", "A long night."},
                                           {"People", {{{"Name", "Ana"}, {"Role", "Mara"}}}}}));
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("m1")}});
        QTRY_VERIFY(f.item(QStringLiteral("playButton")) && f.item(QStringLiteral("playButton"))->isVisible());
        QCOMPARE(f.item(QStringLiteral("playButton"))->property("text").toString(), QStringLiteral("PLAY"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("metadataRow"))), QStringLiteral("2019, 1h 30m, ★ 6.8"));
        QCOMPARE(accessibleName(f.item(QStringLiteral("synopsis"))), QStringLiteral("Synopsis: A long night."));
        settle();
        f.harness->screenshot(f.window, QStringLiteral("detail-movie"));
        // Return on the play button opens the player at once (no saved position).
        f.item(QStringLiteral("playButton"))->forceActiveFocus();
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/m1"));
    }

    void aSeriesPageByKeyboard()
    {
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items/s1"),
                       FakeResponse::json({{"Id", "s1"}, {"Name", "Harbour Lights"}, {"Type", "Series"},
                                           {"ProductionYear", 2021}, {"CommunityRating", 7.0},
                                           {"Overview", "Boats and people."}}));
        f.server.route("GET", QStringLiteral("/Shows/s1/Seasons"),
                       page({Json{{"Id", "x1"}, {"Name", "Temporada 1"}, {"Type", "Season"}, {"IndexNumber", 1}},
                             Json{{"Id", "x2"}, {"Type", "Season"}, {"IndexNumber", 2}}}));
        f.server.route("GET", QStringLiteral("/Shows/s1/Episodes"),
                       page({Json{{"Id", "e1"}, {"Name", "Pilot"}, {"Type", "Episode"}, {"IndexNumber", 1},
                                  {"RunTimeTicks", 26'400'000'000}, {"SeriesId", "s1"}},
                             Json{{"Id", "e2"}, {"Name", "Storm"}, {"Type", "Episode"}, {"IndexNumber", 2},
                                  {"SeriesId", "s1"}}}));
        f.start();
        f.show(QStringLiteral("MediaDetailScreen.qml"), {{QStringLiteral("itemId"), QStringLiteral("s1")}}, {1280, 1400});
        QTRY_VERIFY(f.item(QStringLiteral("episode_0")));
        QTRY_VERIFY(f.item(QStringLiteral("seasonPicker"))->isVisible());
        QCOMPARE(accessibleName(f.item(QStringLiteral("seasonPicker"))), QStringLiteral("Season: Temporada 1"));
        // A series of a source with seasons offers shuffle once the item has loaded.
        QTRY_VERIFY(f.item(QStringLiteral("shuffleButton"))->isVisible());
        settle();
        f.harness->screenshot(f.window, QStringLiteral("detail-series"));

        f.item(QStringLiteral("seasonPicker"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("episode_0")));
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("seasonPicker")));
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/e1"));
    }

    void theSearchScreen()
    {
        ScreensFixture f;
        f.server.route("GET", QStringLiteral("/Items"),
                       page({Json{{"Id", "h1"}, {"Name", "Heat"}, {"Type", "Movie"}, {"ProductionYear", 1995}},
                             Json{{"Id", "h2"}, {"Name", "Pilot"}, {"Type", "Episode"}, {"SeriesName", "Heat Wave"},
                                  {"ParentIndexNumber", 2}, {"IndexNumber", 5}}}));
        f.start();
        f.show(QStringLiteral("SearchScreen.qml"));
        auto *field = f.item(QStringLiteral("searchField"));
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : {'h', 'e', 'a', 't'})
            QTest::keyClick(f.window, c);
        f.clock->advance(std::chrono::milliseconds(300));
        QTRY_VERIFY(f.item(QStringLiteral("hit_1")));
        QCOMPARE(accessibleName(f.item(QStringLiteral("hit_1"))), QStringLiteral("Heat Wave. S2:E5. 2 of 2."));
        settle();
        f.harness->screenshot(f.window, QStringLiteral("search-results"));
        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("hit_0")));
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/h1"));
    }
};

QTEST_MAIN(TestDetailScreens)
#include "test_detail_screens.moc"
