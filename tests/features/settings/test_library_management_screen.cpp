/*
 * Drives the library management page through a real window: clicks and key presses go in, and the
 * checks read the rows, the stored list of hidden ids and the ids left displayed. A test first
 * shapes the fake server's answer, then calls start(), and waits for a row or a text before it
 * acts on it. A switch follows the store and not the press, so a toggle is checked as a write
 * first and a moved switch second. Fixtures are local to their test, so no state passes from one
 * test to the next.
 */
#include "library_management_fixture.h"
#include "settings_screen_fixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;

namespace {

// A failed check returns from this helper alone: the test is marked as failed, yet its body goes
// on after the call.
void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY2(item, "no such item");
    QVERIFY2(item->isVisible(), qPrintable(item->objectName() + QStringLiteral(" is hidden")));
    const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // contains() wants coordinates of the item itself; the content item starts at the scene's
    // origin, so the scene point fits unchanged.
    QVERIFY2(window->contentItem()->contains(centre),
             qPrintable(item->objectName() + QStringLiteral(" is off screen")));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

bool isOn(QQuickItem *row)
{
    // A missing row reads as off, so a check for off means something only once the row is known to
    // exist.
    return row && row->property("checked").toBool();
}

QString glyphOf(QQuickItem *row)
{
    auto *icon = findItem(row, QStringLiteral("rowIcon"));
    return icon ? icon->property("glyph").toString() : QStringLiteral("<no icon>");
}

// Lets the animations (a switch sliding, a snack bar appearing) end, for the picture.
void settleForPicture()
{
    QTest::qWait(300);
}

const QString kShown = QStringLiteral("Shown on the home screen");
const QString kHidden = QStringLiteral("Hidden from the home screen");

} // namespace

class TestLibraryManagementScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        // Accessibility is normally woken by the platform when an assistive tool asks; here it is
        // switched on by hand so that names, roles and checked states can be read.
        QAccessible::setActive(true);
    }

    void theScreenShowsTheLoadingTheErrorAndTheLibraries()
    {
        LibraryManagementFixture f;
        // A stalled answer keeps the request open, which holds the page in its loading state until
        // the clock is moved.
        f.server.route("GET", QStringLiteral("/UserViews"), FakeResponse::stall());
        f.start();
        auto *spinner = f.item(QStringLiteral("librariesLoading"));
        QTRY_VERIFY(spinner->isVisible());
        QCOMPARE(accessibleName(spinner), QStringLiteral("Loading"));
        QVERIFY(!f.item(QStringLiteral("librariesError"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("librariesScroller"))->isVisible());

        // The server does not answer within the time limit.
        f.clock->advance(10s);
        auto *error = f.item(QStringLiteral("librariesErrorText"));
        QTRY_VERIFY(error->isVisible());
        QVERIFY(!spinner->isVisible());
        const auto text = error->property("text").toString();
        // The prefix has 16 characters, so a size above 30 asks for at least 15 characters of
        // actual reason after it.
        QVERIFY2(text.startsWith(QStringLiteral("Could not load: ")) && text.size() > 30, qPrintable(text));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("library_management_error"));

        // Retry asks the server again (the fake clock holds back the cell's own retries).
        f.routeLibraries({libraryJson(QStringLiteral("a"), QString::fromUtf8("Películas")),
                          libraryJson(QStringLiteral("b"), std::nullopt)});
        click(f.window, f.item(QStringLiteral("retryButton")));
        QTRY_VERIFY(f.item(QStringLiteral("librariesScroller"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("librariesError"))->isVisible());
        QCOMPARE(accessibleName(f.row(0)), QString::fromUtf8("Películas"));
        // Library b was sent with no name at all, so the row falls back to a fixed word.
        QCOMPARE(accessibleName(f.row(1)), QStringLiteral("Unnamed"));
        QCOMPARE(accessibleDescription(f.row(1)), kShown);
        QVERIFY(isOn(f.row(0)) && isOn(f.row(1)));
        QVERIFY(!f.row(2));
    }

    void withoutLibrariesTheScreenSaysSo()
    {
        LibraryManagementFixture f;
        f.routeLibraries({});
        f.start();
        auto *empty = f.item(QStringLiteral("noLibraries"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->property("text").toString(), QStringLiteral("No libraries found"));
        QVERIFY(!f.item(QStringLiteral("librariesLoading"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("librariesScroller"))->isVisible());
    }

    void aSwitchHidesItsLibraryFromTheHomeScreen()
    {
        LibraryManagementFixture f;
        // A library of another source stays hidden whatever is changed here.
        QVERIFY(awaitTask(f.store->setStringList(catalog::keys::hiddenLibraryIds, {QStringLiteral("elsewhere")})));
        f.routeLibraries({libraryJson(QStringLiteral("a"), QString::fromUtf8("Películas")),
                          libraryJson(QStringLiteral("b"), QStringLiteral("Series"))});
        f.start();
        QTRY_VERIFY(f.row(1));
        // Watches the model's signals and indexes through the later toggles and turns an
        // inconsistency in them into a test failure.
        QAbstractItemModelTester tester(f.libraries(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(f.displayedIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        auto *movies = f.row(0);
        auto *series = f.row(1);
        QCOMPARE(accessibleRole(movies), QAccessible::CheckBox);
        QCOMPARE(accessibleDescription(movies), kShown);
        QVERIFY(accessibleChecked(movies));
        QCOMPARE(glyphOf(movies), QStringLiteral("visibility"));

        click(f.window, movies);
        // A new id goes to the end of the stored list and the foreign one keeps its place:
        // [elsewhere] becomes [elsewhere, a].
        QTRY_COMPARE(f.storedHiddenIds(), (QStringList{QStringLiteral("elsewhere"), QStringLiteral("a")}));
        QTRY_VERIFY(!isOn(movies));
        QVERIFY(!accessibleChecked(movies));
        QCOMPARE(accessibleDescription(movies), kHidden);
        QCOMPARE(glyphOf(movies), QStringLiteral("visibility_off"));
        QCOMPARE(f.displayedIds(), QStringList{QStringLiteral("b")});
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("library_management_list"));

        // By keyboard: Tab from the back button reaches the rows, the arrows walk them, Space and
        // Return flip the one with the focus, which keeps it.
        f.item(QStringLiteral("backButton"))->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(accessibleName(f.window->activeFocusItem()), QStringLiteral("Back"));
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_COMPARE(f.window->activeFocusItem(), movies);
        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_COMPARE(f.window->activeFocusItem(), series);
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(!isOn(series));
        // Needs no wait of its own: the switch moves after the store has the value, so a moved
        // switch means the list is already written.
        QCOMPARE(f.storedHiddenIds(),
                 (QStringList{QStringLiteral("elsewhere"), QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(f.displayedIds().isEmpty());
        QCOMPARE(f.window->activeFocusItem(), series);
        QTest::keyClick(f.window, Qt::Key_Up);
        QTRY_COMPARE(f.window->activeFocusItem(), movies);
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY(isOn(movies));
        // Showing a library again takes out its id alone: [elsewhere, a, b] loses a and keeps the
        // order of the rest.
        QCOMPARE(f.storedHiddenIds(), (QStringList{QStringLiteral("elsewhere"), QStringLiteral("b")}));
        QCOMPARE(f.displayedIds(), QStringList{QStringLiteral("a")});
        // Hidden or not, every library stays listed here.
        QCOMPARE(f.libraries()->rowCount(), 2);
    }

    void twoQuickTogglesOfDifferentLibrariesHideBoth()
    {
        LibraryManagementFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("a"), QStringLiteral("A")),
                          libraryJson(QStringLiteral("b"), QStringLiteral("B")),
                          libraryJson(QStringLiteral("c"), QStringLiteral("C"))});
        f.start();
        QTRY_VERIFY(f.row(2));
        QAbstractItemModelTester tester(f.libraries(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Both flips come before the first write is done; the switches wait for the store.
        f.store->pauseWrites();
        // Row 1 is pressed before row 0, so the stored order b, a tells the order of the presses
        // from the order of the rows.
        click(f.window, f.row(1));
        click(f.window, f.row(0));
        // The first write is under way and the second waits for it; neither switch has moved.
        QTRY_COMPARE(f.storedHiddenIds(), QStringList{QStringLiteral("b")});
        QVERIFY(isOn(f.row(0)) && isOn(f.row(1)));

        f.store->resumeWrites();
        // The second write builds on the result of the first: [b] plus a. Had it started from the
        // empty list read before the first write, it would store [a] and lose b.
        QTRY_COMPARE(f.storedHiddenIds(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QTRY_VERIFY(!isOn(f.row(0)) && !isOn(f.row(1)));
        QVERIFY(isOn(f.row(2)));
        QCOMPARE(f.displayedIds(), QStringList{QStringLiteral("c")});
    }

    void aWriteThatFailsKeepsTheSwitchAndSaysSo()
    {
        LibraryManagementFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("a"), QString::fromUtf8("Películas")),
                          libraryJson(QStringLiteral("b"), std::nullopt)});
        f.start();
        QTRY_VERIFY(f.row(1));

        f.store->failNextWriteTo(catalog::keys::hiddenLibraryIds, QStringLiteral("disk full"));
        click(f.window, f.row(0));
        QTRY_COMPARE(f.snackText(), QString::fromUtf8("Could not change Películas: disk full"));
        QVERIFY(isOn(f.row(0)));
        QVERIFY(accessibleChecked(f.row(0)));
        // Nothing was stored under the key before, so after the failure it must still be absent,
        // not present with an empty list.
        QVERIFY(!f.store->contains(catalog::keys::hiddenLibraryIds));
        QCOMPARE(f.displayedIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        settleForPicture();
        f.harness->screenshot(f.window, QStringLiteral("library_management_write_failed"));

        // The next flip is not held up by the failed one; a row without a name is named too.
        QMetaObject::invokeMethod(f.item(QStringLiteral("snackBarHost")), "hideCurrent");
        f.store->failNextWriteTo(catalog::keys::hiddenLibraryIds, QStringLiteral("disk full"));
        click(f.window, f.row(1));
        QTRY_COMPARE(f.snackText(), QStringLiteral("Could not change Unnamed: disk full"));
        // The failure was set for one write, so the same press now goes through; the list then
        // holds b alone, with no trace of the failed a.
        click(f.window, f.row(1));
        QTRY_COMPARE(f.storedHiddenIds(), QStringList{QStringLiteral("b")});
        QTRY_VERIFY(!isOn(f.row(1)));
    }

    void backReturnsToThePageBelow()
    {
        LibraryManagementFixture f;
        f.routeLibraries({libraryJson(QStringLiteral("a"), QStringLiteral("A"))});
        f.start();
        auto *router = f.c().read(core::routerProvider).get();
        QCOMPARE(router->depth(), 2);

        click(f.window, f.item(QStringLiteral("backButton")));
        QTRY_COMPARE(f.location(), core::routes::home);
        QCOMPARE(router->depth(), 1);
        // The location changes first and the shown page may follow later, hence the wait; the
        // check for null covers the moment between two pages.
        QTRY_VERIFY(f.screen() && f.screen()->objectName() != QStringLiteral("libraryManagementScreen"));

        // Escape does the same, from the page itself or from a row.
        f.openPage();
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
        f.openPage();
        QTRY_VERIFY(f.row(0));
        // With the focus on a row the key reaches the row first, so this shows that the row lets
        // Escape through.
        f.row(0)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
        QCOMPARE(router->depth(), 1);
    }
};

// Defines main(). The moc include below is needed because the Q_OBJECT class lives in a .cpp:
// without it the meta-object is not compiled in and linking fails.
QTEST_MAIN(TestLibraryManagementScreen)
#include "test_library_management_screen.moc"
