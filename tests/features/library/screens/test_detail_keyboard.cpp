/*
 * Walks from a home card to a series' page, its season picker and an episode, and back again, by
 * keys sent to the app's window. The server's answers are set before the app starts, with a
 * different episode list for each season, so that a change of season shows in the rows. After each
 * key that changes the page the test waits for the location and, on opening, for the router's host
 * to be idle, because keys sent during the change could reach the wrong page. Leaving is tried
 * three ways: Escape, Alt+Left and the mouse's Back button.
 */
#include "library_screens_fixture.h"

#include <QKeyEvent>

using namespace velmo;
using namespace velmo::test;
using Json = FakeLibrary::Json;

namespace {

// Sends press and release straight to the window and returns once both are handled, so a focus
// move made directly by the key can be checked at once. What loads or animates afterwards still
// needs a wait.
void sendKey(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Tab carries its character as a keyboard would send it; the other keys used here go without
    // text.
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QGuiApplication::sendEvent(window, &release);
}

// An item counts as inside itself. A null item gives false, so a lost focus fails the checks that
// use this.
bool isInside(QQuickItem *item, QQuickItem *ancestor)
{
    for (auto *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// Empty both when nothing has the focus and when the focused item has no name.
QString focusedName(const LibraryScreensFixture &f)
{
    return f.focused() ? f.focused()->objectName() : QString();
}

// A page of a season's episodes, answered by the season asked for.
FakeResponse episodesOf(const RecordedRequest &request)
{
    // A request without a season gets an empty id, and with it the first season's episodes.
    const auto season = request.queryValue(QStringLiteral("seasonId")).value_or(QString());
    Json items = Json::array();
    // Season "x2" has one episode and the other has two. The second row's disappearance therefore
    // shows that the list was replaced.
    if (season == u"x2") {
        items.push_back(FakeLibrary::episodeJson(QStringLiteral("e3"), QStringLiteral("s9"), QStringLiteral("Harbour"),
                                                 QStringLiteral("Third"), 2, 1));
    } else {
        items.push_back(FakeLibrary::episodeJson(QStringLiteral("e1"), QStringLiteral("s9"), QStringLiteral("Harbour"),
                                                 QStringLiteral("Pilot"), 1, 1));
        items.push_back(FakeLibrary::episodeJson(QStringLiteral("e2"), QStringLiteral("s9"), QStringLiteral("Harbour"),
                                                 QStringLiteral("Storm"), 1, 2));
    }
    return FakeResponse::json({{"Items", items}, {"TotalRecordCount", items.size()}});
}

} // namespace

// The detail page in the whole app, by keyboard alone.
class TestDetailKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTests(); }

    // From a home card to the series' page, down to its season picker to choose another
    // season, on to an episode, and back to the card.
    void cardToSeasonToEpisodeAndBack()
    {
        LibraryScreensFixture f;
        const auto series = FakeLibrary::seriesJson(QStringLiteral("s9"), QStringLiteral("Harbour"), 3);
        f.library.libraries = {
            {QStringLiteral("lib-shows"), QStringLiteral("Shows"), QStringLiteral("tvshows"), {series}}};
        // The series is listed among the latest as well as in its library, which puts its card on
        // the home screen.
        f.library.latest[QStringLiteral("lib-shows")] = {series};
        // The second season has no name on purpose: the picker has to make its label from the
        // index, 2, which is checked below as "T2".
        f.server.route(
            "GET", QStringLiteral("/Shows/s9/Seasons"),
            FakeResponse::json({{"Items",
                                 {{{"Id", "x1"}, {"Name", "Temporada 1"}, {"Type", "Season"}, {"IndexNumber", 1}},
                                  {{"Id", "x2"}, {"Type", "Season"}, {"IndexNumber", 2}}}},
                                {"TotalRecordCount", 2}}));
        f.server.route("GET", QStringLiteral("/Shows/s9/Episodes"), &episodesOf);
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("card_s9")));

        // Stops as soon as the card has the focus. The limit of 12 presses ends the loop if it
        // never gets there, and the comparison below then names what had the focus instead.
        for (int presses = 0; focusedName(f) != u"card_s9" && presses < 12; ++presses)
            sendKey(f.window, Qt::Key_Tab);
        QCOMPARE(focusedName(f), QStringLiteral("card_s9"));
        // Kept as a pointer to compare after coming back: the focus must return to this very item,
        // so the home page has to stay alive under the detail page.
        auto *card = f.focused();
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/s9"));
        // The page is taken from the stack only once the change is over, so that it is the new
        // one.
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        auto *page = f.topScreen();
        QTRY_VERIFY(f.inside(page, QStringLiteral("seasonPicker"))
                    && f.inside(page, QStringLiteral("seasonPicker"))->isVisible());
        // Row names count from 0, so "episode_1" is the second episode, and its presence means the
        // first season is loaded.
        QTRY_VERIFY(f.inside(page, QStringLiteral("episode_1")));
        QTRY_VERIFY(f.focused() && isInside(f.focused(), page));

        // Tab walks the page, never leaving it, down to the season picker.
        auto *picker = f.inside(page, QStringLiteral("seasonPicker"));
        // The focus is checked after each press, so a step outside the page fails there even if a
        // later Tab would come back.
        for (int presses = 0; f.focused() != picker && presses < 12; ++presses) {
            sendKey(f.window, Qt::Key_Tab);
            QVERIFY2(isInside(f.focused(), page), qPrintable(focusedName(f)));
        }
        QCOMPARE(f.focused(), picker);
        // Down changes the season on the closed picker, without opening its list.
        sendKey(f.window, Qt::Key_Down);
        QTRY_COMPARE(picker->property("displayText").toString(), QStringLiteral("T2"));
        // "episode_0" exists for both seasons, so its presence alone proves nothing. The second
        // row has to go first, and then the name of the first must be that of the new season's
        // episode.
        QTRY_VERIFY(!f.inside(page, QStringLiteral("episode_1")));
        QTRY_VERIFY(f.inside(page, QStringLiteral("episode_0")));
        QTRY_VERIFY(accessibleName(f.inside(page, QStringLiteral("episode_0")))
                        .startsWith(QStringLiteral("Episodio 1, Third")));

        // One Tab goes from the picker to the first episode, past nothing else.
        sendKey(f.window, Qt::Key_Tab);
        QTRY_COMPARE(focusedName(f), QStringLiteral("episode_0"));
        QVERIFY(accessibleName(f.focused()).startsWith(QStringLiteral("Episodio 1, Third")));

        // Escape closes the page; the card that opened it has the focus again.
        sendKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QTRY_COMPARE(f.focused(), card);

        // Alt+Left and the mouse's Back button close it as well.
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/s9"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        sendKey(f.window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
        QTRY_COMPARE(f.focused(), card);
        sendKey(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/detail/s9"));
        QTRY_VERIFY(!f.item(QStringLiteral("routerHost"))->property("busy").toBool());
        // The middle of the default window: 1280 by 720 halves to 640 and 360.
        QTest::mouseClick(f.window, Qt::BackButton, Qt::NoModifier, QPoint(640, 360));
        QTRY_COMPARE(f.location(), QStringLiteral("/home"));
    }
};

// The test class is declared in a source file, so the moc output for its Q_OBJECT is included
// below.
QTEST_MAIN(TestDetailKeyboard)
#include "test_detail_keyboard.moc"
