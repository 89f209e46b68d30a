/*
 * Loads the real Main.qml window in a test harness and follows which route it shows from start to
 * login. Provider overrides in the container decide what the application finds: in-memory
 * preferences and a session held back by the test, or a store opened on a damaged file. The tests
 * then read the state of QML items found by name, polling because routes and notices change while
 * the event loop runs.
 */
#include "app/core/router/app_router.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"
#include "support/screens/screen_harness.h"

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmo;
using namespace velmo::sources;

namespace {

// A session that stays loading until the test resolves it.
QCoro::Task<std::optional<AuthResponse>> sessionAfter(std::shared_ptr<Completion<int>> ready)
{
    // The shared pointer is a by-value parameter, so the suspended coroutine keeps the Completion
    // alive itself.
    co_await ready->wait();
    // No stored session, which sends the router to the login.
    co_return std::nullopt;
}

// Reads the route location from the page on top of the router's stack. While the host or its page
// does not exist yet it returns an empty string, so QTRY_COMPARE simply tries again.
QString currentScreen(QQuickWindow *window)
{
    auto *stack = test::findItem(window->contentItem(), QStringLiteral("routerHost"));
    if (!stack)
        return {};
    auto *item = stack->property("currentItem").value<QQuickItem *>();
    if (!item)
        return {};
    return item->property("routePage").value<QObject *>()->property("location").toString();
}

} // namespace

class TestRootView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::prepareScreenTests(); }

    void opensTheWindowOnTheSplashThenTheLogin()
    {
        auto ready = std::make_shared<Completion<int>>();
        // The lambda and the test share one Completion: the provider waits on it and the test
        // decides when it ends.
        state::Container container(
            {core::sharedPreferencesProvider.overrideWithValue(std::make_shared<storage::InMemoryPreferenceStore>()),
             sessionProvider.overrideWith([ready](state::Ref) { return sessionAfter(ready); })});
        test::ScreenHarness harness(container);
        auto *window = harness.loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Korvel Velmo"));
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->position(), QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The session is still pending, so the splash cannot give way before the screenshot is
        // taken.
        QTRY_COMPARE(currentScreen(window), QStringLiteral("/splash"));
        const auto splash = harness.screenshot(window, QStringLiteral("splash"));
        // The dark theme: the page background, with the title in the primary colour.
        QCOMPARE(QColor(splash.pixel(20, 20)), QColor(QStringLiteral("#111111")));

        // Lets sessionAfter go on and return no session; the value 0 is not used.
        ready->complete(0);
        QTRY_COMPARE(currentScreen(window), QStringLiteral("/login"));
        harness.screenshot(window, QStringLiteral("login"));
        // The in-memory store set nothing aside, so there is nothing to tell.
        QCOMPARE(test::findItem(window->contentItem(), QStringLiteral("startNotices"))->property("shownCount").toInt(),
                 0);
    }

    // Settings that could not be read were set aside at start: the first screen says where.
    void settingsSetAsideAreToldOnce()
    {
        // Declared first and so destroyed last, after the store and the window that work with
        // files in it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // 1,500 bytes of plain text. A SQLite file starts with a fixed header, so this cannot be
        // opened as a database.
        damaged.write(QByteArray("not a database\n").repeated(100));
        // Flushes the bytes to disk before the store opens the same path.
        damaged.close();
        const auto store = test::awaitTask(storage::SqlitePreferenceStore::open(path));
        // The end of the name is chosen when the file is set aside, so the test reads it back and
        // checks only the fixed beginning.
        const QString keptAs = store->setAsideAs();
        QVERIFY(keptAs.startsWith(path + QStringLiteral(".corrupt-")));

        // The session is not overridden here: the application's own provider runs on the fresh
        // settings and has to end at the login.
        state::Container container({core::sharedPreferencesProvider.overrideWithValue(store)});
        test::ScreenHarness harness(container);
        auto *window = harness.loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(window);
        auto *notices = test::findItem(window->contentItem(), QStringLiteral("startNotices"));
        QTRY_VERIFY(notices->property("showing").toBool());
        QCOMPARE(notices->property("currentText").toString(),
                 QStringLiteral("No se pudieron leer los ajustes guardados; se conservaron como «") + keptAs
                     + QStringLiteral("» y la aplicación empieza con los ajustes por defecto."));
        QTRY_COMPARE(currentScreen(window), QStringLiteral("/login"));
        // Leaves time for a repeated notice to appear, so the count of 1 below means more than
        // "shown so far".
        QTest::qWait(300);
        harness.screenshot(window, QStringLiteral("settings_set_aside"));
        QCOMPARE(notices->property("shownCount").toInt(), 1);
    }
};

QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
