/*
 * Drives the app's home, library, catalogue and genre screens in a window against a fake server,
 * and checks what is drawn, what accessibility tools are told and which requests go out. A typical
 * test makes a LibraryScreensFixture, fills its FakeLibrary through fillHome, adds overrides,
 * calls start() and then finds items by objectName. Whatever the first requests or the first frame
 * depend on (overrides, stored settings, download records, the connection) has to be set before
 * start(). Later changes go through shared flags that the overrides read, and take effect when
 * something is asked again. Requests and redraws finish in their own time, so most results are
 * polled with the QTRY macros, and the request counts show what was or wasn't fetched.
 */
#include "library_screens_fixture.h"

#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/route_extras.h"
#include "app/features/library/presentation/screens/tablet_navigation_shell_model.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "app/shared/widgets/waiting_beat.h"
#include "platform/router/router.h"

#include <QAccessibleActionInterface>
#include <QImage>
#include <QKeyEvent>

#include <algorithm>

using namespace velmo;
using namespace velmo::test;
using Json = FakeLibrary::Json;

namespace {

// These ids are also the last part of the "/library/<id>" path and of names such as
// "libraryCard_lib-movies", so the tests build both from them.
const QString kMovies = QStringLiteral("lib-movies");
const QString kShows = QStringLiteral("lib-shows");

// Ids count from 1 and aren't padded: episodes(3, "r") gives r1, r2 and r3, where r2 belongs to
// the series "s-r2" called "Show 2" and is its season 1, episode 2. The films from
// FakeLibrary::movies have padded ids instead, so the tests look for card_r2 but card_n0002.
QList<Json> episodes(int count, const QString &prefix)
{
    QList<Json> out;
    for (int i = 1; i <= count; ++i)
        out.append(
            FakeLibrary::episodeJson(prefix + QString::number(i), QStringLiteral("s-") + prefix + QString::number(i),
                                     QStringLiteral("Show ") + QString::number(i), QStringLiteral("Pilot"), 1, i));
    return out;
}

// Two libraries; rows of `rowLength` cards in each home row.
void fillHome(FakeLibrary &library, int rowLength = 12)
{
    // The order matters: tests change libraries[0] as Movies and libraries[1] as Shows, and the
    // rail test counts its places in the same order. The 30 films are what "Movies (30 items)"
    // reads later. Shows starts with no items, although the home rows below do have episodes for
    // it.
    library.libraries = {{kMovies, QStringLiteral("Movies"), QStringLiteral("movies"), FakeLibrary::movies(30)},
                         {kShows, QStringLiteral("Shows"), QStringLiteral("tvshows"), {}}};
    // The prefixes r, u and n keep the three rows apart, so one name finds one card: card_r1 to
    // continue, card_u1 next up, card_n0001 recently added. The catalogue's own films begin with
    // m.
    library.resume[kShows] = episodes(rowLength, QStringLiteral("r"));
    library.nextUp[kShows] = episodes(rowLength, QStringLiteral("u"));
    library.latest[kMovies] = FakeLibrary::movies(rowLength, QStringLiteral("n"));
}

// Sends the press and the release straight to the window, because QTest::keyClick has no way to
// mark a key as auto-repeated. sendEvent returns once the event has been handled, so callers can
// check the focus on the next line without polling.
void sendKey(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false)
{
    // A Tab from a keyboard carries the tab character as its text, so the event built here does
    // too; other keys are sent without text.
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    // sendEvent doesn't take ownership of the event, so an object on the stack is right here;
    // postEvent would need one from the heap.
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QGuiApplication::sendEvent(window, &release);
}

// The objectName of the nearest ancestor (or the item) whose name starts with `prefix`.
QString nameUp(QQuickItem *item, const QString &prefix)
{
    // Climbs the visual tree (parentItem), not the QObject one. With an empty prefix the first
    // item already matches, so the result is the item's own name; tabLeavesARow uses that for its
    // failure message.
    for (auto *p = item; p; p = p->parentItem()) {
        if (p->objectName().startsWith(prefix))
            return p->objectName();
    }
    // A null item, or no match up to the root, gives an empty string.
    return {};
}

// An item counts as inside itself, and a null item is inside nothing, so a lost focus makes the
// check false instead of crashing.
bool isInside(QQuickItem *item, QQuickItem *ancestor)
{
    for (auto *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// The names of the visible home rows, top to bottom.
QStringList shownRows(LibraryScreensFixture &f)
{
    QList<QQuickItem *> rows;
    // This order only decides what is looked up. The result is sorted by place on screen below, so
    // a row drawn in the wrong place shows up as a wrong list.
    for (const auto *name : {"continueWatchingRow", "nextUpRow", "latestRow"}) {
        auto *row = f.item(QLatin1String(name));
        // A row that failed or is empty may still exist as an item, so it counts as shown only
        // when it is visible and takes up height.
        if (row && row->isVisible() && row->height() > 0)
            rows.append(row);
    }
    // Scene coordinates make the rows comparable even if they don't share a parent.
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
    QStringList names;
    // A row that holds a loadingRow placeholder gets a suffix, as in "nextUpRow:loading". One list
    // comparison therefore checks the order, the presence and the state of the rows together.
    for (auto *row : rows)
        names << row->objectName()
                + (findItem(row, QStringLiteral("loadingRow")) ? QStringLiteral(":loading") : QString());
    return names;
}

// The card's named actions, after Qt's own (press, focus).
QStringList actionNames(QQuickItem *card)
{
    auto *iface = QAccessible::queryAccessibleInterface(card);
    // Both the interface and its action part can be null. The result is then an empty list, so the
    // caller's comparison fails with a readable difference and not with a crash.
    auto *actions = iface ? iface->actionInterface() : nullptr;
    auto names = actions ? actions->actionNames() : QStringList();
    names.removeAll(QAccessibleActionInterface::pressAction());
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

// Wraps a ready list as a task, the form a provider's override has to return. The list is taken by
// value on purpose: a coroutine keeps its parameters in its own frame, while a reference could
// outlive the list it points to.
QCoro::Task<QList<media::MediaItem>> listOf(QList<media::MediaItem> items)
{
    co_return items;
}

// A completed download of a film, its file (and poster, when a path is given) written.
media::DownloadItem downloadedFilm(LibraryScreensFixture &f, const QString &id, const QString &title,
                                   const QString &poster = {})
{
    const QString video = f.dirs.root() + u'/' + id + QStringLiteral(".mkv");
    QFile film(video);
    // QVERIFY can't be used here, since it leaves the function with a plain return and this one
    // has to return a record. qFatal stops the whole run, so no test goes on without its file.
    if (!film.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(video));
    film.write("not really a film");
    media::DownloadItem record;
    // The download's id is derived from the source, the item and the quality profile, so it
    // differs from the item id; cards and routes are named after the item id.
    record.id = media::downloadId(f.source.id, id, settings::QualityProfile::direct);
    record.mediaItemId = id;
    record.title = title;
    record.localFilePath = video;
    // Without a poster path the record keeps its default image path and no picture file is
    // written.
    if (!poster.isEmpty()) {
        // The file is closed, and so flushed, at the end of this block. A test can then write a
        // larger picture over it at the same path.
        QFile file(poster);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(poster));
        file.write(FakeLibrary::posterPng(QStringLiteral("poster")));
        record.localImagePath = poster;
    }
    record.mediaItemJson = FakeLibrary::movieJson(id, title, 2001);
    record.status = media::DownloadStatus::completed;
    // A fixed moment, so the record doesn't depend on when the tests run.
    record.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, DateTime::Zone::Local);
    return record;
}

} // namespace

// Qt Test runs the private slots as tests, apart from its reserved names: a slot ending in _data
// supplies the rows for the test of the same name, and that test runs once per row. The static
// helpers above the slots aren't slots, so they are never run as tests.
class TestLibraryScreens : public QObject {
    Q_OBJECT

    // Opens "/library/<id>" as the library selection does, with the library's item along.
    static void openLibraryPage(LibraryScreensFixture &f, const QString &id, const QString &name)
    {
        // with() gives a changed copy, so the item has an id and a name and nothing else set here.
        // std::any is read back by exact type: a shared_ptr to a non-const MediaItem would be a
        // different payload from this one.
        auto item = std::make_shared<const media::MediaItem>(media::MediaItem{id}.with(&media::MediaItem::name, name));
        f.container->read(core::routerProvider)->push(core::routes::libraryOf(id), std::any(item));
        QTRY_VERIFY(f.topScreen() && f.topScreen()->objectName() == QStringLiteral("libraryPage"));
        // The top screen can already be the new page while the router is still moving it into
        // place. Waiting for busy to clear keeps the next click from aiming at a moving target.
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
    }
    static void showTab(LibraryScreensFixture &f, const QString &key)
    {
        // Looked up inside the top screen because the shell underneath names its tabs tab_ as
        // well, and offlineLibraryOpens puts two library pages on top of each other.
        auto *tab = f.inside(f.topScreen(), QStringLiteral("tab_") + key);
        click(f.window, tab);
        QTRY_VERIFY(tab->property("checked").toBool());
        // The page has slid into place.
        auto *pages = f.inside(f.topScreen(), QStringLiteral("libraryTabPages"));
        // currentItem can be null while the page is being made, and the next check reads through
        // it, so this wait has to come first.
        QTRY_VERIFY(pages->property("currentItem").value<QQuickItem *>());
        QTRY_COMPARE(pages->property("currentItem").value<QQuickItem *>()->mapToScene(QPointF()).x(),
                     pages->mapToScene(QPointF()).x());
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test.
    void initTestCase() { prepareScreenTests(); }

    // The three rows in their order, each by its state: a placeholder while loading, nothing when
    // failed or empty; captions of episodes and movies.
    void homeRowsInOrderAndByState()
    {
        // With three cards in each row, the accessible names below end in "of 3".
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        // The override keeps a copy of the shared pointer, so the test can change the answer later
        // without installing a new override. While the flag is true the request gets no answer;
        // afterwards nullopt hands the request back to the fake library's own data.
        auto held = std::make_shared<bool>(true);
        f.library.overrides[QStringLiteral("nextUp")] = [held](const RecordedRequest &) -> std::optional<FakeResponse> {
            if (*held)
                return FakeResponse::stall();
            return std::nullopt;
        };
        // A 500 for the recently-added row: the expected list below has neither the row nor a
        // placeholder for it, so a failed row takes no space.
        f.library.overrides[QStringLiteral("latest")] = [](const RecordedRequest &) -> std::optional<FakeResponse> {
            return FakeResponse::json({{"message", "broken"}}, 500);
        };
        // Started after the overrides are in place, so the very first requests already meet them.
        f.start();
        QTRY_COMPARE(shownRows(f),
                     (QStringList{QStringLiteral("continueWatchingRow"), QStringLiteral("nextUpRow:loading")}));

        auto *card = f.item(QStringLiteral("card_r2"));
        QVERIFY(card);
        // The parts are the series, the episode with its title, the progress, and the place in the
        // row. r2 is the second entry made by episodes(3, "r"), hence "Show 2", "S1:E2" and "2 of
        // 3".
        QCOMPARE(accessibleName(card), QStringLiteral("Show 2. S1:E2 - Pilot, 34% watched. 2 of 3."));
        auto *row = f.item(QStringLiteral("continueWatchingRow"));
        QCOMPARE(accessibleName(f.inside(row, QStringLiteral("section"))),
                 QStringLiteral("Continue watching, horizontal list"));

        *held = false;
        // The recently-added override is removed, while the one for next up stays and now lets
        // requests through because its flag is false.
        f.library.overrides.remove(QStringLiteral("latest"));
        // Changing the fake server's data doesn't reach the app by itself. Invalidating the two
        // providers drops the stalled and the failed result, so both rows are asked for again.
        f.container->invalidate(library::nextUpItemsProvider);
        f.container->invalidate(library::latestItemsProvider(library::LatestItemsKey{}));
        QTRY_COMPARE(shownRows(f),
                     (QStringList{QStringLiteral("continueWatchingRow"), QStringLiteral("nextUpRow"),
                                  QStringLiteral("latestRow")}));
        // A home card sets a full stop between title and year; the catalogue's card for the same
        // kind of film has a comma ("Movie 0002, 1972. 2 of 100.").
        QCOMPARE(accessibleName(f.item(QStringLiteral("card_n0002"))), QStringLiteral("Movie 0002. 1972. 2 of 3."));
        QVERIFY(!f.item(QStringLiteral("noDownloadsYet"))->isVisible());

        // Online with every row empty: nothing at all.
        f.library.resume.clear();
        // All three sources have to be emptied before the refresh, since any one of them left
        // filled would keep its row on screen.
        f.library.nextUp.clear();
        f.library.latest.clear();
        auto *home = f.item(QStringLiteral("homeDashboard"));
        // invokeMethod returns false when the model has no such method, so a renamed refresh fails
        // here and not as a puzzling timeout on the next line.
        QVERIFY(QMetaObject::invokeMethod(home->property("model").value<QObject *>(), "refresh"));
        QTRY_COMPARE(shownRows(f), QStringList());
        QVERIFY(!f.item(QStringLiteral("noDownloadsYet"))->isVisible());
    }

    // The fake library is filled on purpose: the rows stay empty because there is no connection
    // and nothing is downloaded, not because the server has nothing to give.
    void offlineWithNothingDownloaded()
    {
        LibraryScreensFixture f;
        fillHome(f.library);
        // Set before start(), so the app has no moment online in which it could load the rows.
        f.monitor->setConnections({ConnectionKind::None});
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("noDownloadsYet")) && f.item(QStringLiteral("noDownloadsYet"))->isVisible());
        QCOMPARE(shownRows(f), QStringList());
        QCOMPARE(f.item(QStringLiteral("offlineBannerText"))->property("text").toString(),
                 QStringLiteral("No connection: showing what is available offline"));
    }

    // The banner's three texts, its retry, and the reload when the network comes back.
    void offlineBannerAndRetry()
    {
        LibraryScreensFixture f;
        fillHome(f.library);
        // The answer itself is shared, so assigning to *views changes what later requests for the
        // libraries get. It begins as a stall, which holds the banner at "Connecting".
        auto views = std::make_shared<FakeResponse>(FakeResponse::stall());
        f.library.overrides[QStringLiteral("views")] = [views](const RecordedRequest &) -> std::optional<FakeResponse> {
            return *views;
        };
        f.start();
        // The two items are looked up once and used to the end, so the banner has to be hidden and
        // shown again, not destroyed and made anew.
        auto *banner = f.item(QStringLiteral("offlineBanner"));
        auto *text = f.item(QStringLiteral("offlineBannerText"));
        const QString connecting = QStringLiteral("Connecting to the server…");
        const QString offline = QStringLiteral("No connection: showing what is available offline");
        // A connection, and the libraries still on their way.
        QVERIFY(banner->isVisible());
        QTRY_COMPARE(text->property("text").toString(), connecting);

        // They fail: offline, with the retry.
        *views = FakeResponse::json({{"message", "down"}}, 503);
        // The new answer is meant for requests still to come. The one already stalled would wait
        // on, so its connection is closed to end it.
        f.server.closeAllConnections();
        QTRY_COMPARE(text->property("text").toString(), offline);
        QVERIFY(banner->isVisible());

        // No connection at all: the same text even while the libraries load again.
        f.monitor->setConnections({ConnectionKind::None});
        *views = FakeResponse::stall();
        QTRY_COMPARE(text->property("text").toString(), offline);

        // The network comes back after "none": the libraries are asked for once more.
        const int before = f.gets(QStringLiteral("/UserViews"));
        // The count was taken just before this change, so a single extra request proves that the
        // reconnect itself asked again, and the stall set above keeps the text at "Connecting".
        f.monitor->setConnections({ConnectionKind::Wifi});
        QTRY_COMPARE(f.gets(QStringLiteral("/UserViews")), before + 1);
        QTRY_COMPARE(text->property("text").toString(), connecting);

        // Retry: one request for the user's libraries, and when it succeeds the banner goes away.
        *views = FakeResponse::json({{"message", "down"}}, 503);
        // The same way into the failed state as before: the stalled request is cut off and new
        // ones get the 503.
        f.server.closeAllConnections();
        QTRY_COMPARE(text->property("text").toString(), offline);
        f.library.overrides.remove(QStringLiteral("views"));
        // Counted after the failure has settled, so the attempts that failed aren't mixed up with
        // the one made by the retry.
        const int beforeRetry = f.gets(QStringLiteral("/UserViews"));
        // Holds the request count at the very moment the banner disappears. The polling below may
        // notice that a little later, when further requests could already have been counted. -1
        // means the signal never came.
        int whenHidden = -1;
        connect(banner, &QQuickItem::visibleChanged, this, [&] { whenHidden = f.gets(QStringLiteral("/UserViews")); });
        click(f.window, f.item(QStringLiteral("retryConnectionButton")));
        QTRY_VERIFY(!banner->isVisible());
        // Exactly one request between the press and the banner's disappearance. If the banner went
        // away before the answer, or only after a second request, the numbers would differ.
        QCOMPARE(whenHidden, beforeRetry + 1);
        // The rail's libraries and the home rows come from that one answer; nothing asks again.
        auto *shellModel = f.item(QStringLiteral("mainShell"))->property("model").value<QObject *>();
        auto *libraries = shellModel->property("libraries").value<QAbstractItemModel *>();
        // The two rows are Movies and Shows, as fillHome sets them.
        QTRY_COMPARE(libraries->rowCount(), 2);
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")));
        QTRY_VERIFY(f.item(QStringLiteral("card_u1")));
        // Checked again after the rail and the cards are filled, because those are the parts that
        // could have sent a request of their own.
        QCOMPARE(f.gets(QStringLiteral("/UserViews")), beforeRetry + 1);
    }

    // The rows spell out the rule: the libraries reload when "none" was in the previous list and
    // the new list is a connection without it. An empty list means the state is unknown, and it
    // triggers nothing on either side. A change between two working connections doesn't either.
    void reconnectRule_data()
    {
        QTest::addColumn<QList<ConnectionKind>>("before");
        QTest::addColumn<QList<ConnectionKind>>("after");
        QTest::addColumn<bool>("reloads");
        using K = ConnectionKind;
        QTest::newRow("none to wifi") << QList<K>{K::None} << QList<K>{K::Wifi} << true;
        QTest::newRow("wifi to ethernet") << QList<K>{K::Wifi} << QList<K>{K::Ethernet} << false;
        QTest::newRow("none to none") << QList<K>{K::None} << QList<K>{K::None} << false;
        // "None" may stand beside another kind in the same list; its disappearance still counts as
        // coming back.
        QTest::newRow("none and ethernet to ethernet")
            << QList<K>{K::Ethernet, K::None} << QList<K>{K::Ethernet} << true;
        QTest::newRow("unknown to wifi") << QList<K>{} << QList<K>{K::Wifi} << false;
        QTest::newRow("none to unknown") << QList<K>{K::None} << QList<K>{} << false;
    }
    void reconnectRule()
    {
        QFETCH(QList<ConnectionKind>, before);
        QFETCH(QList<ConnectionKind>, after);
        QFETCH(bool, reloads);
        // The rule is a static function of two lists, so it is tested directly, with no fixture,
        // window or server.
        QCOMPARE(library::MainShellModel::reconnected(before, after), reloads);
        // A reading that was loading or failed is no previous list.
        QVERIFY(!library::MainShellModel::reconnected(std::nullopt, after));
    }

    // A tab's hint shows on hover and on keyboard focus, but not over the screen just chosen
    // while the pointer rests on the tab; leaving the tab brings it back.
    void tabHintsDoNotLinger()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // 500 px is in the range of the bottom bar, which is where the tabs with these hints are.
        f.start({500, 800});
        auto *home = f.item(QStringLiteral("tab_home"));
        auto *libraries = f.item(QStringLiteral("tab_libraries"));
        // The mouse functions take window coordinates, so the item's centre is mapped to the scene
        // and rounded to whole pixels.
        const auto centreOf = [](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const auto tipShown = [](QQuickItem *tab) { return tab->property("showsTip").toBool(); };
        QTest::mouseMove(f.window, centreOf(libraries));
        QTRY_VERIFY(tipShown(libraries));
        // The pointer now rests on the tab that was just chosen. The hint has to go even though
        // the tab is still hovered.
        click(f.window, libraries);
        QTRY_VERIFY(f.item(QStringLiteral("librarySelection"))->isVisible());
        QVERIFY(!tipShown(libraries));
        // Moving to the other tab ends the hover on the first one. That is what allows its hint to
        // show again when the pointer returns below.
        QTest::mouseMove(f.window, centreOf(home));
        QTRY_VERIFY(tipShown(home));
        QVERIFY(!tipShown(libraries));
        QTest::mouseMove(f.window, centreOf(libraries));
        QTRY_VERIFY(tipShown(libraries));

        // A point in the middle of the 500 x 800 window, away from the bottom bar, so no tab is
        // hovered while the keyboard part runs.
        QTest::mouseMove(f.window, QPoint(250, 300));
        QTRY_VERIFY(!tipShown(libraries));
        // The focus reason matters: it marks the focus as coming from the keyboard, which is the
        // case in which the hint is expected.
        home->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tipShown(home));
        // Choosing by keyboard silences the hint as a click does, and giving the tab focus anew
        // brings it back.
        sendKey(f.window, Qt::Key_Return);
        QVERIFY(!tipShown(home));
        home->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tipShown(home));
    }

    // auto: the bottom bar up to 600 px, the rail above; the rail's labels above 1200 px.
    void shellChoiceByWidth()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // 600 is the last width with the bottom bar and 601 the first with the rail, so the two
        // sizes pin the limit to the pixel.
        f.start({600, 800});
        QTRY_VERIFY(f.item(QStringLiteral("mobileShell")));
        f.window->resize(601, 800);
        QTRY_VERIFY(f.item(QStringLiteral("tabletShell")));
        // The narrow shell must be gone altogether, not merely hidden: the lookup has to find no
        // item.
        QVERIFY(!f.item(QStringLiteral("mobileShell")));
        // The second limit is tested the same way: at 1200 px the rail is still 88 wide with no
        // labels, and at 1201 px it is 240 wide with them.
        f.window->resize(1200, 720);
        auto *rail = f.item(QStringLiteral("navigationRail"));
        QTRY_COMPARE(rail->width(), 88.0);
        f.window->resize(1201, 720);
        QTRY_COMPARE(rail->width(), 240.0);
        QCOMPARE(accessibleName(rail), QStringLiteral("Main navigation, vertical menu"));

        // The layout setting overrides the width.
        f.setLayout(settings::AppLayoutMode::mobile);
        QTRY_VERIFY(f.item(QStringLiteral("mobileShell")));
        // Back to auto before the window is narrowed. At 500 px auto would give the bottom bar, so
        // the tablet shell that follows can only come from the setting.
        f.setLayout(settings::AppLayoutMode::auto_);
        f.window->resize(500, 800);
        f.setLayout(settings::AppLayoutMode::tablet);
        QTRY_VERIFY(f.item(QStringLiteral("tabletShell")));
    }

    // The narrow shell's libraries: cards with their kind and counts, the hidden-library switch
    // (present whenever some id is hidden), and a card opening the library's page.
    void librarySelection()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // A library with an empty kind. It is also the hidden one, so its card can be checked once
        // the switch has been used.
        f.library.libraries.append({QStringLiteral("lib-other"), QStringLiteral("Other"), QString(), {}});
        // Shows gets one series and one of its episodes, which gives "1 series, 1 episode" on its
        // card.
        f.library.libraries[1].items = {FakeLibrary::seriesJson(QStringLiteral("s1"), QStringLiteral("Show")),
                                        FakeLibrary::episodeJson(QStringLiteral("e1"), QStringLiteral("s1"),
                                                                 QStringLiteral("Show"), QStringLiteral("One"), 1, 1)};
        // The ids are written, and the write awaited, before start(), so the first list of
        // libraries already leaves this one out.
        awaitTask(f.store->setStringList(QStringLiteral("hidden_library_ids"), {QStringLiteral("lib-other")}));
        f.start({500, 800});
        click(f.window, f.item(QStringLiteral("tab_libraries")));
        auto *screen = f.item(QStringLiteral("librarySelection"));
        QTRY_VERIFY(screen && screen->isVisible());
        QQuickItem *movies = nullptr;
        // The assignment sits inside the macro so that each poll looks the card up again; a single
        // lookup before the wait could keep a null pointer.
        QTRY_VERIFY((movies = f.inside(screen, QStringLiteral("libraryCard_") + kMovies)));
        // Polled, because the count in the name can arrive after the card itself.
        QTRY_COMPARE(accessibleName(movies), QStringLiteral("Movies (30 items)"));
        QTRY_COMPARE(accessibleName(f.inside(screen, QStringLiteral("libraryCard_") + kShows)),
                     QStringLiteral("Shows (1 series, 1 episode)"));
        QVERIFY(!f.inside(screen, QStringLiteral("libraryCard_lib-other")));

        auto *toggle = f.inside(screen, QStringLiteral("hiddenLibrariesButton"));
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Show hidden libraries"));
        click(f.window, toggle);
        QTRY_VERIFY(f.inside(screen, QStringLiteral("libraryCard_lib-other")));
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Hide hidden libraries"));
        // A library without a kind is counted as mixed.
        QTRY_COMPARE(accessibleName(f.inside(screen, QStringLiteral("libraryCard_lib-other"))),
                     QStringLiteral("Other (no movies, no series, no episodes)"));

        // Looked up again because the change of the list above may have rebuilt the cards, and the
        // old pointer could then be stale.
        QTRY_VERIFY((movies = f.inside(screen, QStringLiteral("libraryCard_") + kMovies)));
        click(f.window, movies);
        QTRY_COMPARE(f.location(), QStringLiteral("/library/") + kMovies);
        // Reads the page from the router itself. The title alone wouldn't show whether the
        // library's item was passed along or fetched afterwards.
        const auto *page = qobject_cast<router::RoutePage *>(f.container->read(core::routerProvider)->currentPage());
        QVERIFY(page->payloadAs<core::LibraryRouteArgs>()->hasLibraryItem());
        QTRY_COMPARE(f.inside(f.topScreen(), QStringLiteral("libraryTitle"))->property("text").toString(),
                     QStringLiteral("Movies"));
    }

    // fillHome isn't called, so the server has no libraries, and the stored id "gone" matches
    // none. The switch is still offered, because it depends on the stored ids and not on finding a
    // hidden library.
    void noLibrariesButSomeHidden()
    {
        LibraryScreensFixture f;
        awaitTask(f.store->setStringList(QStringLiteral("hidden_library_ids"), {QStringLiteral("gone")}));
        f.start({500, 800});
        click(f.window, f.item(QStringLiteral("tab_libraries")));
        auto *screen = f.item(QStringLiteral("librarySelection"));
        QTRY_VERIFY(f.inside(screen, QStringLiteral("noLibrariesFound"))->isVisible());
        QVERIFY(f.inside(screen, QStringLiteral("hiddenLibrariesButton"))->isVisible());
    }

    // The rail keeps its choice on the same library, or on settings, when the list changes; a
    // library that leaves the list gives way to the first. The shell's list is the test's.
    void railKeepsItsChoice()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // Both libraries get the same kind, even Shows, since this test is about places on the
        // rail and not about contents.
        const auto libraryItem = [](const QString &id, const QString &name) {
            return media::MediaItem{id}
                .with(&media::MediaItem::name, name)
                .with(&media::MediaItem::collectionType, QStringLiteral("movies"));
        };
        // The override reads this list each time the provider is built, so a change to it shows
        // only after the invalidate that follows.
        auto shown = std::make_shared<QList<media::MediaItem>>(QList<media::MediaItem>{
            libraryItem(kMovies, QStringLiteral("Movies")), libraryItem(kShows, QStringLiteral("Shows"))});
        // Replaces the provider that normally yields the displayed libraries. It has to be added
        // before start() to be part of the container from the beginning.
        f.extraOverrides.push_back(library::displayedLibrariesProvider.overrideWith(
            std::function<QCoro::Task<QList<media::MediaItem>>(state::Ref)>(
                [shown](state::Ref) { return listOf(*shown); })));
        f.start();
        auto *shell = f.item(QStringLiteral("tabletShell"));
        auto *model = shell->property("model").value<QObject *>();
        // home, search, Movies, Shows, settings
        QTRY_COMPARE(model->property("leadingCount").toInt(), 2);
        QTRY_COMPARE(model->property("libraryCount").toInt(), 2);
        // The index counts all the rail's places from 0. With two libraries they are home 0,
        // search 1, Movies 2, Shows 3 and settings 4.
        const auto select = [&](int index) { QVERIFY(QMetaObject::invokeMethod(model, "select", Q_ARG(int, index))); };
        select(3);
        QTRY_COMPARE(model->property("bodyLibraryId").toString(), kShows);
        QTRY_VERIFY(f.inside(f.item(QStringLiteral("railBody")), QStringLiteral("catalogGrid")));

        // The new library goes in between, so the list is Movies, New, Shows. The chosen Shows
        // moves from place 3 to place 4 (two leading places plus its index 2), and the choice has
        // to follow it.
        shown->insert(1, libraryItem(QStringLiteral("lib-new"), QStringLiteral("New")));
        f.container->invalidate(library::displayedLibrariesProvider);
        QTRY_COMPARE(model->property("shownIndex").toInt(), 4);
        QCOMPARE(model->property("bodyLibraryId").toString(), kShows);

        // Index 2 of the list is Shows, the chosen library. With it gone, the choice falls to the
        // first library, which is place 2, Movies.
        shown->removeAt(2);
        f.container->invalidate(library::displayedLibrariesProvider);
        QTRY_COMPARE(model->property("shownIndex").toInt(), 2);
        QCOMPARE(model->property("bodyLibraryId").toString(), kMovies);

        select(4); // settings
        // With the list empty, one placeholder takes the libraries' place. Settings therefore
        // moves from 4 to 3 (home, search, placeholder), and it has to stay chosen.
        shown->clear();
        f.container->invalidate(library::displayedLibrariesProvider);
        // home, search, the "libraries" placeholder, settings
        QTRY_COMPARE(model->property("shownIndex").toInt(), 3);
        QCOMPARE(model->property("bodyKind").toInt(), int(library::TabletNavigationShellModel::SettingsBody));
        // The placeholder can be chosen like any other place and shows a message in the body.
        select(2);
        QTRY_VERIFY(f.item(QStringLiteral("noLibraries")));
        QCOMPARE(accessibleName(f.item(QStringLiteral("destination_2"))), QStringLiteral("Libraries"));
        // No library hidden: no switch on the rail.
        QVERIFY(!f.item(QStringLiteral("hiddenLibrariesSwitch"))->isVisible());
    }

    // The sort menu checks exactly the current field; a choice reloads the catalogue with one
    // request from its first page; the order entry shows the current order.
    void sortMenu()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        f.start();
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        showTab(f, QStringLiteral("catalog"));
        auto *page = f.topScreen();
        // The first page has to be on screen before the requests are counted further down, or a
        // late first load would be taken for the sort's reload.
        QTRY_VERIFY(f.inside(page, QStringLiteral("gridCard_m0001")));

        // Collects all the checked fields and not just the expected one, so a second tick left
        // behind also fails the test. An entry is checked when its sortCheck item has a glyph.
        const auto checkedFields = [&] {
            QStringList checked;
            for (const auto *field : {"SortName", "DateCreated", "PremiereDate", "ProductionYear", "CommunityRating"}) {
                auto *entry = f.item(QStringLiteral("sort_") + QLatin1String(field));
                if (entry && !findItem(entry, QStringLiteral("sortCheck"))->property("glyph").toString().isEmpty())
                    checked << QLatin1String(field);
            }
            return checked;
        };
        const auto openMenu = [&] {
            // The menu is opened anew before each check. Its entries may exist while it is closed,
            // so they also have to be visible.
            click(f.window, f.inside(page, QStringLiteral("sortButton")));
            QTRY_VERIFY(f.item(QStringLiteral("sort_SortName"))
                        && f.item(QStringLiteral("sort_SortName"))->isVisible());
        };
        openMenu();
        QCOMPARE(checkedFields(), QStringList{QStringLiteral("SortName")});
        QCOMPARE(accessibleName(f.item(QStringLiteral("sort_toggle_order"))), QStringLiteral("Ascending"));

        // Counts the requests by their sort field, which tells the reload apart from the page
        // loaded earlier with another sorting.
        const auto sortedPages = [&](const QString &field) {
            int n = 0;
            for (const auto &request : f.server.requests("GET", QStringLiteral("/Items"))) {
                if (request.queryValue(QStringLiteral("sortBy")) == field)
                    ++n;
            }
            return n;
        };
        const int before = f.gets(QStringLiteral("/Items"));
        click(f.window, f.item(QStringLiteral("sort_DateCreated")));
        QTRY_COMPARE(sortedPages(QStringLiteral("DateCreated")), 1);
        // A wait without a condition: it gives a second, unwanted request the time to arrive
        // before the total is compared.
        QTest::qWait(100);
        QCOMPARE(f.gets(QStringLiteral("/Items")), before + 1);
        const auto request = f.server.requests("GET", QStringLiteral("/Items")).constLast();
        // A new sorting makes the loaded pages meaningless, so loading starts over at item 0 with
        // a page of 100.
        QCOMPARE(request.queryValue(QStringLiteral("startIndex")), QStringLiteral("0"));
        QCOMPARE(request.queryValue(QStringLiteral("limit")), QStringLiteral("100"));
        openMenu();
        QCOMPARE(checkedFields(), QStringList{QStringLiteral("DateCreated")});

        // Turning the order round also closes the menu and reloads, and it must leave the chosen
        // field as it is; the last check confirms that.
        click(f.window, f.item(QStringLiteral("sort_toggle_order")));
        QTRY_COMPARE(
            f.server.requests("GET", QStringLiteral("/Items")).constLast().queryValue(QStringLiteral("sortOrder")),
            QStringLiteral("Descending"));
        openMenu();
        QCOMPARE(accessibleName(f.item(QStringLiteral("sort_toggle_order"))), QStringLiteral("Descending"));
        QCOMPARE(f.item(QStringLiteral("orderArrow"))->property("glyph").toString(), QStringLiteral("arrow_downward"));
        QCOMPARE(checkedFields(), QStringList{QStringLiteral("DateCreated")});
    }

    // The catalogue grows page by page as it scrolls; a failed page keeps what is loaded and
    // waits for its retry button; a grid of 10,000 items creates cells only for what is on screen.
    void catalogueGridPages()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // Set before the page is opened. 10,000 films are far more than the loaded pages hold, so
        // there is a next page at each step of this test.
        f.library.libraries[0].items = FakeLibrary::movies(10'000);
        f.start();
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        showTab(f, QStringLiteral("catalog"));
        auto *page = f.topScreen();
        auto *grid = f.inside(page, QStringLiteral("catalogGrid"));
        QTRY_VERIFY(grid && grid->isVisible());
        auto *gridModel = f.inside(page, QStringLiteral("libraryGrid"))->property("model").value<QObject *>();
        auto *items = gridModel->property("items").value<QAbstractItemModel *>();
        QTRY_COMPARE(items->rowCount(), 100);
        // "Of 100" counts what is loaded so far, not the 10,000 in the library.
        QCOMPARE(accessibleName(f.inside(page, QStringLiteral("gridCard_m0002"))),
                 QStringLiteral("Movie 0002, 1972. 2 of 100."));

        // Reaching the end of the loaded items is what asks for the next page. The page size of
        // 100 makes that request start at item 100 and takes the list to 200.
        QVERIFY(QMetaObject::invokeMethod(grid, "positionViewAtEnd"));
        QTRY_COMPARE(items->rowCount(), 200);
        const auto pages = f.server.requests("GET", QStringLiteral("/Items"));
        QCOMPARE(pages.constLast().queryValue(QStringLiteral("startIndex")), QStringLiteral("100"));

        // The next page fails: the list stays, the footer offers a retry, scrolling does not retry.
        f.library.overrides[QStringLiteral("items")] = [](const RecordedRequest &r) -> std::optional<FakeResponse> {
            // Just the third page fails, the one starting at item 200. Other requests fall through
            // to the fake library, so what is already loaded isn't disturbed.
            if (r.queryValue(QStringLiteral("startIndex")) == QStringLiteral("200"))
                return FakeResponse::json({{"message", "broken"}}, 500);
            return std::nullopt;
        };
        QVERIFY(QMetaObject::invokeMethod(grid, "positionViewAtEnd"));
        QTRY_VERIFY(gridModel->property("hasLoadMoreError").toBool());
        QTRY_VERIFY(f.inside(page, QStringLiteral("loadMoreError"))
                    && f.inside(page, QStringLiteral("loadMoreError"))->isVisible());
        // Counted once the failure is on screen, as the baseline for the scrolling that follows.
        const int failed = f.gets(QStringLiteral("/Items"));
        // Moves up 300 px and back to the end, the same movement that loaded a page before. After
        // a failure it must send nothing.
        grid->setProperty("contentY", grid->property("contentY").toReal() - 300);
        QVERIFY(QMetaObject::invokeMethod(grid, "positionViewAtEnd"));
        QTest::qWait(50);
        QCOMPARE(f.gets(QStringLiteral("/Items")), failed);
        QCOMPARE(items->rowCount(), 200);
        // The server works again before the button is pressed, so the retry loads items 200 to 299
        // and the list reaches 300.
        f.library.overrides.remove(QStringLiteral("items"));
        auto *button = f.inside(page, QStringLiteral("loadMoreButton"));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Retry"));
        click(f.window, button);
        QTRY_COMPARE(items->rowCount(), 300);

        // Only the cells near the view exist.
        int cells = 0;
        // The cells are children of the grid's contentItem and a card sits one level below its
        // cell, so the count looks two levels down and no deeper.
        for (auto *child : grid->property("contentItem").value<QQuickItem *>()->childItems()) {
            for (auto *part : child->childItems())
                cells += part->objectName().startsWith(QStringLiteral("gridCard_")) ? 1 : 0;
        }
        // 300 items are loaded by now. The upper bound leaves room for cells kept ready just
        // outside the view, but is far below a cell for every item. The message gives the count
        // found.
        QVERIFY2(cells > 0 && cells < 80, qPrintable(QString::number(cells)));
    }

    // Switching tabs keeps the catalogue's pages and position; the genres tab shows tiles and
    // tells a genre's name; leaving the page returns to the shell.
    void libraryTabs()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // 250 films make two full pages and a rest, so after the second page there is still
        // something left that could be fetched by mistake.
        f.library.libraries[0].items = FakeLibrary::movies(250);
        // The second genre has no name, for the fallback texts: the tile reads "Unnamed" and the
        // message "Genre: ?".
        f.library.genres[kMovies] = {{{"Id", "g1"}, {"Name", "Drama"}, {"Type", "Genre"}},
                                     {{"Id", "g2"}, {"Type", "Genre"}}};
        // Empties the resume list so that the cover tab shows its message, while the
        // recently-added row keeps its films.
        f.library.resume.clear();
        f.start();
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        auto *page = f.topScreen();
        // The cover tab first: nothing to resume, and the recently-added row still there.
        QTRY_VERIFY(f.inside(page, QStringLiteral("overviewEmpty")));
        QCOMPARE(f.inside(page, QStringLiteral("overviewEmpty"))->property("text").toString(),
                 QStringLiteral("Nothing to continue"));
        QTRY_VERIFY(f.inside(page, QStringLiteral("latest_n0001")));

        showTab(f, QStringLiteral("catalog"));
        auto *grid = f.inside(page, QStringLiteral("catalogGrid"));
        QTRY_VERIFY(grid && grid->isVisible());
        auto *items = f.inside(page, QStringLiteral("libraryGrid"))
                          ->property("model")
                          .value<QObject *>()
                          ->property("items")
                          .value<QAbstractItemModel *>();
        QTRY_COMPARE(items->rowCount(), 100);
        QVERIFY(QMetaObject::invokeMethod(grid, "positionViewAtEnd"));
        QTRY_COMPARE(items->rowCount(), 200);
        // The scroll position and the request count are noted before leaving the tab and compared
        // after coming back.
        const qreal position = grid->property("contentY").toReal();
        const int fetched = f.gets(QStringLiteral("/Items"));

        showTab(f, QStringLiteral("genres"));
        QTRY_VERIFY(f.item(QStringLiteral("genre_g1")));
        QCOMPARE(accessibleName(f.item(QStringLiteral("genre_g2"))), QStringLiteral("Unnamed"));
        QCOMPARE(f.gets(QStringLiteral("/Genres")), 1);
        click(f.window, f.item(QStringLiteral("genre_g1")));
        auto *snack = f.inside(page, QStringLiteral("snackBarHost"));
        QTRY_COMPARE(snack->property("currentText").toString(), QStringLiteral("Genre: Drama"));
        // Takes down the first message before the second genre is clicked, so the text read next
        // can't be the old one.
        snack->setProperty("shownCount", 0);
        QVERIFY(QMetaObject::invokeMethod(snack, "hideCurrent"));
        click(f.window, f.item(QStringLiteral("genre_g2")));
        QTRY_COMPARE(snack->property("currentText").toString(), QStringLiteral("Genre: ?"));

        showTab(f, QStringLiteral("catalog"));
        // The model and the grid found earlier are used again without a new lookup. The catalogue
        // has to outlive the change of tabs for these pointers to stay valid.
        QCOMPARE(items->rowCount(), 200);
        QCOMPARE(grid->property("contentY").toReal(), position);
        QCOMPARE(f.gets(QStringLiteral("/Items")), fetched);
        // The genres tab is made anew each time it is shown, and so is its cell.
        QTRY_VERIFY(!f.container->exists(library::libraryGenresProvider(kMovies)));
        // The wait above is needed first: coming back while the old provider is still alive could
        // reuse its result, and the second request would never be sent.
        showTab(f, QStringLiteral("genres"));
        QTRY_COMPARE(f.gets(QStringLiteral("/Genres")), 2);

        click(f.window, f.inside(page, QStringLiteral("backButton")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
    }

    // Goes from a failed load to a successful but empty one on the same page. Both use the same
    // message item with different texts.
    void genresTabStates()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        f.library.overrides[QStringLiteral("genres")] = [](const RecordedRequest &) -> std::optional<FakeResponse> {
            return FakeResponse::json({{"message", "nope"}}, 500);
        };
        f.start();
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        showTab(f, QStringLiteral("genres"));
        auto *message = f.inside(f.topScreen(), QStringLiteral("genresMessage"));
        QTRY_VERIFY(message && message->isVisible());
        // Just the beginning is compared, because the rest of the text describes the error itself.
        QVERIFY(message->property("text").toString().startsWith(QStringLiteral("Could not load the genres: ")));
        // fillHome sets no genres, so with the override gone the fake library's own answer is an
        // empty list.
        f.library.overrides.clear();
        // Another tab has to be shown, and the provider has to disappear, before the genres are
        // asked for again. Otherwise the failed result could simply be shown once more.
        showTab(f, QStringLiteral("cover"));
        QTRY_VERIFY(!f.container->exists(library::libraryGenresProvider(kMovies)));
        showTab(f, QStringLiteral("genres"));
        QTRY_COMPARE(f.inside(f.topScreen(), QStringLiteral("genresMessage"))->property("text").toString(),
                     QStringLiteral("No genres available"));
    }

    // A page opened by its path alone is titled "Loading" until its item comes; a failed first
    // page shows the error with a retry; an empty library says so.
    void catalogueErrorEmptyAndTitle()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // Two separate flags hold the library's item and its first page, so either can be let go
        // while the other still waits.
        auto held = std::make_shared<bool>(true);
        f.library.overrides[QStringLiteral("item")] = [held](const RecordedRequest &) -> std::optional<FakeResponse> {
            return *held ? std::optional(FakeResponse::stall()) : std::nullopt;
        };
        auto pageHeld = std::make_shared<bool>(true);
        f.library.overrides[QStringLiteral("items")] =
            [pageHeld](const RecordedRequest &r) -> std::optional<FakeResponse> {
            // A request with limit 0 asks for no items, so it isn't a page of the catalogue and is
            // answered as usual.
            if (r.queryValue(QStringLiteral("limit")) == QStringLiteral("0"))
                return std::nullopt;
            if (*pageHeld)
                return FakeResponse::stall();
            return FakeResponse::json({{"message", "broken"}}, 500);
        };
        f.start();
        // An empty payload, as when the page is reached by its path alone. The title then has to
        // wait for the request held above.
        f.container->read(core::routerProvider)->push(core::routes::libraryOf(kMovies), std::any());
        QTRY_VERIFY(f.topScreen() && f.topScreen()->objectName() == QStringLiteral("libraryPage"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        auto *page = f.topScreen();
        auto *title = f.inside(page, QStringLiteral("libraryTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Loading"));
        showTab(f, QStringLiteral("catalog"));
        QVERIFY(f.inside(page, QStringLiteral("loadingGrid"))->isVisible());
        // The first page does not wait for the library's item: it fails while the title loads.
        *pageHeld = false;
        // This cuts the item's stalled request too, but its flag is still set, so a further
        // request for it stalls again and the title stays at "Loading".
        f.server.closeAllConnections();
        auto *error = f.inside(page, QStringLiteral("gridError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(title->property("text").toString(), QStringLiteral("Loading"));
        *held = false;
        // With the flag cleared, the item asked for after this break gets the fake library's
        // answer, and the title follows.
        f.server.closeAllConnections();
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Movies"));

        f.library.overrides.remove(QStringLiteral("items"));
        // The library is emptied before the retry is pressed, so the retry succeeds with no items.
        // That must show the empty message in place of the error.
        f.library.libraries[0].items.clear();
        click(f.window, f.inside(page, QStringLiteral("gridRetryButton")));
        QTRY_VERIFY(f.inside(page, QStringLiteral("noItemsFound"))->isVisible());
        QVERIFY(!error->isVisible());
    }

    // Tab leaves a row of 12 cards for the next section, Shift+Tab for the one before; the
    // repeats of a held Tab go on to the focus chain and walk the row.
    void tabLeavesARow()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 12);
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("card_u1")) && f.item(QStringLiteral("card_n0001")));
        auto *resume = f.item(QStringLiteral("continueWatchingRow"));
        auto *nextUp = f.item(QStringLiteral("nextUpRow"));
        // Focus is put on the first card directly, so the walk starts from a known place whatever
        // the focus chain was before.
        f.item(QStringLiteral("card_r1"))->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("card_r1"));

        // The last argument marks the press as a repeat of a held key. Such a press moves one card
        // at a time: r1, r2, r3.
        sendKey(f.window, Qt::Key_Tab, Qt::NoModifier, true);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("card_r2"));
        sendKey(f.window, Qt::Key_Tab, Qt::NoModifier, true);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("card_r3"));

        // A fresh press from the third of twelve cards: it must skip the other nine and land on
        // the first card of the next row.
        sendKey(f.window, Qt::Key_Tab);
        QVERIFY2(isInside(f.focused(), nextUp), qPrintable(nameUp(f.focused(), QString())));
        QCOMPARE(f.focused()->objectName(), QStringLiteral("card_u1"));
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier. One press of
        // each kind is sent, so both have to leave the row backwards.
        sendKey(f.window, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(isInside(f.focused(), resume), qPrintable(f.focused()->objectName()));
        sendKey(f.window, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(!isInside(f.focused(), resume));
        QVERIFY(!isInside(f.focused(), nextUp));
    }

    // From the home screen to a library's catalogue and into an item, by keyboard alone.
    void keyboardOnlyToAnItem()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        f.start();
        auto *model = f.item(QStringLiteral("tabletShell"))->property("model").value<QObject *>();
        // The rail's places depend on the number of libraries. Before both are there, the third
        // place need not be Movies.
        QTRY_COMPARE(model->property("libraryCount").toInt(), 2);
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")));

        // Nothing has been focused by the test yet, so this also shows where the first Tab in the
        // window leads: to home, at the top of the rail.
        sendKey(f.window, Qt::Key_Tab);
        QTRY_COMPARE(f.focused() ? f.focused()->objectName() : QString(), QStringLiteral("destination_0"));
        // Twice down from home: past search at place 1 to the first library at place 2.
        sendKey(f.window, Qt::Key_Down);
        sendKey(f.window, Qt::Key_Down);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("destination_2"));
        QTRY_COMPARE(accessibleName(f.focused()), QStringLiteral("Movies (30 items)"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(model->property("bodyLibraryId").toString(), kMovies);
        // Without this wait the Tab below could be sent before the grid has a card that can take
        // the focus.
        QTRY_VERIFY(f.item(QStringLiteral("gridCard_m0001")));

        sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("gridCard_m0001"));
        sendKey(f.window, Qt::Key_Right);
        QCOMPARE(f.focused()->objectName(), QStringLiteral("gridCard_m0002"));
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/m0002"));
    }

    // Artwork goes without credentials, and nothing is fetched while the screens read offline.
    void artworkWithoutTokenAndNotOffline()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 4);
        // Plenty of films, so that the grid asks for enough posters to make the check worthwhile.
        f.library.libraries[0].items = FakeLibrary::movies(200);
        f.start();
        openLibraryPage(f, kMovies, QStringLiteral("Movies"));
        showTab(f, QStringLiteral("catalog"));
        // The rules below are checked over the requests made so far, so the test first makes sure
        // that several catalogue posters are among them; an empty list would pass without proving
        // anything.
        QTRY_VERIFY(f.requestsLike(QStringLiteral("/Items/m"), QStringLiteral("/Images/Primary")).size() >= 8);
        const auto images = f.requestsLike(QStringLiteral("/Items/"), QStringLiteral("/Images/"));
        for (const auto &request : images) {
            // The token must be in neither of the two headers, nor in the query, which the next
            // check covers.
            QVERIFY2(!request.header("X-Emby-Token") && !request.header("Authorization"), qPrintable(request.target()));
            QVERIFY(!request.query.contains(QStringLiteral("SECRET-TOKEN")));
            // Two forms of the picture's address are allowed, and both ask for a width of 400.
            QVERIFY2(request.queryValue(QStringLiteral("maxWidth")) == QStringLiteral("400")
                         || request.query == QStringLiteral("fillWidth=400&quality=90"),
                     qPrintable(request.target()));
        }
        // The catalogue itself does send the token: the two are told apart.
        QVERIFY(f.server.requests("GET", QStringLiteral("/Items")).constFirst().header("Authorization"));
    }

    // Offline, a card shows the poster file of its download and nothing goes to the network.
    void offlineArtworkIsLocal()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // The poster lies in the fixture's own directory, so the image has nothing to do with the
        // server.
        const QString poster = f.dirs.root() + QStringLiteral("/poster.png");
        f.records = {downloadedFilm(f, QStringLiteral("dl1"), QStringLiteral("Downloaded Film"), poster)};
        f.monitor->setConnections({ConnectionKind::None});
        f.start();
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = f.item(QStringLiteral("card_dl1"))));
        auto *artwork = findItem(card, QStringLiteral("artworkImage"));
        QTRY_COMPARE(artwork->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(artwork->property("source").toUrl(), QUrl::fromLocalFile(poster));
        // Zero for the whole run, not just for pictures: with no connection from the start,
        // nothing is asked at all.
        QCOMPARE(f.server.requestCount(), 0);
        // Compare cardActions, where the same kind of card online also offers to mark the film as
        // watched and to add it to the favourites.
        QCOMPARE(actionNames(card), QStringList{QStringLiteral("Play")});
    }

    // A picture is decoded at most as wide as the card asks (400 px), a narrower one at its own
    // size (the fake server's posters are 40 × 60), and drawn whole and centred: covering the
    // card online, even a tall poster on a wide episode card (clipped to it), fitted inside it
    // offline.
    void artworkIsDecodedAtMostAtItsWidth_data()
    {
        // An empty posterSize keeps the 40 x 60 picture, from the fake server or from the
        // download.
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QSize>("posterSize");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("online poster") << false << QStringLiteral("card_n0001") << QSize() << QSize(40, 60);
        QTest::newRow("online episode") << false << QStringLiteral("card_r1") << QSize() << QSize(40, 60);
        QTest::newRow("offline, small") << true << QStringLiteral("card_dl1") << QSize() << QSize(40, 60);
        // The 800 x 1200 file is twice as wide as the 400 asked for, so it is halved both ways to
        // 400 x 600. The rows above show that a smaller picture isn't enlarged when decoded.
        QTest::newRow("offline, large") << true << QStringLiteral("card_dl1") << QSize(800, 1200) << QSize(400, 600);
    }
    void artworkIsDecodedAtMostAtItsWidth()
    {
        QFETCH(bool, offline);
        QFETCH(QString, card);
        QFETCH(QSize, posterSize);
        QFETCH(QSize, decoded);
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        if (offline) {
            const QString poster = f.dirs.root() + QStringLiteral("/poster.png");
            f.records = {downloadedFilm(f, QStringLiteral("dl1"), QStringLiteral("Downloaded Film"), poster)};
            // Overwrites the poster that downloadedFilm has just written, at the path the record
            // already holds. This happens before start(), so the app can only see the large one.
            if (posterSize.isValid()) {
                QImage large(posterSize, QImage::Format_RGB32);
                large.fill(Qt::darkCyan);
                QVERIFY(large.save(poster, "PNG"));
            }
            f.monitor->setConnections({ConnectionKind::None});
        }
        f.start();
        QQuickItem *cardItem = nullptr;
        QTRY_VERIFY((cardItem = f.item(card)));
        auto *image = findItem(cardItem, QStringLiteral("artworkImage"));
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        // An Image takes its implicit size from the picture it has decoded, so this reads the
        // decoded size. The drawn size is checked separately below.
        QCOMPARE(QSizeF(image->implicitWidth(), image->implicitHeight()), QSizeF(decoded));
        const QQuickItem *area = image->parentItem();
        QVERIFY(area->width() > 0 && area->height() > 0);
        // The drawn picture keeps the proportions of the decoded one, so it is neither stretched
        // nor squeezed.
        QCOMPARE(image->width() / image->height(), qreal(decoded.width()) / decoded.height());
        QCOMPARE(image->x() + image->width() / 2, area->width() / 2);
        QCOMPARE(image->y() + image->height() / 2, area->height() / 2);
        // How far the picture extends beyond its area, negative where it falls short. For a 40 x
        // 60 picture in a 200 x 100 area, covering draws it 200 x 300 (across 0, down 200), and
        // fitting draws it about 67 x 100 (across -133, down 0).
        const qreal across = image->width() - area->width();
        const qreal down = image->height() - area->height();
        // Fitted means that neither side sticks out and the closer one just touches; covering is
        // the reverse. The 0.01 allows for rounding in the scaling.
        if (offline) // inside, touching two sides
            QVERIFY2(across <= 0.01 && down <= 0.01 && std::max(across, down) > -0.01,
                     qPrintable(QStringLiteral("%1 x %2").arg(across).arg(down)));
        else // over, touching two sides
            QVERIFY2(across >= -0.01 && down >= -0.01 && std::min(across, down) < 0.01,
                     qPrintable(QStringLiteral("%1 x %2").arg(across).arg(down)));
        // Nothing of a larger picture shows outside its area; one that fits is left unclipped.
        QCOMPARE(area->clip(), across > 0.01 || down > 0.01);
    }

    // A card shows its placeholder icon while it has no picture: until the picture is there, and
    // for good when it fails.
    void aCardShowsItsPlaceholderWhileItHasNoPicture_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("picture arrives") << false;
        QTest::newRow("picture fails") << true;
    }
    void aCardShowsItsPlaceholderWhileItHasNoPicture()
    {
        QFETCH(bool, fails);
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        if (fails) {
            // The picture requests alone get the 404; the lists still load, so the card itself is
            // there with its title.
            f.library.overrides[QStringLiteral("image")] = [](const RecordedRequest &) -> std::optional<FakeResponse> {
                return FakeResponse::json({{"message", "No picture"}}, 404);
            };
        }
        f.start();
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = f.item(QStringLiteral("card_n0001"))));
        auto *image = findItem(card, QStringLiteral("artworkImage"));
        auto *placeholder = findItem(card, QStringLiteral("cardPlaceholder"));
        QVERIFY(image && placeholder);
        QCOMPARE(placeholder->property("glyph").toString(), QStringLiteral("movie"));
        // The picture has to reach its final state first. While it is loading, the placeholder is
        // visible in both rows and would prove nothing.
        QTRY_COMPARE(image->property("status").toInt(), fails ? 3 : 1); // Image.Error : Image.Ready
        QCOMPARE(placeholder->isVisible(), fails);
        QCOMPARE(placeholder->width(), 48.0);
    }

    // Offline, a library the offline catalogue offers opens with its downloads: from the library
    // list into its page (also by its path alone, titled from the offline catalogue), and from
    // the side rail. The library is the made-up one, or the server's library the cache knows.
    void offlineLibraryOpens_data()
    {
        // Two independent choices give four rows: the way in (library list or side rail), and
        // whether the app was online before and has the server's libraries in its cache.
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("knownToTheCache");
        QTest::newRow("library list") << false << false;
        QTest::newRow("library list, cached library") << false << true;
        QTest::newRow("side rail") << true << false;
        QTest::newRow("side rail, cached library") << true << true;
    }
    void offlineLibraryOpens()
    {
        QFETCH(bool, rail);
        QFETCH(bool, knownToTheCache);
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        f.records = {downloadedFilm(f, QStringLiteral("dl1"), QStringLiteral("Downloaded Film"))};
        // In the uncached case there is no connection from the start, so the app never hears of
        // the server's libraries.
        if (!knownToTheCache)
            f.monitor->setConnections({ConnectionKind::None});
        // The width picks the shell: 1280 px gives the rail and 500 px the bottom bar with its
        // list of libraries.
        f.start(rail ? QSize(1280, 720) : QSize(500, 800));
        if (knownToTheCache) {
            // Online first: the cache learns the user's libraries.
            QTRY_VERIFY(f.item(QStringLiteral("card_r1")) && f.item(QStringLiteral("card_u1"))
                        && f.item(QStringLiteral("card_n0001")));
            f.monitor->setConnections({ConnectionKind::None});
        }
        QTRY_VERIFY(f.item(QStringLiteral("offlineBanner"))->isVisible());
        // What the catalogue asks the server (artwork aside, which was on its way).
        const auto catalogueRequests = [&f] {
            // Pictures are left out because those asked for while online may still arrive after
            // the connection has gone.
            int count = 0;
            for (const auto &request : f.server.requests())
                count += request.path.contains(QStringLiteral("/Images/")) ? 0 : 1;
            return count;
        };
        // Taken once the offline banner is up, so the requests from the online start of the cached
        // case are already in it.
        const int requests = catalogueRequests();
        // A library known to the cache keeps the server's id; otherwise the offline catalogue
        // makes up "offline:movies" for the downloaded film.
        const QString library = knownToTheCache ? kMovies : QStringLiteral("offline:movies");
        if (rail) {
            QQuickItem *destination = nullptr;
            // Both the place and its label are awaited, since place 2 can exist before it stands
            // for Movies.
            QTRY_VERIFY((destination = f.item(QStringLiteral("destination_2")))
                        && destination->property("label").toString().startsWith(u"Movies"));
            // By the keyboard: the rail may still be laying its destinations out, which moves
            // them under a pointer.
            destination->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(f.window, Qt::Key_Return);
            QTRY_VERIFY(f.item(QStringLiteral("railLibrary"))
                        && findItem(f.item(QStringLiteral("railLibrary")), QStringLiteral("gridCard_dl1")));
        } else {
            click(f.window, f.item(QStringLiteral("tab_libraries")));
            QTRY_VERIFY(f.item(QStringLiteral("libraryCard_") + library));
            click(f.window, f.item(QStringLiteral("libraryCard_") + library));
            QTRY_VERIFY(f.topScreen() && f.topScreen()->objectName() == QStringLiteral("libraryPage"));
            QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
            showTab(f, QStringLiteral("catalog"));
            QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("gridCard_dl1")));

            // Opens the same library again without a payload, on top of the first page. The title
            // therefore can't come from an item handed along, and the lookups below have to stay
            // inside the top screen.
            f.container->read(core::routerProvider)->push(core::routes::libraryOf(library));
            QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
            QTRY_COMPARE(f.inside(f.topScreen(), QStringLiteral("libraryTitle"))->property("text").toString(),
                         QStringLiteral("Movies"));
            showTab(f, QStringLiteral("catalog"));
            QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("gridCard_dl1")));
        }
        // Reaches from the moment offline to the last grid, so neither way in has asked the server
        // for any catalogue data.
        QCOMPARE(catalogueRequests(), requests);
    }

    // The card's named actions for assistive tools, and the same actions from the keyboard menu.
    void cardActions()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        // A series with five episodes to watch, for the actions and the name that differ from a
        // film's. It is in the recently-added data of Shows, next to the films of Movies.
        f.library.latest[kShows] = {FakeLibrary::seriesJson(QStringLiteral("s9"), QStringLiteral("Series 9"), 5)};
        // Answers the request that marks a favourite, for any item id.
        f.server.route("POST", QStringLiteral("/UserFavoriteItems/*"), FakeResponse::json({{"IsFavorite", true}}));
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("card_n0001")));
        auto *movie = f.item(QStringLiteral("card_n0001"));
        QCOMPARE(actionNames(movie),
                 (QStringList{QStringLiteral("Play"), QStringLiteral("Mark as watched"),
                              QStringLiteral("Add to favourites")}));

        const int latestBefore = f.gets(QStringLiteral("/Items/Latest"));
        // Runs the action by its name, as an assistive tool would, with no pointer or key
        // involved.
        QAccessible::queryAccessibleInterface(movie)->actionInterface()->doAction(QStringLiteral("Add to favourites"));
        QTRY_COMPARE(f.count("POST", QStringLiteral("/UserFavoriteItems/n0001")), 1);
        // The rows reload to show the new state.
        QTRY_VERIFY(f.gets(QStringLiteral("/Items/Latest")) > latestBefore);

        auto *series = f.item(QStringLiteral("card_s9"));
        QTRY_VERIFY(series);
        // A series offers its next episode in place of a plain play, and has no action to mark it
        // as watched.
        QCOMPARE(actionNames(series),
                 (QStringList{QStringLiteral("Play next episode"), QStringLiteral("Add to favourites")}));
        QVERIFY(accessibleName(series).contains(QStringLiteral("(5 to watch)")));
        // The fake library has no next episode to give for s9, so the action ends in a message and
        // not in the player.
        QAccessible::queryAccessibleInterface(series)->actionInterface()->doAction(QStringLiteral("Play next episode"));
        QTRY_COMPARE(f.item(QStringLiteral("snackBarHost"))->property("currentText").toString(),
                     QStringLiteral("No episodes left to watch"));

        // The keyboard menu: Menu key or Shift+F10 on the focused card.
        movie = f.item(QStringLiteral("card_n0002"));
        // The card was looked up again just above because the rows reloaded after the favourite,
        // which can replace the cards.
        movie->forceActiveFocus(Qt::TabFocusReason);
        sendKey(f.window, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(f.item(QStringLiteral("cardAction_play"))
                    && f.item(QStringLiteral("cardAction_play"))->isVisible());
        QVERIFY(f.item(QStringLiteral("cardAction_mark_watched")));
        QVERIFY(f.item(QStringLiteral("cardAction_add_favorite")));
        sendKey(f.window, Qt::Key_Escape);
        // The menu may be destroyed on closing or just hidden, so either counts as closed.
        QTRY_VERIFY(!f.item(QStringLiteral("cardAction_play"))
                    || !f.item(QStringLiteral("cardAction_play"))->isVisible());
        // Closing the menu has to give the focus back to the very card it was opened from, so that
        // the next key reaches it.
        QTRY_COMPARE(f.focused(), movie);
        sendKey(f.window, Qt::Key_Menu);
        QTRY_VERIFY(f.item(QStringLiteral("cardAction_play"))
                    && f.item(QStringLiteral("cardAction_play"))->isVisible());
        click(f.window, f.item(QStringLiteral("cardAction_play")));
        QTRY_COMPARE(f.location(), QStringLiteral("/player/n0002"));
    }

    // In a row of posters a wide (16:9) card sits level with the posters, its caption right under
    // its picture, not at the foot of the row under an empty band.
    void wideCardsSitLevelWithPosters()
    {
        LibraryScreensFixture f;
        fillHome(f.library, 2);
        // A film with a tall poster and an episode with a wide picture side by side in one row.
        // The episode's id is w1, from the prefix given here.
        f.library.resume[kShows] = {FakeLibrary::movieJson(QStringLiteral("p1"), QStringLiteral("A Poster"), 2001),
                                    episodes(1, QStringLiteral("w")).constFirst()};
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("card_p1")) && f.item(QStringLiteral("card_w1")));
        // The frame is the picture's part of the card without the caption, in scene coordinates,
        // so the two cards can be compared directly.
        const auto frameOf = [](QQuickItem *card) {
            auto *frame = findItem(card, QStringLiteral("cardFrame"));
            return frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        };
        // The caption is searched for from the card's parent, because it sits beside the card and
        // not within it.
        auto *caption = findItem(f.item(QStringLiteral("card_w1"))->parentItem(), QStringLiteral("cardCaption"));
        // Measured afresh at each call, so the wait below follows the layout as it settles. A
        // negative value would mean that the caption overlaps the picture.
        const auto gap = [&] {
            return caption->mapToScene(QPointF()).y() - frameOf(f.item(QStringLiteral("card_w1"))).bottom();
        };
        // Measured once the row has laid out its cards (a busy machine draws the first frame late).
        QTRY_VERIFY2(gap() >= 0 && gap() <= 8, qPrintable(QString::number(gap())));
        const auto poster = frameOf(f.item(QStringLiteral("card_p1")));
        const auto wide = frameOf(f.item(QStringLiteral("card_w1")));
        // Makes sure the row really mixes the two shapes; with two tall cards the comparison of
        // their tops would be worth nothing.
        QVERIFY2(wide.width() > wide.height(), "the episode's card is wide");
        QCOMPARE(wide.top(), poster.top());
    }

    // While a screen waits on an answer that trickles in, its waiting indicator moves with the
    // clock's beat alone: between two beats its picture stays the same however long real time
    // runs, so the window is not redrawn at frame rate (under software rendering that kept
    // several cores busy for as long as the answer took). Each beat still moves it.
    void waitingIndicatorsMoveOnlyWithTheBeat_data()
    {
        // "waits" names the answer that is slowed down and so the screen to open; "indicator" is
        // the objectName of the item that must hold still.
        QTest::addColumn<QString>("waits");
        QTest::addColumn<QString>("indicator");
        QTest::newRow("home row") << QStringLiteral("resume") << QStringLiteral("loadingRow");
        QTest::newRow("library grid") << QStringLiteral("catalog") << QStringLiteral("loadingGrid");
        QTest::newRow("detail page") << QStringLiteral("item") << QStringLiteral("detailSkeleton");
        QTest::newRow("search") << QStringLiteral("search") << QStringLiteral("searchLoading");
    }
    void waitingIndicatorsMoveOnlyWithTheBeat()
    {
        QFETCH(QString, waits);
        QFETCH(QString, indicator);
        LibraryScreensFixture f;
        fillHome(f.library, 3);
        // A byte every 50 ms: the answer is still coming when the test ends.
        const auto slowWhen = [](std::function<bool(const RecordedRequest &)> slow) {
            // Turns a condition on the request into an override. Requests that don't meet it are
            // answered at normal speed, so the rest of the app gets going.
            return [slow](const RecordedRequest &request) -> std::optional<FakeResponse> {
                if (!slow(request))
                    return std::nullopt;
                // Forty films make the body long: every 1,000 bytes take 50 seconds at one byte
                // per 50 ms.
                Json items = Json::array();
                for (const auto &movie : FakeLibrary::movies(40))
                    items.push_back(movie);
                return FakeResponse::json({{"Items", items}, {"TotalRecordCount", 40}, {"StartIndex", 0}})
                    .trickled(std::chrono::milliseconds(50));
            };
        };
        // These two waits are also the names of the fake library's overrides, and all their
        // requests are slowed. The catalogue and the search share "items", so they need a
        // condition.
        if (waits == QStringLiteral("resume") || waits == QStringLiteral("item"))
            f.library.overrides[waits] = slowWhen([](const RecordedRequest &) { return true; });
        else if (waits == QStringLiteral("catalog"))
            f.library.overrides[QStringLiteral("items")] = slowWhen([](const RecordedRequest &r) {
                // The catalogue's page is told apart by its library and by a limit other than 0,
                // so the requests made for counts still get through at once.
                return r.queryValue(QStringLiteral("parentId")) == kMovies
                    && r.queryValue(QStringLiteral("limit")) != QStringLiteral("0");
            });
        else
            f.library.overrides[QStringLiteral("items")] = slowWhen(
                [](const RecordedRequest &r) { return r.queryValue(QStringLiteral("searchTerm")).has_value(); });
        f.start();
        // The home in place first (until the libraries are known, the screens read the offline
        // catalogue and wait for nothing).
        QTRY_COMPARE(shownRows(f),
                     (QStringList{waits == QStringLiteral("resume") ? QStringLiteral("continueWatchingRow:loading")
                                                                    : QStringLiteral("continueWatchingRow"),
                                  QStringLiteral("nextUpRow"), QStringLiteral("latestRow")}));
        if (waits == QStringLiteral("catalog")) {
            openLibraryPage(f, kMovies, QStringLiteral("Movies"));
            showTab(f, QStringLiteral("catalog"));
        } else if (waits == QStringLiteral("item")) {
            f.container->read(core::routerProvider)->push(core::routes::detailOf(QStringLiteral("m0001")));
        } else if (waits == QStringLiteral("search")) {
            auto *model = f.item(QStringLiteral("tabletShell"))->property("model").value<QObject *>();
            // Place 1 on the rail is search.
            QVERIFY(QMetaObject::invokeMethod(model, "select", Q_ARG(int, 1)));
            // Typed keys go to the item with the focus, so the field has to have it before the
            // first letter.
            QTRY_VERIFY(f.item(QStringLiteral("searchField"))
                        && f.item(QStringLiteral("searchField"))->hasActiveFocus());
            for (const char c : {'h', 'e', 'a', 't'})
                QTest::keyClick(f.window, c);
            // The search waits a moment after typing, measured on the test's clock. That clock
            // moves only when told to, so the search wouldn't start without this.
            f.clock->advance(std::chrono::milliseconds(300));
        }
        QQuickItem *shown = nullptr;
        // The pointer is set again on each poll. The indicator also needs some width, since an
        // empty area would look the same in any two pictures.
        QTRY_VERIFY((shown = f.item(indicator)) && shown->isVisible() && shown->width() > 0);
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        // Past any still start.
        f.clock->advance(std::chrono::milliseconds(1000));
        // Cut to the window, so the copied rectangle never reaches beyond the grabbed picture.
        const QRect area =
            shown->mapRectToScene(shown->boundingRect()).toAlignedRect().intersected(QRect(QPoint(), f.window->size()));
        // Grabs the whole window anew each time and keeps just the indicator's area, so movement
        // elsewhere on the screen doesn't count.
        const auto picture = [&] { return f.window->grabWindow().copy(area); };
        // A one-off settle after the page changed (a tab sliding in) may still be ending; an
        // indicator drawn by frames never settles, so it still fails below.
        QImage before = picture();
        // Up to 20 rounds of 100 ms, about two seconds, until two pictures in a row are alike. If
        // they never are, the loop simply ends and the comparison after the next wait fails.
        for (int tries = 0; tries < 20; ++tries) {
            QTest::qWait(100);
            const QImage now = picture();
            if (now == before)
                break;
            before = now;
        }
        QTest::qWait(250); // real time only: an animation run by frames would move meanwhile
        QCOMPARE(picture(), before);
        // One beat on the clock has to change the picture. Without this check, an indicator that
        // never moves at all would pass.
        f.clock->advance(WaitingBeat::kInterval);
        QVERIFY(picture() != before);
    }

    // Pictures of the screens at the window size and at a phone's (the narrow shell), written
    // to $VELMO_SCREENSHOT_DIR when that is set; nothing may stick out of the window sideways.
    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("500x800") << QSize(500, 800);
    }
    void screenshots()
    {
        QFETCH(QSize, size);
        // Gives names such as "home-1280x720", so the two sizes don't overwrite each other's
        // pictures.
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        LibraryScreensFixture f;
        fillHome(f.library, 12);
        // Replaces the twelve cards from fillHome with five, so the pictures show a short row next
        // to full ones.
        f.library.resume[kShows] = episodes(5, QStringLiteral("r"));
        // A long title, to see how a caption copes with more text than its card is wide.
        f.library.latest[kShows] = {
            FakeLibrary::seriesJson(QStringLiteral("s7"), QStringLiteral("A Series With A Long Name"), 3)};
        f.library.genres[kMovies] = {{{"Id", "g1"}, {"Name", "Drama"}},
                                     {{"Id", "g2"}, {"Name", "Science Fiction"}},
                                     {{"Id", "g3"}, {"Name", "Comedy"}},
                                     {{"Id", "g4"}}};
        // A stored hidden id makes the switch for hidden libraries appear on the screens, so its
        // text is in the pictures and in the width check too.
        awaitTask(f.store->setStringList(QStringLiteral("hidden_library_ids"), {QStringLiteral("lib-other")}));
        f.start(size);
        const auto settle = [&] {
            QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
            QTest::qWait(700); // artwork fades in
        };
        // Every text on screen lies inside the window sideways (rows and grids clip what they
        // scroll).
        const auto checkFits = [&] {
            // Held in a std::function because the walk calls itself, and a lambda has no name for
            // itself inside its own body.
            std::function<void(QQuickItem *)> check = [&](QQuickItem *item) {
                // Ends the walk for this item and everything below it: a hidden item isn't on
                // screen, and one that clips may hold content scrolled out of sight.
                if (!item->isVisible() || item->clip())
                    return;
                // Compared by class name because Qt's text item is not part of the public C++
                // headers. Empty texts have nothing that could stick out.
                if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
                    const auto left = item->mapToScene(QPointF()).x();
                    // One pixel of tolerance on either side for rounding. The message names the
                    // text with its place and width.
                    QVERIFY2(left >= -1 && left + item->width() <= size.width() + 1,
                             qPrintable(item->property("text").toString()
                                        + QStringLiteral(" x=%1 width=%2").arg(left).arg(item->width())));
                }
                for (auto *child : item->childItems())
                    check(child);
            };
            check(f.topScreen());
        };
        QTRY_VERIFY(f.item(QStringLiteral("card_r1")) && f.item(QStringLiteral("card_n0001")));
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("home") + suffix);

        // The wide window shows the rail, which has no tab for the list of libraries. The narrow
        // shell is forced here so that both sizes go through the same steps.
        if (size.width() > 600)
            f.setLayout(settings::AppLayoutMode::mobile);
        QTRY_VERIFY(f.item(QStringLiteral("tab_libraries")));
        settle();
        click(f.window, f.item(QStringLiteral("tab_libraries")));
        QTRY_VERIFY(f.item(QStringLiteral("librarySelection"))->isVisible());
        QTRY_VERIFY(f.item(QStringLiteral("libraryCard_") + kShows));
        // The bracket belongs to the counts, as in "Shows (no series)", so the picture isn't taken
        // before they have arrived.
        QTRY_VERIFY(accessibleName(f.item(QStringLiteral("libraryCard_") + kShows)).contains(QStringLiteral("(")));
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("libraries") + suffix);

        click(f.window, f.item(QStringLiteral("libraryCard_") + kMovies));
        QTRY_COMPARE(f.location(), QStringLiteral("/library/") + kMovies);
        QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("latest_n0001")));
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("library-cover") + suffix);
        showTab(f, QStringLiteral("catalog"));
        QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("gridCard_m0001")));
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("library-catalog") + suffix);
        showTab(f, QStringLiteral("genres"));
        QTRY_VERIFY(f.inside(f.topScreen(), QStringLiteral("genre_g1")));
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("library-genres") + suffix);

        // Back to the shell before the layout is changed, so the last pictures show the home
        // screen again.
        click(f.window, f.inside(f.topScreen(), QStringLiteral("backButton")));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        f.setLayout(settings::AppLayoutMode::auto_);
        settle();
        // Auto gives a different shell for each size, so home is reached by the bottom tab if
        // there is one and otherwise by the first place on the rail.
        click(f.window,
              f.item(QStringLiteral("tab_home")) ? f.item(QStringLiteral("tab_home"))
                                                 : f.item(QStringLiteral("destination_0")));
        // The connection goes while the home screen is already filled, unlike the offline tests
        // that start without one.
        f.monitor->setConnections({ConnectionKind::None});
        QTRY_VERIFY(f.item(QStringLiteral("offlineBanner"))->isVisible());
        settle();
        checkFits();
        f.harness->screenshot(f.window, QStringLiteral("offline-banner") + suffix);
    }
};

// Supplies the main function that runs the class. The generated moc file has to be included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestLibraryScreens)
#include "test_library_screens.moc"
