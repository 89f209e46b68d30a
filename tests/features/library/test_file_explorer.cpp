/*
 * Drives the file explorer screen against a live SFTP server, and checks its size and label texts
 * without a screen. The server is filled and started once, then shared by the whole class, while
 * each screen test builds its own fixture, signs in with share() and loads the QML page. Listings
 * arrive asynchronously, so the tests wait for a tile with the QTRY macros before they click it or
 * read it. Qt Test runs the slots in the order they are declared, and this matters: the last test
 * adds a folder to the share, which would change the tile count the walk expects.
 */
#include "library_screen_fixture.h"

#include "app/features/library/presentation/file_explorer/file_entry_list_model.h"
#include "app/features/library/presentation/file_explorer/file_sizes.h"
#include "platform/router/location.h"
#include "support/sftp_test_server.h"
#include "support/sources_fixture.h"

#include <QAbstractItemModelTester>

using namespace velmo;
using namespace velmo::test;

namespace {

// An item id here is the full path on the share, so a tile in a subfolder is found by its whole
// path, not by its file name.
QString tileName(const QString &itemId)
{
    return QStringLiteral("file-explorer-") + itemId;
}

void pressKey(QQuickWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window, key, modifiers);
}

} // namespace

class TestFileExplorer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareScreenTests();
        // The tests read tiles through their accessible names, so accessibility is switched on
        // even when no screen reader asks for it.
        QAccessible::setActive(true);
        QVERIFY(m_sftp.makeFolder(QStringLiteral("Movies")));
        QVERIFY(m_sftp.makeFolder(QStringLiteral("Empty")));
        // The space in the name lets the walk check the encoding of the player route, and 1536
        // bytes give the 1.50 KB expected in the tile's label.
        QVERIFY(m_sftp.writeFile(QStringLiteral("Movies/a b.mkv"), QByteArray(1536, 'x')));
        QVERIFY(m_sftp.writeFile(QStringLiteral("clip.mkv"), QByteArray(512, 'x')));
        // A failure here makes Qt Test skip the tests of this class, and the server's own error
        // text is printed as the reason.
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));
    }

    // Sizes below 1024 are written as whole bytes, larger ones with two decimals, and a negative
    // size reads as 0 B.
    void sizesAreWrittenInBinaryUnits_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.00 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.50 KB");
        // The unit is chosen before rounding: 1'048'575 bytes are still below a MB, and 1023.999
        // KB then rounds to 1024.00 KB.
        QTest::newRow("just below a MB") << qint64(1'048'575) << QStringLiteral("1024.00 KB");
        QTest::newRow("1 MB") << qint64(1'048'576) << QStringLiteral("1.00 MB");
        // TB is the largest unit, so 2^50 bytes stay 1024 TB instead of moving on to a further
        // one.
        QTest::newRow("2^50") << (qint64(1) << 50) << QStringLiteral("1024.00 TB");
    }

    void sizesAreWrittenInBinaryUnits()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(library::formatBytes(bytes), text);
    }

    void tilesSayWhatTheyAre_data()
    {
        QTest::addColumn<media::MediaItem>("item");
        QTest::addColumn<QString>("label");
        // The folder carries a size on purpose, to show that the label leaves it out.
        const media::MediaItem folder{.id = QStringLiteral("/m"),
                                      .name = QStringLiteral("Movies"),
                                      .type = QStringLiteral("Folder"),
                                      .size = 4096};
        media::MediaItem file{.id = QStringLiteral("/m/a.mkv"),
                              .name = QStringLiteral("a.mkv"),
                              .type = QStringLiteral("Movie"),
                              .size = 1536};
        QTest::newRow("folder, never a size") << folder << QStringLiteral("Carpeta Movies");
        QTest::newRow("file with size") << file << QStringLiteral("Video a.mkv, 1.50 KB");
        // 456 of 1000 ticks are 45.6 percent, which becomes 45.
        auto watched = file.with(&media::MediaItem::runTimeTicks, 1000)
                           .with(&media::MediaItem::userData, media::UserData{.playbackPositionTicks = 456});
        QTest::newRow("watched share cut toward zero") << watched << QStringLiteral("Video a.mkv, 1.50 KB, visto 45%");
        // 456 of 100'000 ticks are 0.456 percent. The watched part still appears, as 0%, because
        // there is a position.
        auto barely = watched.with(&media::MediaItem::runTimeTicks, 100'000);
        QTest::newRow("below one percent") << barely << QStringLiteral("Video a.mkv, 1.50 KB, visto 0%");
        // 456 of 10 ticks would be 4560 percent, so the share is capped at 100. Without a size,
        // that part and its comma disappear.
        auto past = watched.with(&media::MediaItem::runTimeTicks, 10).with(&media::MediaItem::size, std::nullopt);
        QTest::newRow("past the end, no size") << past << QStringLiteral("Video a.mkv, visto 100%");
    }

    void tilesSayWhatTheyAre()
    {
        QFETCH(media::MediaItem, item);
        QFETCH(QString, label);
        QCOMPARE(library::FileEntryListModel::accessibleLabel(item), label);
    }

    // Into a folder and out again by every back request, then a file to the player and the focus
    // back on its tile.
    void walksTheShareAndPlaysAFile()
    {
        LibraryScreenFixture f;
        f.signIn(share());
        f.show(QStringLiteral("FileExplorerScreen.qml"),
               QVariantMap{{QStringLiteral("rootFolderId"), m_sftp.root()},
                           {QStringLiteral("title"), QStringLiteral("NAS")}},
               {1280, 720});
        auto *entries = qobject_cast<QAbstractItemModel *>(f.model()->property("entries").value<QObject *>());
        // The tester watches the model through all the navigation below and turns inconsistent
        // rows or signals into test failures. It is declared after the fixture, so it is destroyed
        // before it.
        QAbstractItemModelTester tester(entries, QAbstractItemModelTester::FailureReportingMode::QtTest);

        const QString movies = m_sftp.root() + QStringLiteral("/Movies");
        const QString clip = m_sftp.root() + QStringLiteral("/clip.mkv");
        const QString film = movies + QStringLiteral("/a b.mkv");
        // The first tile takes the focus at once; no back arrow at the root.
        QTRY_VERIFY(f.item(tileName(movies)));
        // The root lists Empty, Movies and clip.mkv in that order, so the first tile is Empty
        // although the wait above is for Movies.
        QTRY_COMPARE(f.focused(), f.item(tileName(m_sftp.root() + QStringLiteral("/Empty"))));
        QCOMPARE(f.item(QStringLiteral("explorerTitle"))->property("text").toString(), QStringLiteral("NAS"));
        QVERIFY(!f.item(QStringLiteral("explorerBack"))->isVisible());
        QCOMPARE(accessibleName(f.item(tileName(clip))).left(18), QStringLiteral("Video clip.mkv, 51"));
        // The spoken name is the label text followed by the tile's position. The count of 3 holds
        // as long as nothing else has been added to the root of the share.
        QCOMPARE(accessibleName(f.item(tileName(clip))), QStringLiteral("Video clip.mkv, 512 B. 3 of 3."));
        QTest::qWait(300);
        f.harness->screenshot(f.window, QStringLiteral("explorer-root"));

        click(f.window, f.item(tileName(movies)));
        QTRY_VERIFY(f.item(tileName(film)));
        QTRY_COMPARE(f.focused(), f.item(tileName(film)));
        // The title given to the screen belongs to the root. Inside a folder the folder's own name
        // replaces it.
        QCOMPARE(f.item(QStringLiteral("explorerTitle"))->property("text").toString(), QStringLiteral("Movies"));
        QVERIFY(f.item(QStringLiteral("explorerBack"))->isVisible());
        QCOMPARE(accessibleName(f.item(QStringLiteral("explorerPath"))), QStringLiteral("Ruta actual: ") + movies);
        QCOMPARE(accessibleName(f.item(tileName(film))), QStringLiteral("Video a b.mkv, 1.50 KB. 1 of 1."));
        QTest::qWait(300);
        f.harness->screenshot(f.window, QStringLiteral("explorer-folder"));

        // Escape goes up instead of leaving; Alt+Left and the mouse Back button as well.
        pressKey(f.window, Qt::Key_Escape);
        QTRY_VERIFY(f.item(tileName(movies)));
        QCOMPARE(f.model()->property("canGoBack").toBool(), false);
        // The route has not changed, so Escape was used up by the explorer and did not reach the
        // page below.
        QCOMPARE(f.location(), core::routes::home);
        click(f.window, f.item(tileName(movies)));
        QTRY_VERIFY(f.item(tileName(film)));
        pressKey(f.window, Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(f.item(tileName(movies)));
        click(f.window, f.item(tileName(movies)));
        QTRY_VERIFY(f.item(tileName(film)));
        QTest::mouseClick(f.window, Qt::BackButton, Qt::NoModifier, QPoint(640, 450));
        QTRY_VERIFY(f.item(tileName(movies)));
        // Back up, the first tile has the focus again.
        QTRY_COMPARE(f.focused(), f.item(tileName(m_sftp.root() + QStringLiteral("/Empty"))));

        // Down to the file with the keyboard, then Return plays it.
        click(f.window, f.item(tileName(movies)));
        // Return goes to whichever item has the focus, so the key must wait until the film's tile
        // has it.
        QTRY_COMPARE(f.focused(), f.item(tileName(film)));
        pressKey(f.window, Qt::Key_Return);
        // The file's path becomes a single route component, so its slashes have to be encoded or
        // they would split the route.
        const QString player = QStringLiteral("/player/") + router::encodeComponent(film);
        QTRY_COMPARE(f.location(), player);
        // Spelled out by hand, so the check does not rest on encodeComponent alone: / becomes %2F
        // and the space %20.
        QVERIFY(f.location().endsWith(QStringLiteral("%2FMovies%2Fa%20b.mkv")));
        QVERIFY(f.model()->property("opening").toBool());
        // A second press while the player is open opens nothing more.
        f.model()->metaObject()->invokeMethod(f.model(), "activate", Q_ARG(int, 0));
        // Home and one player page make a depth of 2. A second push would make it 3.
        QCOMPARE(f.router()->depth(), 2);

        QVERIFY(f.router()->pop());
        // The opening flag blocks activation while the player is up, so it has to clear on return
        // or no further file could be played.
        QTRY_VERIFY(!f.model()->property("opening").toBool());
        QTRY_COMPARE(f.focused(), f.item(tileName(film)));
    }

    // The back request goes up while there is a folder above; at the root it closes the page.
    void backAtTheRootLeavesTheScreen()
    {
        LibraryScreenFixture f;
        f.signIn(share());
        // The explorer stands for the page on top of the one below.
        f.router()->push(core::routes::downloads);
        QTRY_COMPARE(f.location(), core::routes::downloads);
        f.show(QStringLiteral("FileExplorerScreen.qml"), QVariantMap{{QStringLiteral("rootFolderId"), m_sftp.root()}});
        const QString movies = m_sftp.root() + QStringLiteral("/Movies");
        QTRY_VERIFY(f.item(tileName(movies)));
        click(f.window, f.item(tileName(movies)));
        QTRY_VERIFY(f.item(tileName(movies + QStringLiteral("/a b.mkv"))));
        pressKey(f.window, Qt::Key_Escape);
        QTRY_VERIFY(f.item(tileName(movies)));
        // The first Escape went from Movies to the root and left the route alone. The second one,
        // pressed at the root, closes the page.
        QCOMPARE(f.location(), core::routes::downloads);
        pressKey(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.location(), core::routes::home);
    }

    void anEmptyFolderFocusesTheList()
    {
        LibraryScreenFixture f;
        f.signIn(share());
        f.show(QStringLiteral("FileExplorerScreen.qml"), QVariantMap{{QStringLiteral("rootFolderId"), m_sftp.root()}});
        const QString empty = m_sftp.root() + QStringLiteral("/Empty");
        QTRY_VERIFY(f.item(tileName(empty)));
        click(f.window, f.item(tileName(empty)));
        QTRY_VERIFY(f.item(QStringLiteral("explorerEmpty"))->isVisible());
        QCOMPARE(f.item(QStringLiteral("explorerEmpty"))->property("text").toString(), QStringLiteral("Carpeta vacía"));
        // There is no tile to take the focus, so the list itself holds it and the keyboard keeps a
        // target inside the explorer.
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("file-explorer-list")));
        f.harness->screenshot(f.window, QStringLiteral("explorer-empty"));
    }

    void aFolderThatCannotBeListedOffersRetry()
    {
        LibraryScreenFixture f;
        f.signIn(share());
        f.show(QStringLiteral("FileExplorerScreen.qml"),
               QVariantMap{{QStringLiteral("rootFolderId"), QVariant(m_sftp.root() + QStringLiteral("/missing"))}});
        QTRY_VERIFY(f.item(QStringLiteral("explorerError"))->isVisible());
        QVERIFY(f.item(QStringLiteral("explorerErrorText"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Error al listar carpeta: ")));
        // The error text is shown on screen, so it must not carry the password used to sign in.
        QVERIFY(!f.item(QStringLiteral("explorerErrorText"))->property("text").toString().contains(m_sftp.password()));
        // The folder is created after the first listing has failed, so the same path can succeed
        // on retry. It stays on the shared server, which is why this test comes after the one that
        // counts the root's tiles.
        QVERIFY(m_sftp.makeFolder(QStringLiteral("missing")));
        QVERIFY(m_sftp.writeFile(QStringLiteral("missing/late.mkv"), "x"));
        click(f.window, f.item(QStringLiteral("explorerRetry")));
        QTRY_VERIFY(f.item(tileName(m_sftp.root() + QStringLiteral("/missing/late.mkv"))));
    }

private:
    // Describes the test server as a source the fixture can sign in to. Port, user and password
    // are read from the running server, so call it after initTestCase has started it.
    sources::MediaServer share() const
    {
        auto source = fileShareServer(sources::ServerType::sftp, QStringLiteral("127.0.0.1"), m_sftp.port(),
                                      m_sftp.user(), m_sftp.password());
        source.rootPath = m_sftp.root();
        return source;
    }

    // One instance serves all the tests, so files and folders written by one remain visible to
    // those that follow.
    SftpTestServer m_sftp;
};

// The screen tests open a real Quick window, so they need the full GUI application, not the
// guiless one.
QTEST_MAIN(TestFileExplorer)
#include "test_file_explorer.moc"
