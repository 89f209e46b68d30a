// Extras passed from QML reach the screens typed, through the real route table and RouterHost.
#include "app/core/media/download_item.h"
#include "app/core/media/media_item.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_extras.h"
#include "support/screens/screen_harness.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>

using namespace velmo;
using namespace velmo::core;

namespace {

// The window that C++ loads through setData. Tests reach its functions and properties by name as
// strings, so renaming one here means changing the matching call() or property() argument. The 800
// by 600 size feeds the dialog position check, and windowOverlay exposes the overlay for C++ to
// compare.
const QByteArray kWindow = QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.App
import Velmo.Router

ApplicationWindow {
    id: window
    width: 800
    height: 600
    visible: true
    Material.theme: Material.Dark
    required property var router
    required property var records
    readonly property Item windowOverlay: Overlay.overlay

    function openLibrary() { router.go("/library/lib1", records.libraryItem) }
    function openPlayer() {
        router.push("/player/" + encodeURIComponent("/tv/e 1.mkv"), {
            startPosition: 5025000,
            offlinePath: "/d/e1.mkv",
            offlineDownload: records.download,
            episodePlaylist: records.episodes
        })
    }
    function openPlayerAt(ms) { router.push("/player/42", ms) }
    function openPlayerWith(extra) { router.push("/player/42", extra) }

    RouterHost {
        objectName: "routerHost"
        anchors.fill: parent
        router: window.router
    }

    // Declared deep in a corner, as a screen would: it still opens over the whole window.
    Item {
        x: 700
        y: 500
        width: 10
        height: 10
        Dialog {
            objectName: "rootDialog"
            parent: RootNavigator.overlay
            anchors.centerIn: parent
            width: 200
            height: 100
        }
    }
}
)");

} // namespace

// What a view model would hand QML: the records inside QVariants.
class Records : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant download READ download CONSTANT)
    Q_PROPERTY(QVariant episodes READ episodes CONSTANT)
    Q_PROPERTY(QVariant libraryItem READ libraryItem CONSTANT)

public:
    // The player reads them: a download record without stored item JSON and a one-episode list.
    std::shared_ptr<const media::DownloadItem> m_download = std::make_shared<const media::DownloadItem>(
        media::DownloadItem{QStringLiteral("d1"), QStringLiteral("/tv/e 1.mkv"), QStringLiteral("Pilot")});
    std::shared_ptr<const QList<media::MediaItem>> m_episodes = std::make_shared<const QList<media::MediaItem>>(
        QList<media::MediaItem>{media::MediaItem{QStringLiteral("e1")}});
    // The library screen reads its item (its name is the title): a real one.
    std::shared_ptr<const media::MediaItem> m_libraryItem = std::make_shared<const media::MediaItem>(
        media::MediaItem{QStringLiteral("lib1")}.with(&media::MediaItem::name, QStringLiteral("Films")));

    // The variant holds the shared pointer itself, so what travels through QML and comes back can
    // be compared with the member for identity.
    QVariant download() const { return QVariant::fromValue(m_download); }
    QVariant episodes() const { return QVariant::fromValue(m_episodes); }
    QVariant libraryItem() const { return QVariant::fromValue(m_libraryItem); }
};

// The slots share one window and one router, and Qt Test runs them in declaration order. Tests
// that push a page pop it again, while the library test leaves its page as the base that
// wrongKindsShowThePlayersFailureLayer later expects under the player.
class TestRouteScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<state::Container> m_container;
    // The harness is built on the container, so it is declared after it and destroyed before it.
    std::unique_ptr<test::ScreenHarness> m_harness;
    std::unique_ptr<router::Router> m_router;
    Records m_records;
    QQuickWindow *m_window = nullptr;

    // The host is looked up by objectName and asked on each call, because navigation replaces the
    // current item. A kept pointer could outlive its screen.
    QQuickItem *currentScreen() const
    {
        auto *stack = test::findItem(m_window->contentItem(), QStringLiteral("routerHost"));
        return stack->property("currentItem").value<QQuickItem *>();
    }
    // Polled before a screenshot, so that the picture is taken once the host no longer reports
    // itself busy.
    bool settled() const
    {
        return !test::findItem(m_window->contentItem(), QStringLiteral("routerHost"))->property("busy").toBool();
    }
    // Null when the router has no current page, so tests verify the pointer before they
    // dereference it. It belongs to the current page and is fetched anew after each navigation.
    const PlayerRouteArgs *playerArgs() const
    {
        return m_router->currentPage() ? m_router->currentPage()->payloadAs<PlayerRouteArgs>() : nullptr;
    }
    // The library screen's title, which is the name of the item that came along.
    QString shownLibraryTitle() const
    {
        auto *label = test::findItem(currentScreen(), QStringLiteral("libraryTitle"));
        return label ? label->property("text").toString() : QStringLiteral("<no library title>");
    }
    // Invokes a QML function on the window by name. An invalid variant stands for "no argument".
    // Untyped QML parameters are QVariant to the meta-object system, hence the Q_ARG type. The
    // call runs directly on this thread, so the router can be checked as soon as it returns.
    void call(const char *function, const QVariant &argument = {})
    {
        if (argument.isValid())
            QMetaObject::invokeMethod(m_window, function, Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(m_window, function);
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::prepareScreenTests();
        m_container = std::make_unique<state::Container>();
        m_harness = std::make_unique<test::ScreenHarness>(*m_container);
        m_router = std::make_unique<router::Router>(appRoutes({}), notFoundScreen(), router::Router::Redirect(),
                                                    &rootNavigatorKey);
        // Home is opened before the window exists, so the host has a page when it loads and a
        // later push gives depth 2.
        m_router->go(routes::home);
        QQmlComponent component(&m_harness->engine());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/test/RouteWindow.qml")));
        // Both are required properties in the QML, so they have to be supplied during creation;
        // setting them afterwards would be too late and no object would be made.
        auto *object = component.createWithInitialProperties(
            {{QStringLiteral("router"), QVariant::fromValue(m_router.get())},
             {QStringLiteral("records"), QVariant::fromValue(static_cast<QObject *>(&m_records))}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(object);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        // The window goes first, while the engine that made its objects still lives in the
        // harness. The two checks then prove that the navigator key let go of the destroyed window
        // and its overlay.
        delete m_window;
        QVERIFY(!rootNavigatorKey.window());
        QVERIFY(!rootNavigatorKey.overlay());
        m_harness.reset();
    }

    // Every screen the route table names, the not-found screen and the settings destination load
    // from the app's resources: a renamed or misnamed file fails here.
    void everyRouteHasItsScreen()
    {
        QList<QUrl> screens{notFoundScreen(), routes::settingsScreenUrl()};
        for (const auto &route : appRoutes({}))
            screens.append(route.screen);
        // The two screens added by hand plus eight from the route table. Adding or removing a
        // route has to change this number.
        QCOMPARE(screens.size(), 10);
        for (const auto &screen : std::as_const(screens)) {
            QQmlComponent component(&m_harness->engine(), screen);
            // The component is compiled but never instantiated, so this catches missing files and
            // QML errors, not faults that appear when a screen runs.
            QVERIFY2(component.isReady(),
                     qPrintable(screen.toString() + QStringLiteral(": ") + component.errorString()));
        }
    }

    void qmlObjectsReachThePlayerTyped()
    {
        call("openPlayer");
        QCOMPARE(m_router->depth(), 2);
        const auto *args = m_router->currentPage()->payloadAs<PlayerRouteArgs>();
        QVERIFY(args);
        // encodeURIComponent turns "/tv/e 1.mkv" into "%2Ftv%2Fe%201.mkv", which keeps its slashes
        // from splitting the route path; the arguments must hold the decoded id. The plain number
        // 5025000 arrives as milliseconds, which is 1 h 23 min 45 s.
        QCOMPARE(*args,
                 (PlayerRouteArgs{QStringLiteral("/tv/e 1.mkv"), std::chrono::milliseconds(5025000),
                                  QStringLiteral("/d/e1.mkv"), m_records.m_download, m_records.m_episodes}));
        // The router's page changes at once, but the visible screen may follow later, so it is
        // polled.
        QTRY_COMPARE(currentScreen()->objectName(), QStringLiteral("videoPlayerScreen"));
        QVERIFY(m_router->pop());
    }

    void qmlNumbersAreStartPositionsInMilliseconds()
    {
        call("openPlayerAt", 5000);
        QVERIFY(playerArgs());
        QCOMPARE(*playerArgs(), (PlayerRouteArgs{QStringLiteral("42"), std::chrono::milliseconds(5000)}));
        QVERIFY(m_router->pop());
        call("openPlayerWith", QStringLiteral("not a position"));
        QVERIFY(playerArgs());
        // Text is no start position: the page still opens, with the item id and every other
        // argument at its default.
        QCOMPARE(*playerArgs(), (PlayerRouteArgs{QStringLiteral("42")}));
        QVERIFY(m_router->pop());
    }

    void qmlItemReachesTheLibraryScreen()
    {
        call("openLibrary");
        // go() replaces the stack where push() adds to it, so the depth stays 1 and the library
        // takes the place of home.
        QCOMPARE(m_router->depth(), 1);
        const auto *args = m_router->currentPage()->payloadAs<LibraryRouteArgs>();
        QVERIFY(args);
        // Comparing shared pointers compares addresses: the very record that QML was given must
        // arrive, not an equal copy.
        QCOMPARE(args->libraryItem, m_records.m_libraryItem);
        QCOMPARE(args->libraryId, QStringLiteral("lib1"));
        QTRY_COMPARE(shownLibraryTitle(), QStringLiteral("Films"));
        QTRY_VERIFY(settled());
        m_harness->screenshot(m_window, QStringLiteral("route_library"));
    }

    void wrongKindsShowThePlayersFailureLayer()
    {
        // An offline path of 3 is a number where text is expected. The page is still pushed and
        // the player screen still loads, but it shows the conversion error in its failure layer.
        call("openPlayerWith", QVariantMap{{QStringLiteral("offlinePath"), 3}});
        QCOMPARE(m_router->depth(), 2);
        QTRY_COMPARE(currentScreen()->objectName(), QStringLiteral("videoPlayerScreen"));
        auto *layer = test::findItem(currentScreen(), QStringLiteral("failureLayer"));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(test::findItem(layer, QStringLiteral("failureMessage"))->property("text").toString(),
                 QStringLiteral("The extra of /player/:itemId: \"offlinePath\" must be text or nothing, not a number"));
        QCOMPARE(currentScreen()->property("routePage").value<QObject *>(), m_router->currentPage());
        QTRY_VERIFY(settled());
        m_harness->screenshot(m_window, QStringLiteral("route_failed"));
        QVERIFY(m_router->pop());
        // Popping uncovers the library page left by the previous test, with its item intact.
        QTRY_COMPARE(shownLibraryTitle(), QStringLiteral("Films"));
    }

    void dialogsOpenOverTheWholeWindow()
    {
        QCOMPARE(rootNavigatorKey.window(), m_window);
        auto *overlay = m_window->property("windowOverlay").value<QQuickItem *>();
        QVERIFY(overlay);
        QCOMPARE(rootNavigatorKey.overlay(), overlay);
        auto *dialog = m_window->findChild<QObject *>(QStringLiteral("rootDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->property("parent").value<QObject *>(), overlay);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Centred in the overlay, the dialog sits at x 300 and y 250. Centred in the 10 by 10 item
        // that declares it, it would get -95 and -45 instead.
        QCOMPARE(dialog->property("x").toReal(), (800 - 200) / 2.0);
        QCOMPARE(dialog->property("y").toReal(), (600 - 100) / 2.0);
        QMetaObject::invokeMethod(dialog, "close");
    }
};

QTEST_MAIN(TestRouteScreens)
#include "test_route_screens.moc"
