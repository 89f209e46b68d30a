#include "library_screens_fixture.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_extras.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>

using namespace velmo;
using namespace velmo::test;
using Json = FakeLibrary::Json;

namespace {

const QString kMovies = QStringLiteral("lib-movies");
const QString kShows = QStringLiteral("lib-shows");

QList<Json> episodes(int count, const QString &prefix)
{
    QList<Json> out;
    for (int i = 1; i <= count; ++i)
        out.append(
            FakeLibrary::episodeJson(prefix + QString::number(i), QStringLiteral("s-") + prefix + QString::number(i),
                                     QStringLiteral("Show ") + QString::number(i), QStringLiteral("Pilot"), 1, i));
    return out;
}

// Two libraries, three home rows of `rowLength` cards each.
void fillHome(FakeLibrary &library, int rowLength = 12)
{
    library.libraries = {{kMovies, QStringLiteral("Movies"), QStringLiteral("movies"), FakeLibrary::movies(30)},
                         {kShows, QStringLiteral("Shows"), QStringLiteral("tvshows"), {}}};
    library.resume[kShows] = episodes(rowLength, QStringLiteral("r"));
    library.nextUp[kShows] = episodes(rowLength, QStringLiteral("u"));
    library.latest[kMovies] = FakeLibrary::movies(rowLength, QStringLiteral("n"));
}

// A page of a season's episodes, answered by the season asked for.
FakeResponse episodesOf(const RecordedRequest &request)
{
    const auto season = request.queryValue(QStringLiteral("seasonId")).value_or(QString());
    Json items = Json::array();
    const int first = season == u"x2" ? 3 : 1;
    for (int n = first; n < first + 2; ++n)
        items.push_back(FakeLibrary::episodeJson(
            QStringLiteral("e") + QString::number(n), QStringLiteral("s9"), QStringLiteral("Harbour"),
            QStringLiteral("Part ") + QString::number(n), season == u"x2" ? 2 : 1, n));
    return FakeResponse::json({{"Items", items}, {"TotalRecordCount", items.size()}});
}

// A series "s9" with two seasons of two episodes, among the latest of the shows library.
void serveSeries(LibraryScreensFixture &f)
{
    const auto series = FakeLibrary::seriesJson(QStringLiteral("s9"), QStringLiteral("Harbour"), 3);
    f.library.libraries = {{kShows, QStringLiteral("Shows"), QStringLiteral("tvshows"), {series}}};
    f.library.latest[kShows] = {series};
    // The series' next-up episode, asked for by the series' id.
    f.library.overrides[QStringLiteral("nextUp")] = [](const RecordedRequest &request) -> std::optional<FakeResponse> {
        if (request.queryValue(QStringLiteral("seriesId")) != u"s9")
            return std::nullopt;
        Json items = Json::array({FakeLibrary::episodeJson(QStringLiteral("e2"), QStringLiteral("s9"),
                                                           QStringLiteral("Harbour"), QStringLiteral("Part 2"), 1, 2)});
        return FakeResponse::json({{"Items", items}, {"TotalRecordCount", 1}});
    };
    f.server.route("GET", QStringLiteral("/Shows/s9/Seasons"),
                   FakeResponse::json({{"Items",
                                        {{{"Id", "x1"}, {"Name", "Season 1"}, {"Type", "Season"}, {"IndexNumber", 1}},
                                         {{"Id", "x2"}, {"Name", "Season 2"}, {"Type", "Season"}, {"IndexNumber", 2}}}},
                                       {"TotalRecordCount", 2}}));
    f.server.route("GET", QStringLiteral("/Shows/s9/Episodes"), &episodesOf);
    f.server.route("POST", QStringLiteral("/UserPlayedItems/*"), FakeResponse::json({{"Played", true}}));
}

void sendKey(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QGuiApplication::sendEvent(window, &release);
}

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (auto *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

QString focusedName(const LibraryScreensFixture &f)
{
    return f.focused() ? f.focused()->objectName() : QString();
}

// Whether the whole of `item` lies inside `view` (both in scene coordinates), within a pixel.
bool within(const QQuickItem *item, const QQuickItem *view)
{
    const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).adjusted(-1, -1, 1, 1);
    return shown.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
}

QAccessibleInterface *accessible(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

QAccessible::Role roleOf(QQuickItem *item)
{
    auto *iface = accessible(item);
    return iface ? iface->role() : QAccessible::NoRole;
}

QString nameOf(QQuickItem *item)
{
    auto *iface = accessible(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The visible menu entry that has the keyboard focus, or "".
QString focusedEntry(const LibraryScreensFixture &f)
{
    auto *focused = f.focused();
    return focused && focused->inherits("QQuickMenuItem") ? focused->objectName() : QString();
}

// Whether every entry of the open menu holding the focused entry is as wide as its text needs.
bool entriesFit(const LibraryScreensFixture &f)
{
    auto *focused = f.focused();
    if (!focused || !focused->inherits("QQuickMenuItem") || !focused->parentItem())
        return false;
    for (auto *entry : focused->parentItem()->childItems()) {
        if (entry->inherits("QQuickMenuItem") && entry->width() + 0.5 < entry->implicitWidth())
            return false;
    }
    return true;
}

void waitIdle(LibraryScreensFixture &f)
{
    QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
}

} // namespace

// Keyboard and assistive-tool paths through the library screens, the shells and the settings,
// in the whole app by the keyboard alone.
class TestKeyboardPaths : public QObject {
    Q_OBJECT

    static void openLibraryPage(LibraryScreensFixture &f, const QString &id, const QString &name)
    {
        auto item = std::make_shared<const media::MediaItem>(media::MediaItem{id}.with(&media::MediaItem::name, name));
        f.container->read(core::routerProvider)->push(core::routes::libraryOf(id), std::any(item));
        QTRY_VERIFY(f.topScreen() && f.topScreen()->objectName() == QStringLiteral("libraryPage"));
        waitIdle(f);
    }

    // Presses Tab until `name` has the focus (at most `presses` times).
    static bool tabTo(LibraryScreensFixture &f, const QString &name, int presses = 40,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < presses && focusedName(f) != name; ++i)
            sendKey(f.window, Qt::Key_Tab, modifiers);
        return focusedName(f) == name;
    }

    // Starts the home screen with its three rows filled and goes from the side rail into the
    // content by Tab; true once the first card of the first row has the focus.
    static bool enterHomeRows(LibraryScreensFixture &f)
    {
        fillHome(f.library);
        f.start();
        QAccessible::setActive(true);
        if (!QTest::qWaitFor([&] {
                return f.item(QStringLiteral("card_r1")) && f.item(QStringLiteral("card_u1"))
                    && f.item(QStringLiteral("card_n0001"));
            }))
            return false;
        if (!tabTo(f, QStringLiteral("destination_0")))
            return false;
        sendKey(f.window, Qt::Key_Tab);
        return focusedName(f) == QStringLiteral("card_r1");
    }

private Q_SLOTS:
    void initTestCase() { prepareScreenTests(); }
    // Assistive tools come after the screens are made, as a screen reader joins a running app:
    // what the screens declare must survive the controls' own set-up then.
    void init() { QAccessible::setActive(false); }
    void cleanup() { QAccessible::setActive(false); }

    // Left and Right walk the cards of a home row, Up and Down the rows; the card with the focus
    // is scrolled into sight both ways.
    void homeRowsWalkByArrows()
    {
        LibraryScreensFixture f;
        QVERIFY2(enterHomeRows(f), qPrintable(focusedName(f)));

        const auto list = f.item(QStringLiteral("homeList"));
        // The card has the focus, drawn by its ring, and lies wholly in sight in its row, with its
        // caption under it and the row's heading over it.
        const auto shown = [&](const QString &card) {
            auto *focused = f.focused();
            if (!focused || focused->objectName() != card)
                return false;
            auto *overlay = f.inside(focused, QStringLiteral("cardOverlay"));
            if (!overlay || !overlay->property("ringVisible").toBool())
                return false;
            auto *row = focused->parentItem();
            while (row && row->objectName() != u"sectionRow")
                row = row->parentItem();
            auto *heading = row ? f.inside(row->parentItem(), QStringLiteral("sectionHeading")) : nullptr;
            auto *withCaption = focused->parentItem();
            return heading && QTest::qWaitFor([&] {
                       return within(focused, list) && within(focused, row) && within(withCaption, list)
                           && within(withCaption, row) && within(heading, list);
                   });
        };
        sendKey(f.window, Qt::Key_Right);
        sendKey(f.window, Qt::Key_Right);
        QVERIFY2(shown(QStringLiteral("card_r3")), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Left);
        QVERIFY2(shown(QStringLiteral("card_r2")), qPrintable(focusedName(f)));
        for (int i = 0; i < 12; ++i)
            sendKey(f.window, Qt::Key_Right);
        QVERIFY2(shown(QStringLiteral("card_r12")), qPrintable(focusedName(f)));

        // Down lands on a card of the next row, under the one left; Up goes back to it.
        const qreal column = f.focused()->mapToScene(QPointF(f.focused()->width() / 2, 0)).x();
        sendKey(f.window, Qt::Key_Down);
        const QString underneath = focusedName(f);
        QVERIFY2(underneath.startsWith(u"card_u") && shown(underneath), qPrintable(underneath));
        QCOMPARE(f.focused()->mapToScene(QPointF(f.focused()->width() / 2, 0)).x(), column);
        sendKey(f.window, Qt::Key_Down);
        QVERIFY2(focusedName(f).startsWith(u"card_n") && shown(focusedName(f)), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Down);
        QVERIFY2(focusedName(f).startsWith(u"card_n"), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Up);
        QVERIFY2(shown(underneath), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Up);
        QVERIFY2(shown(QStringLiteral("card_r12")), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.location().startsWith(u"/detail/r"));
    }

    // Only the tab on screen takes part in the focus order: the kept-alive overview and
    // catalogue stay out of it while the genres show, and come back with their tab.
    void onlyTheShownTabIsInTheFocusOrder()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.library.genres[kMovies] = {{{"Id", "g1"}, {"Name", "Drama"}}, {{"Id", "g2"}, {"Name", "Comedy"}}};
        f.start();
        QAccessible::setActive(true);
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        auto *page = f.topScreen();
        const auto tab = [&](const QString &key) { return f.inside(page, QStringLiteral("tab_") + key); };
        // By the keyboard: the cover, the catalogue, then the genres.
        QVERIFY(tabTo(f, QStringLiteral("tab_cover")));
        QTRY_VERIFY(f.inside(page, QStringLiteral("latest_n0001")));
        for (const auto *key : {"catalog", "genres"}) {
            QVERIFY(tabTo(f, QStringLiteral("tab_") + QLatin1String(key)));
            sendKey(f.window, Qt::Key_Space);
            QTRY_VERIFY(tab(QLatin1String(key))->property("checked").toBool());
        }
        QTRY_VERIFY(f.inside(page, QStringLiteral("genre_g1")));
        auto *pages = f.inside(page, QStringLiteral("libraryTabPages"));
        QTRY_COMPARE(pages->property("currentItem").value<QQuickItem *>()->mapToScene(QPointF()).x(),
                     pages->mapToScene(QPointF()).x());
        // The kept-alive catalogue holds its first page (which may come after the genres).
        QTRY_VERIFY(f.inside(page, QStringLiteral("gridCard_m0001")));
        // What holds the tab's content is named by the tab shown.
        QCOMPARE(nameOf(pages), QStringLiteral("Genres"));

        // A full round of Tab meets only what is on screen, each named and visibly focused.
        const auto walkRound = [&](const QString &start, const QStringList &hidden) {
            QStringList met;
            for (int i = 0; i < 30; ++i) {
                sendKey(f.window, Qt::Key_Tab);
                auto *focused = f.focused();
                QVERIFY(focused);
                const QString name = focused->objectName();
                QVERIFY2(isInside(focused, page), qPrintable(name));
                QVERIFY2(within(focused, page), qPrintable(name));
                QVERIFY2(!nameOf(focused).isEmpty(),
                         qPrintable(name + u' ' + QLatin1String(focused->metaObject()->className())));
                for (const auto &prefix : hidden)
                    QVERIFY2(!name.startsWith(prefix), qPrintable(name));
                met << name;
                if (name == start)
                    break;
            }
            QCOMPARE(met.constLast(), start);
        };
        walkRound(QStringLiteral("tab_genres"),
                  {QStringLiteral("gridCard_"), QStringLiteral("latest_"), QStringLiteral("resume_")});
        QVERIFY(f.location().startsWith(u"/library/"));

        // Back to the catalogue: its grid is in the order again.
        QVERIFY(tabTo(f, QStringLiteral("tab_catalog")));
        sendKey(f.window, Qt::Key_Space);
        QTRY_VERIFY(tab(QStringLiteral("catalog"))->property("checked").toBool());
        QTRY_COMPARE(pages->property("currentItem").value<QQuickItem *>()->mapToScene(QPointF()).x(),
                     pages->mapToScene(QPointF()).x());
        QCOMPARE(nameOf(pages), QStringLiteral("Catalogue"));
        sendKey(f.window, Qt::Key_Tab);
        QVERIFY(tabTo(f, QStringLiteral("gridCard_m0001"), 3));
        walkRound(QStringLiteral("gridCard_m0001"),
                  {QStringLiteral("genre_"), QStringLiteral("latest_"), QStringLiteral("resume_")});
    }

    // Every page that is pushed over another closes on Escape, Alt+Left and the mouse's Back
    // button, whichever control has the focus.
    void everyPushedPageClosesOnBack_data()
    {
        QTest::addColumn<QString>("location");
        for (const auto &route : core::appRoutes({})) {
            if (route.pattern == core::routes::splash || route.pattern == core::routes::login
                || route.pattern == core::routes::home)
                continue;
            QString location = route.pattern;
            location.replace(QStringLiteral(":itemId"), QStringLiteral("m0001"))
                .replace(QStringLiteral(":libraryId"), kMovies);
            QTest::newRow(qPrintable(route.pattern)) << location;
        }
    }
    void everyPushedPageClosesOnBack()
    {
        QFETCH(QString, location);
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")));
        auto router = f.container->read(core::routerProvider);
        const auto open = [&] {
            router->push(location);
            QTRY_COMPARE(f.location(), location);
            waitIdle(f);
            QTRY_VERIFY(f.focused() && isInside(f.focused(), f.topScreen()));
        };
        // The player leaves once its engine has answered the pause, which waits behind the
        // engine's start: seconds on a busy machine.
        constexpr int leaving = 30'000;
        open();
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), core::routes::home, leaving);
        waitIdle(f);
        open();
        sendKey(f.window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), core::routes::home, leaving);
        waitIdle(f);
        open();
        QTest::mouseClick(f.window, Qt::BackButton, Qt::NoModifier, QPoint(640, 400));
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), core::routes::home, leaving);
    }

    // The season picker's named action is on the Menu key as the cards' are; an episode row is a
    // button whose press plays the episode.
    void seasonAndEpisodeActionsByKeyboard()
    {
        LibraryScreensFixture f;
        serveSeries(f);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_s9")));
        f.item(QStringLiteral("card_s9"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/s9"));
        waitIdle(f);
        auto *page = f.topScreen();
        QTRY_VERIFY(f.inside(page, QStringLiteral("episode_0")));
        // The series' next-up episode is asked for once (counted once it has come).
        QTRY_VERIFY(page->property("model").value<QObject *>()->property("hasNextUp").toBool());
        const auto nextUps = f.server.requests("GET", QStringLiteral("/Shows/NextUp"));
        QCOMPARE(
            std::count_if(nextUps.begin(), nextUps.end(),
                          [](const RecordedRequest &r) { return r.queryValue(QStringLiteral("seriesId")) == u"s9"; }),
            1);

        auto *picker = f.inside(page, QStringLiteral("seasonPicker"));
        QVERIFY(tabTo(f, QStringLiteral("seasonPicker")));
        QVERIFY(accessible(picker));
        auto *actions = accessible(picker)->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QStringLiteral("Mark season as watched")));
        for (const auto key : {Qt::Key_Menu, Qt::Key_F10}) {
            sendKey(f.window, key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
            QTRY_COMPARE(focusedEntry(f), QStringLiteral("seasonAction_mark_season_watched"));
            QCOMPARE(nameOf(f.focused()), QStringLiteral("Mark season as watched"));
            QVERIFY(entriesFit(f));
            sendKey(f.window, Qt::Key_Escape);
            QTRY_COMPARE(f.focused(), picker);
            QCOMPARE(f.location(), QStringLiteral("/detail/s9"));
        }
        sendKey(f.window, Qt::Key_Menu);
        QTRY_COMPARE(focusedEntry(f), QStringLiteral("seasonAction_mark_season_watched"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.count("POST", QStringLiteral("/UserPlayedItems/x1")), 1);
        QTRY_COMPARE(f.focused(), picker);

        // The episode row: a button, its press plays; its own actions are on the Menu key.
        auto *row = f.inside(page, QStringLiteral("episode_0"));
        QVERIFY(accessible(row) && accessible(row)->actionInterface());
        QCOMPARE(roleOf(row), QAccessible::Button);
        QCOMPARE(accessible(row)->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(f.focused(), row);
        sendKey(f.window, Qt::Key_Menu);
        QTRY_COMPARE(focusedEntry(f), QStringLiteral("episodeAction_mark_watched"));
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.focused(), row);
        accessible(row)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.location(), QStringLiteral("/player/e1"));
    }

    // A menu opened by the keyboard starts on its first entry; the sort menu tells assistive
    // tools which field is chosen.
    void keyboardMenusStartOnTheirFirstEntry()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_n0002")));
        auto *card = f.item(QStringLiteral("card_n0002"));
        card->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Menu);
        QTRY_COMPARE(focusedEntry(f), QStringLiteral("cardAction_play"));
        QVERIFY(entriesFit(f));
        sendKey(f.window, Qt::Key_Down);
        QCOMPARE(focusedEntry(f), QStringLiteral("cardAction_mark_watched"));
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.focused(), card);

        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        QVERIFY(tabTo(f, QStringLiteral("sortButton")));
        const auto chosenOf = [&] {
            QStringList checked;
            for (const auto *field : {"SortName", "DateCreated", "PremiereDate", "ProductionYear", "CommunityRating"}) {
                auto *entry = f.item(QStringLiteral("sort_") + QLatin1String(field));
                if (!accessible(entry))
                    return QStringList{QStringLiteral("no entry ") + QLatin1String(field)};
                const auto state = accessible(entry)->state();
                if (!state.checkable)
                    return QStringList{QStringLiteral("not checkable: ") + QLatin1String(field)};
                if (state.checked)
                    checked << QLatin1String(field);
            }
            return checked;
        };
        for (const auto key : {Qt::Key_Space, Qt::Key_Return}) {
            sendKey(f.window, key);
            QTRY_COMPARE(focusedEntry(f), QStringLiteral("sort_SortName"));
            QCOMPARE(chosenOf(), QStringList{QStringLiteral("SortName")});
            sendKey(f.window, Qt::Key_Escape);
            QTRY_COMPARE(focusedName(f), QStringLiteral("sortButton"));
        }
        // Choosing by the keyboard moves the check.
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(focusedEntry(f), QStringLiteral("sort_SortName"));
        sendKey(f.window, Qt::Key_Down);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.topScreen()->property("model").value<QObject *>()->property("sortBy").toString(),
                     QStringLiteral("DateCreated"));
        QTRY_COMPARE(focusedName(f), QStringLiteral("sortButton"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(focusedEntry(f), QStringLiteral("sort_SortName"));
        QCOMPARE(chosenOf(), QStringList{QStringLiteral("DateCreated")});
    }

    // Shift+Tab from the content enters the rail on the destination shown; the narrow shell puts
    // the content before its bottom bar; the detail page starts with its back button.
    void theFocusOrderOfTheShellsAndTheDetailPage()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        awaitTask(f.store->setStringList(QStringLiteral("hidden_library_ids"), {QStringLiteral("lib-other")}));
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("hiddenLibrariesSwitch"))
                    && f.item(QStringLiteral("hiddenLibrariesSwitch"))->isVisible());
        QTRY_VERIFY(f.item(QStringLiteral("destination_2"))
                    && f.item(QStringLiteral("destination_2"))->property("label").toString().startsWith(u"Movies"));
        f.item(QStringLiteral("destination_2"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("gridCard_m0001")));
        QVERIFY(tabTo(f, QStringLiteral("gridCard_m0001"), 3));
        sendKey(f.window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(f), QStringLiteral("destination_2"));
        // Tab from the rail goes into the content; Tab from the end of the content comes round to
        // the destination shown again. The arrows reach every entry, the switch for hidden
        // libraries included.
        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(focusedName(f), QStringLiteral("gridCard_m0001"));
        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(focusedName(f), QStringLiteral("destination_2"));
        for (int i = 0; i < 6; ++i)
            sendKey(f.window, Qt::Key_Down);
        QVERIFY(isInside(f.focused(), f.item(QStringLiteral("hiddenLibrariesSwitch"))));
        QVERIFY(!nameOf(f.focused()).isEmpty());
        sendKey(f.window, Qt::Key_Up);
        QCOMPARE(focusedName(f), QStringLiteral("destination_4"));

        // The detail page: the back button first, then the page.
        f.item(QStringLiteral("gridCard_m0001"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/m0001"));
        waitIdle(f);
        QTRY_COMPARE(focusedName(f), QStringLiteral("playButton"));
        QVERIFY(tabTo(f, QStringLiteral("detailBack"), 20));
        sendKey(f.window, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY2(isInside(f.focused(), f.topScreen()), qPrintable(focusedName(f)));
        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(focusedName(f), QStringLiteral("detailBack"));
        QCOMPARE(f.window->contentItem()->nextItemInFocusChain(true), f.focused());
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
        waitIdle(f);

        // The narrow shell (on home, as the rail was): nothing hidden holds the focus (the
        // kept-alive search tab's field), and Tab goes through the content first, then the bar.
        f.item(QStringLiteral("destination_0"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("homeDashboard")));
        f.setLayout(settings::AppLayoutMode::mobile);
        QTRY_VERIFY(f.item(QStringLiteral("mobileShell")));
        QTRY_VERIFY(f.item(QStringLiteral("card_n0001")));
        QTRY_VERIFY(f.item(QStringLiteral("searchField")));
        QVERIFY2(!f.focused() || f.focused()->isVisible(), qPrintable(focusedName(f)));
        QStringList order;
        for (int i = 0; i < 7; ++i) {
            sendKey(f.window, Qt::Key_Tab);
            QVERIFY(f.focused() && f.focused()->isVisible());
            order << focusedName(f);
        }
        QCOMPARE(order,
                 (QStringList{QStringLiteral("card_r1"), QStringLiteral("card_u1"), QStringLiteral("card_n0001"),
                              QStringLiteral("tab_home"), QStringLiteral("tab_libraries"), QStringLiteral("tab_search"),
                              QStringLiteral("tab_settings")}));
        // The search tab, once shown, takes the keyboard into its field.
        sendKey(f.window, Qt::Key_Left);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(focusedName(f), QStringLiteral("searchField"));
        // The libraries tab, shown for the first time, takes it into its screen, which is named.
        f.item(QStringLiteral("tab_libraries"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("librarySelection")));
        auto *selection = f.item(QStringLiteral("librarySelection"));
        QTRY_VERIFY2(f.focused() && isInside(f.focused(), selection), qPrintable(focusedName(f)));
        QCOMPARE(nameOf(f.focused()), QStringLiteral("Libraries"));
        sendKey(f.window, Qt::Key_Tab);
        QVERIFY2(focusedName(f).startsWith(u"libraryCard_"), qPrintable(focusedName(f)));
    }

    // An assistive tool's default action on a control does what a press does: a card opens its
    // item, a rail entry its screen, a settings switch flips.
    void theDefaultActionIsAPress()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")));
        const auto act = [](QQuickItem *item, const QString &action) {
            auto *iface = accessible(item);
            QVERIFY(iface && iface->actionInterface());
            QCOMPARE(iface->actionInterface()->actionNames().value(0), action);
            iface->actionInterface()->doAction(action);
        };
        act(f.item(QStringLiteral("card_r1")), QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/r1"));
        waitIdle(f);
        act(f.inside(f.topScreen(), QStringLiteral("detailBack")), QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.location(), core::routes::home);
        waitIdle(f);
        QTRY_VERIFY(f.item(QStringLiteral("destination_4")));
        act(f.item(QStringLiteral("destination_4")), QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f.item(QStringLiteral("subtitleReadingRow")));
        act(f.item(QStringLiteral("subtitleReadingRow")), QAccessibleActionInterface::toggleAction());
        QTRY_COMPARE(f.store->getBool(QStringLiteral("pref_subtitle_reading")), std::optional<bool>(false));
    }

    // Each page is named by its title for assistive tools.
    void pagesAreNamedByTheirTitles()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")));
        QCOMPARE(nameOf(f.topScreen()), QStringLiteral("Korvel Velmo"));
        QCOMPARE(nameOf(f.item(QStringLiteral("homeDashboard"))), QStringLiteral("Home"));
        QCOMPARE(roleOf(f.item(QStringLiteral("homeDashboard"))), QAccessible::PageTab);
        // Headings made before assistive tools came stay headings.
        auto *heading = f.inside(f.item(QStringLiteral("continueWatchingRow")), QStringLiteral("sectionHeading"));
        QCOMPARE(roleOf(heading), QAccessible::Heading);
        QCOMPARE(nameOf(heading), QStringLiteral("Continue watching"));
        // What has the focus after sign-in has a name.
        QTRY_VERIFY(f.focused());
        QVERIFY2(!nameOf(f.focused()).isEmpty(),
                 qPrintable(focusedName(f) + QLatin1String(f.focused()->metaObject()->className())));

        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        QCOMPARE(nameOf(f.topScreen()), QStringLiteral("Movies"));
        f.container->read(core::routerProvider)->push(core::routes::detailOf(QStringLiteral("m0003")));
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/m0003"));
        waitIdle(f);
        QTRY_COMPARE(nameOf(f.topScreen()), QStringLiteral("Movie 0003"));
        QCOMPARE(roleOf(f.topScreen()), QAccessible::PageTab);
        f.container->read(core::routerProvider)->push(core::routes::manageLibraries);
        QTRY_COMPARE(f.location(), core::routes::manageLibraries);
        waitIdle(f);
        QCOMPARE(nameOf(f.topScreen()), QStringLiteral("Manage libraries"));
        f.container->read(core::routerProvider)->go(core::routes::home);
        QTRY_COMPARE(f.location(), core::routes::home);
        waitIdle(f);

        // The shell's destinations: search and settings, in the rail and in the bottom bar.
        for (const auto mode : {settings::AppLayoutMode::tablet, settings::AppLayoutMode::mobile}) {
            f.setLayout(mode);
            QTRY_VERIFY(f.item(mode == settings::AppLayoutMode::tablet ? QStringLiteral("tabletShell")
                                                                       : QStringLiteral("mobileShell")));
            const QString settingsEntry = mode == settings::AppLayoutMode::tablet ? QStringLiteral("destination_4")
                                                                                  : QStringLiteral("tab_settings");
            QTRY_VERIFY(f.item(settingsEntry));
            click(f.window, f.item(settingsEntry));
            QTRY_VERIFY(f.item(QStringLiteral("settingsScreen"))
                        && f.item(QStringLiteral("settingsScreen"))->isVisible());
            QCOMPARE(nameOf(f.item(QStringLiteral("settingsScreen"))), QStringLiteral("Settings"));
            const QString searchEntry = mode == settings::AppLayoutMode::tablet ? QStringLiteral("destination_1")
                                                                                : QStringLiteral("tab_search");
            click(f.window, f.item(searchEntry));
            QTRY_VERIFY(f.item(QStringLiteral("searchScreen")) && f.item(QStringLiteral("searchScreen"))->isVisible());
            QCOMPARE(nameOf(f.item(QStringLiteral("searchScreen"))), QStringLiteral("Search"));
        }
    }

    // Whatever assistive tools can focus on the screens has a name and a role: the home rows, a
    // library page's three tabs, the detail page, the settings, library management and search,
    // in both shells.
    void everyFocusableControlIsNamed()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.library.genres[kMovies] = {{{"Id", "g1"}, {"Name", "Drama"}}};
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("card_n0001")));
        QCOMPARE(unnamedFocusables(f.window).join(u','), QString());
        auto router = f.container->read(core::routerProvider);

        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        for (const auto *key : {"cover", "catalog", "genres"}) {
            auto *tab = f.inside(f.topScreen(), QStringLiteral("tab_") + QLatin1String(key));
            click(f.window, tab);
            QTRY_VERIFY(tab->property("checked").toBool());
            waitIdle(f);
            QTRY_VERIFY(f.inside(f.topScreen(),
                                 key == std::string_view("genres")        ? QStringLiteral("genre_g1")
                                     : key == std::string_view("catalog") ? QStringLiteral("gridCard_m0001")
                                                                          : QStringLiteral("latest_n0001")));
            QCOMPARE(unnamedFocusables(f.window).join(u','), QString());
        }
        for (const auto &location : {core::routes::detailOf(QStringLiteral("m0001")), core::routes::manageLibraries}) {
            router->push(location);
            QTRY_COMPARE(f.location(), location);
            waitIdle(f);
            QTRY_VERIFY(f.focused() && isInside(f.focused(), f.topScreen()));
            QCOMPARE(unnamedFocusables(f.window).join(u','), QString());
            // A drop-down is one node: the choice it shows is no text field of its own (which the
            // desktop's bridge lists as a focusable editable text without a name).
            for (auto *box : f.topScreen()->findChildren<QQuickItem *>()) {
                if (!box->inherits("QQuickComboBox"))
                    continue;
                auto *shown = box->property("contentItem").value<QQuickItem *>();
                QVERIFY2(shown && !shown->inherits("QQuickTextInput"), qPrintable(box->objectName()));
            }
        }
        router->go(core::routes::home);
        QTRY_COMPARE(f.location(), core::routes::home);
        waitIdle(f);

        for (const auto mode : {settings::AppLayoutMode::tablet, settings::AppLayoutMode::mobile}) {
            f.setLayout(mode);
            const bool rail = mode == settings::AppLayoutMode::tablet;
            QTRY_VERIFY(f.item(rail ? QStringLiteral("tabletShell") : QStringLiteral("mobileShell")));
            const QStringList entries = rail
                ? QStringList{QStringLiteral("destination_0"), QStringLiteral("destination_1"),
                              QStringLiteral("destination_4")}
                : QStringList{QStringLiteral("tab_home"), QStringLiteral("tab_libraries"), QStringLiteral("tab_search"),
                              QStringLiteral("tab_settings")};
            for (const auto &entry : entries) {
                QTRY_VERIFY(f.item(entry));
                f.item(entry)->forceActiveFocus(Qt::TabFocusReason);
                sendKey(f.window, Qt::Key_Return);
                QTRY_VERIFY2(f.item(entry)->property("selected").toBool(), qPrintable(entry));
                waitIdle(f);
                QCOMPARE(unnamedFocusables(f.window).join(u','), QString());
            }
        }
    }

    // The settings' section headings are headings; library management opens on its first
    // switch; another layout keeps the user on the settings with the focus on the layout row.
    void settingsByKeyboard()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        QAccessible::setActive(true);
        QTRY_VERIFY(f.item(QStringLiteral("destination_4")));
        QVERIFY(tabTo(f, QStringLiteral("destination_0")));
        for (int i = 0; i < 4; ++i)
            sendKey(f.window, Qt::Key_Down);
        QCOMPARE(focusedName(f), QStringLiteral("destination_4"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("settingsScreen")));
        auto *screen = f.item(QStringLiteral("settingsScreen"));
        QStringList headings;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->isVisible() && roleOf(item) == QAccessible::Heading)
                headings << nameOf(item);
            for (auto *child : item->childItems())
                collect(child);
        };
        QTRY_VERIFY(f.inside(screen, QStringLiteral("downloadsSection"))->isVisible());
        collect(screen);
        QCOMPARE(headings,
                 (QStringList{QStringLiteral("Settings"), QStringLiteral("Accessibility"), QStringLiteral("Downloads"),
                              QStringLiteral("Playback"), QStringLiteral("Appearance"),
                              QStringLiteral("Account and servers"), QStringLiteral("Legal"),
                              QStringLiteral("Developer options")}));

        // Library management, and back.
        sendKey(f.window, Qt::Key_Tab);
        QVERIFY(tabTo(f, QStringLiteral("manageLibrariesRow")));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), core::routes::manageLibraries);
        waitIdle(f);
        QTRY_COMPARE(focusedName(f), QStringLiteral("library_0"));
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
        waitIdle(f);
        QTRY_COMPARE(focusedName(f), QStringLiteral("manageLibrariesRow"));

        // Another layout: the narrow shell opens on its settings, the layout row focused.
        QVERIFY(tabTo(f, QStringLiteral("layoutRow")));
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("option_1")) && f.item(QStringLiteral("option_1"))->isVisible());
        QTRY_VERIFY(f.focused() && f.focused()->objectName().startsWith(u"option_"));
        f.item(QStringLiteral("option_1"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Space);
        QTRY_VERIFY(f.item(QStringLiteral("mobileShell")));
        QTRY_VERIFY(f.item(QStringLiteral("tab_settings"))->property("selected").toBool());
        QTRY_COMPARE(focusedName(f), QStringLiteral("layoutRow"));
        QVERIFY(f.item(QStringLiteral("settingsScreen"))->isVisible());
        // And back to the rail the same way.
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.item(QStringLiteral("option_2")) && f.item(QStringLiteral("option_2"))->isVisible());
        f.item(QStringLiteral("option_2"))->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_Space);
        QTRY_VERIFY(f.item(QStringLiteral("tabletShell")));
        QTRY_COMPARE(focusedName(f), QStringLiteral("layoutRow"));
        QVERIFY(f.item(QStringLiteral("destination_4"))->property("selected").toBool());
    }

    // Up, Down and Shift+Tab into a home row land on the card last focused there; into a row the
    // focus has not been in, Up and Down land on the card under or over the one left.
    void homeRowsKeepTheirCard()
    {
        LibraryScreensFixture f;
        QVERIFY2(enterHomeRows(f), qPrintable(focusedName(f)));
        const auto press = [&](Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            for (int i = 0; i < times; ++i)
                sendKey(f.window, key, modifiers);
            return focusedName(f);
        };
        QCOMPARE(press(Qt::Key_Right, 2), QStringLiteral("card_r3"));
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("card_u3"));
        QCOMPARE(press(Qt::Key_Right, 4), QStringLiteral("card_u7"));
        QCOMPARE(press(Qt::Key_Up), QStringLiteral("card_r3"));
        QCOMPARE(press(Qt::Key_Down), QStringLiteral("card_u7"));
        QCOMPARE(press(Qt::Key_Tab, 1, Qt::ShiftModifier), QStringLiteral("card_r3"));
        QVERIFY(!nameOf(f.focused()).isEmpty());
        QCOMPARE(press(Qt::Key_Down, 2), QStringLiteral("card_n0007"));
        QCOMPARE(press(Qt::Key_Left, 5), QStringLiteral("card_n0002"));
        QCOMPARE(press(Qt::Key_Up), QStringLiteral("card_u7"));
        QCOMPARE(press(Qt::Key_Tab, 1, Qt::ShiftModifier), QStringLiteral("card_r3"));
        QCOMPARE(press(Qt::Key_Down, 2), QStringLiteral("card_n0002"));
    }

    // "Try to connect again" by keyboard: while the banner stays the retry keeps the focus; once
    // connected the banner goes, and the page's first control has the focus.
    void theFocusAfterTryingToConnectAgain()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        auto down = std::make_shared<bool>(true);
        f.library.overrides[QStringLiteral("views")] = [down](const RecordedRequest &) -> std::optional<FakeResponse> {
            if (*down)
                return FakeResponse::json({{"message", "down"}}, 503);
            return std::nullopt;
        };
        f.start();
        QAccessible::setActive(true);
        auto *banner = f.item(QStringLiteral("offlineBanner"));
        auto *text = f.item(QStringLiteral("offlineBannerText"));
        const QString offline = QStringLiteral("No connection: showing what is available offline");
        QTRY_COMPARE(text->property("text").toString(), offline);
        QVERIFY(banner->isVisible());
        QVERIFY(tabTo(f, QStringLiteral("retryConnectionButton")));

        // Still down.
        const int before = f.gets(QStringLiteral("/UserViews"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.gets(QStringLiteral("/UserViews")), before + 1);
        QTRY_COMPARE(text->property("text").toString(), offline);
        QVERIFY(banner->isVisible());
        QCOMPARE(focusedName(f), QStringLiteral("retryConnectionButton"));

        // Connected.
        *down = false;
        sendKey(f.window, Qt::Key_Return);
        QTRY_VERIFY(!banner->isVisible());
        QTRY_COMPARE(focusedName(f), QStringLiteral("destination_0"));
        QCOMPARE(nameOf(f.focused()), QStringLiteral("Home"));
    }
};

QTEST_MAIN(TestKeyboardPaths)
#include "test_keyboard_paths.moc"
