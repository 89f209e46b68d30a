// The downloads page over the real queue and the fake media server: its states, the storage card,
// the tiles' lines, bar, label and buttons, playing, resuming, deleting, and its list model.
#include "downloads_screen_fixture.h"

#include "app/features/downloads/presentation/screens/download_list_model.h"
#include "app/features/downloads/presentation/screens/downloads_screen_model.h"
#include "app/shared/widgets/card_accessibility.h"
#include "app/shared/widgets/l10n.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadActivity;
using media::DownloadItem;
using media::DownloadStatus;
using test::awaitTask;
using test::ConnectionKind;
using test::DownloadsScreenFixture;
using Records = QList<DownloadItem>;
using Keys = QStringList;
using test::DownloadServing;

Q_DECLARE_METATYPE(DownloadStatus)
Q_DECLARE_METATYPE(std::optional<DownloadActivity>)

namespace {

// A source other than the fixture's active one. Records under it are listed, but retrying or
// resuming one queues its item under the active source's id and leaves the old record unchanged.
const QString kOtherSource = QStringLiteral("elsewhere");

// Takes the expected wording from the L10n translator, so the checks compare which text is shown
// and do not depend on its wording. `args` fills the placeholders of the text.
QString text(const char *key, const QStringList &args = {})
{
    return L10n::translator()->tr(QString::fromLatin1(key), args);
}

QStringList keysOf(const QList<TileStatusLine> &lines)
{
    QStringList keys;
    for (const auto &line : lines)
        keys.append(line.key);
    return keys;
}

} // namespace

// Tests of the page build their own fixture, so no queue or record carries over. Queue and page
// work through the event loop: what follows from an action is awaited with QTRY_ macros, and plain
// checks come after it for what must hold by then. Two times run side by side: the page's clock,
// moved by hand with the advance calls, and real time, in which the fake server sends bytes and
// the event loop turns. A test of a running transfer needs both.
class TestDownloadsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::prepareScreenTests(); }

    void storageSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 MB");
        // Zero and below share one fixed text, "0 MB". The unit steps would not lead there, since
        // small sizes read in B, as the next row shows.
        QTest::newRow("less than nothing") << qint64(-5) << QStringLiteral("0 MB");
        QTest::newRow("bytes keep a decimal") << qint64(512) << QStringLiteral("512.0 B");
        // Units step by 1024 and keep one decimal: 1536 / 1024 = 1.5, and 2,147,483,648 is 2 to
        // the power 31, twice a gigabyte of 2 to the power 30.
        QTest::newRow("kilobytes") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("two gigabytes") << qint64(2'147'483'648) << QStringLiteral("2.0 GB");
        // 2 to the power 50 divided by a terabyte of 2 to the power 40 is 1024, and it stays in TB
        // rather than moving up a unit. The cast comes before the shift because a 32-bit int has
        // no room for a shift by 50.
        QTest::newRow("terabytes are the last unit") << (qint64(1) << 50) << QStringLiteral("1024.0 TB");
    }
    void storageSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DownloadListModel::formatStorageBytes(bytes), text);
    }

    void statusLines_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<std::optional<DownloadActivity>>("activity");
        QTest::addColumn<bool>("smart");
        QTest::addColumn<bool>("wifiOnly");
        // Translation keys in the order shown; the smart line comes before the state's own line.
        // An empty list means that the tile has no state line, as for a running transfer or a
        // finished ordinary download.
        QTest::addColumn<Keys>("keys");
        const std::optional<DownloadActivity> none;
        QTest::newRow("queued") << DownloadStatus::pending << none << false << false
                                << Keys{QStringLiteral("download_queued")};
        QTest::newRow("being prepared") << DownloadStatus::pending << std::optional(DownloadActivity::preparing)
                                        << false << false << Keys{};
        QTest::newRow("waiting, ordinary") << DownloadStatus::waitingForNetwork << none << false << false
                                           << Keys{QStringLiteral("download_waiting_network")};
        QTest::newRow("waiting, wifi only") << DownloadStatus::waitingForNetwork << none << false << true
                                            << Keys{QStringLiteral("download_waiting_wifi")};
        // The setting is off and the text still speaks of Wi-Fi: a smart download does not run on
        // mobile whatever the setting says.
        QTest::newRow("waiting, smart") << DownloadStatus::waitingForNetwork << none << true << false
                                        << Keys{QStringLiteral("smart_downloads"),
                                                QStringLiteral("download_waiting_wifi")};
        QTest::newRow("paused") << DownloadStatus::paused << none << false << false
                                << Keys{QStringLiteral("download_paused")};
        QTest::newRow("failed, smart") << DownloadStatus::failed << none << true << true
                                       << Keys{QStringLiteral("smart_downloads"), QStringLiteral("download_failed")};
        QTest::newRow("downloading") << DownloadStatus::downloading << std::optional(DownloadActivity::transferring)
                                     << false << false << Keys{};
        QTest::newRow("completed") << DownloadStatus::completed << none << false << true << Keys{};
    }
    void statusLines()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(std::optional<DownloadActivity>, activity);
        QFETCH(bool, smart);
        QFETCH(bool, wifiOnly);
        QFETCH(Keys, keys);
        DownloadItem record;
        record.status = status;
        record.activity = activity;
        record.isSmartDownload = smart;
        QCOMPARE(keysOf(tileStatusLines(record, wifiOnly)), keys);
        // The expected value is computed here instead of taken from a column. A set activity is
        // enough, so pending with preparing shows the transfer, while paused without an activity
        // does not.
        QCOMPARE(showsTransfer(record), status == DownloadStatus::downloading || activity.has_value());
    }

    // The label joins series, subtitle and title with commas and leaves out what is missing, so a
    // stray comma cannot lead it; the title alone remains when nothing else is set.
    void tileLabels()
    {
        DownloadItem record;
        record.title = QStringLiteral("Pilot");
        QCOMPARE(tileLabel(record), QStringLiteral("Pilot"));
        record.seriesName = QStringLiteral("Show");
        record.subtitle = QStringLiteral("S1:E2");
        QCOMPARE(tileLabel(record), QStringLiteral("Show, S1:E2, Pilot"));
        record.seriesName = QString();
        QCOMPARE(tileLabel(record), QStringLiteral("S1:E2, Pilot"));
    }

    // While a transfer runs its row changes in place at every tick: no reset, no row coming or
    // going, so the focus and the scroll position stay. Records coming and going are rows.
    void theListFollowsTheQueueRowByRow()
    {
        DownloadsScreenFixture f;
        DownloadServing serving;
        // After the first 1000 bytes the server sends 100 more every 20 ms. The rest of the
        // million would take 9,990 steps, about 200 seconds, so the transfer is still running
        // after the six ticks below, which wait 360 ms in all.
        serving.pauseAfter = 1000;
        serving.trickleBytes = 100;
        serving.trickleInterval = std::chrono::milliseconds(20);
        const auto film = f.movie(QStringLiteral("film"), 1'000'000, serving);
        // The finished record gives the list a second row that must stay untouched, and its 2000
        // bytes are what the storage text is checked against at the end.
        f.store(f.record(f.movie(QStringLiteral("old")), DownloadStatus::completed, 1)
                    .with(&DownloadItem::totalBytes, qint64(2000)));
        f.makeContainer();
        DownloadsScreenModel screen;
        screen.setContainer(f.container.get());
        DownloadListModel *rows = screen.records();
        // Checks the rules of Qt's item models, such as valid indexes and matching begin and end
        // of row changes, as the signals come, and reports a breach as a test failure. It is
        // declared after `screen`, so it is destroyed before it.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(rows->rowCount(), 1);

        // The spies are made after the stored record has arrived, so the first load does not
        // count: from here one insertion and one removal are expected, and no reset.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QVERIFY(awaitTask(f.controller()->startDownload(film, settings::QualityProfile::direct)));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(rows->rowCount(), 2);
        const QString id = media::downloadId(f.source.id, film.id, settings::QualityProfile::direct);
        const int row = rows->rowOf(id);
        QVERIFY(row >= 0);
        QTRY_COMPARE(rows->data(rows->index(row), DownloadListModel::StatusRole).toString(),
                     QStringLiteral("downloading"));
        const auto changesBefore = changed.size();
        QStringList shown;
        QSet<QString> states;
        QSet<QString> progress;
        for (int tick = 0; tick < 6; ++tick) {
            // Bytes come in real time between the ticks of the page's clock.
            QTest::qWait(60);
            f.advanceSeconds(1);
            shown.append(rows->data(rows->index(row), DownloadListModel::ActivityRole).toString());
            // A tick without transferring is not sampled, so the checks after the loop need at
            // least one that was: an empty `states` fails the size check.
            if (shown.last() == QStringLiteral("transferring")) {
                states.insert(rows->data(rows->index(row), DownloadListModel::StateTextRole).toString());
                progress.insert(rows->data(rows->index(row), DownloadListModel::ProgressTextRole).toString());
            }
        }
        // What the tile is named by stays while bytes come; the live figures change beside it.
        QCOMPARE(states.size(), 1);
        for (const auto &live : progress)
            QVERIFY(!live.isEmpty() && !states.begin()->contains(live));
        // Six ticks must give at least three changes, not six: the bytes come in real time, so a
        // slow machine may have ticks with nothing new.
        QVERIFY2(changed.size() >= changesBefore + 3, qPrintable(QString::number(changed.size() - changesBefore)));
        QVERIFY(shown.contains(QStringLiteral("transferring")));
        // dataChanged carries the first changed index as its first argument. The finished
        // download's row must not turn up here, or a running transfer would redraw a tile it has
        // nothing to do with.
        for (const auto &change : changed)
            QCOMPARE(change.at(0).toModelIndex().row(), row);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 0);

        // Still 2000 although the running download has received bytes too: unfinished downloads do
        // not count as storage used.
        QCOMPARE(rows->storageUsedText(), DownloadListModel::formatStorageBytes(2000));
        QVERIFY(awaitTask(f.controller()->deleteDownload(id)));
        QTRY_COMPARE(removed.size(), 1);
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(resets.size(), 0);
    }

    void anEmptyListShowsOnlyTheEmptyState()
    {
        DownloadsScreenFixture f;
        f.start();
        QTRY_VERIFY(f.item(QStringLiteral("downloadsEmpty"))->isVisible());
        QCOMPARE(DownloadsScreenFixture::texts(f.item(QStringLiteral("downloadsEmpty"))),
                 (QStringList{text("no_downloads_yet"), text("downloads_hint")}));
        // No list: no storage card, no count and nothing to pull.
        QVERIFY(!f.item(QStringLiteral("downloadsList"))->isVisible());
        // The card may not exist at all while the list is empty, so a null item passes; calling
        // isVisible() on it without the first test would crash.
        QVERIFY(!f.item(QStringLiteral("storageCard")) || !f.item(QStringLiteral("storageCard"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("downloadsLoading"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("downloadsError"))->isVisible());
        f.harness->screenshot(f.window, QStringLiteral("downloads-empty"));
    }

    void theStorageCardCountsFinishedDownloads_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("count");
        // Used for its record() helper alone and not started; the records are copied into the
        // table, so they outlive it.
        DownloadsScreenFixture maker;
        const auto item = [](const char *id) {
            media::MediaItem i;
            i.id = QString::fromLatin1(id);
            i.name = QStringLiteral("Movie ") + i.id;
            return i;
        };
        const auto on = [&](const char *id, DownloadStatus status, qint64 total, qint64 received, int minute) {
            return maker.record(item(id), status, minute, kOtherSource)
                .with(&DownloadItem::totalBytes, total)
                .with(&DownloadItem::downloadedBytes, received);
        };
        // The completed one alone gives the size, 2,147,483,648 bytes or 2.0 GB; the 4,000,000
        // bytes received for `b` are left out. The count takes in the three records whatever their
        // state.
        QTest::newRow("one finished, two paused")
            << Records{on("a", DownloadStatus::completed, 2'147'483'648, 2'147'483'648, 1),
                       on("b", DownloadStatus::paused, 9'000'000, 4'000'000, 2),
                       on("c", DownloadStatus::paused, 5'000'000, 1'000, 3)}
            << QStringLiteral("2.0 GB") << QStringLiteral("3 items");
        // A failed download with its full 8,000 bytes received still adds nothing: the status
        // decides, not the bytes.
        QTest::newRow("only unfinished") << Records{on("a", DownloadStatus::failed, 8'000, 8'000, 1),
                                                    on("b", DownloadStatus::paused, 9'000, 100, 2)}
                                         << QStringLiteral("0 MB") << QStringLiteral("2 items");
        QTest::newRow("half a kilobyte") << Records{on("a", DownloadStatus::completed, 512, 512, 1)}
                                         << QStringLiteral("512.0 B") << QStringLiteral("1 item");
    }
    void theStorageCardCountsFinishedDownloads()
    {
        QFETCH(Records, records);
        QFETCH(QString, used);
        QFETCH(QString, count);
        DownloadsScreenFixture f;
        for (const auto &r : records)
            f.store(r);
        f.start();
        // The lookup may give null until the records are loaded and the card exists; waiting for
        // the pointer keeps the next lines from reading properties of null.
        QTRY_VERIFY(f.item(QStringLiteral("storageCard")));
        QTRY_COMPARE(f.item(QStringLiteral("storageUsedValue"))->property("text").toString(), used);
        QCOMPARE(f.item(QStringLiteral("itemCountChip"))->property("text").toString(), count);
        QVERIFY(test::accessibleName(f.item(QStringLiteral("storageCard"))).contains(used));
        QVERIFY(!f.item(QStringLiteral("downloadsEmpty"))->isVisible());
    }

    // Without a connection a download waits; what it says depends on who made it and the setting.
    void waitingDownloadsSayWhatTheyWaitFor_data()
    {
        QTest::addColumn<bool>("smart");
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<QString>("key");
        QTest::newRow("ordinary, any network") << false << false << QStringLiteral("download_waiting_network");
        QTest::newRow("ordinary, wifi only") << false << true << QStringLiteral("download_waiting_wifi");
        QTest::newRow("smart, any network") << true << false << QStringLiteral("download_waiting_wifi");
    }
    void waitingDownloadsSayWhatTheyWaitFor()
    {
        QFETCH(bool, smart);
        QFETCH(bool, wifiOnly);
        QFETCH(QString, key);
        DownloadsScreenFixture f;
        // Set before the container is made, so the queue finds no network from its first look and
        // the record cannot start before the texts are read.
        f.monitor->setConnections({ConnectionKind::None});
        const auto r = f.record(f.movie(QStringLiteral("m")), DownloadStatus::waitingForNetwork, 1)
                           .with(&DownloadItem::isSmartDownload, smart);
        f.store(r);
        f.makeContainer();
        QVERIFY(awaitTask(f.container->read(settings::settingsProvider.notifier())->setDownloadsWifiOnly(wifiOnly)));
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        // Opening the page resumes the queue. The texts are read after that call has been counted,
        // so they show what a download says once the queue has been told to run and still has no
        // network.
        QTRY_VERIFY(f.controller()->resumes >= 1);
        auto *tile = f.tile(r.id);
        const QString waiting = L10n::translator()->tr(key);
        QTRY_VERIFY(DownloadsScreenFixture::texts(tile).contains(waiting));
        QCOMPARE(DownloadsScreenFixture::texts(tile).contains(text("smart_downloads")), smart);
        QVERIFY(test::accessibleName(tile).contains(waiting));
        QVERIFY(f.inside(tile, QStringLiteral("pauseButton"))->isVisible());
        QVERIFY(!f.inside(tile, QStringLiteral("tileProgressBar"))->isVisible());

        // The lines follow the setting while the page is open.
        if (!smart) {
            QVERIFY(
                awaitTask(f.container->read(settings::settingsProvider.notifier())->setDownloadsWifiOnly(!wifiOnly)));
            // The setting has been flipped, so the choice is reversed: a row that began with it on
            // now waits for any network. Smart downloads are left out because their text does not
            // depend on it.
            const QString other = text(wifiOnly ? "download_waiting_network" : "download_waiting_wifi");
            QTRY_VERIFY(DownloadsScreenFixture::texts(f.tile(r.id)).contains(other));
        }
    }

    // A queued download the queue has picked shows its phase, not "queued".
    void aDownloadBeingPreparedShowsItsPhase()
    {
        DownloadsScreenFixture f;
        // The gate holds back the catalogue's answer about the item, which keeps the download in
        // its preparing phase until complete() below. It has to be in place before start(), or the
        // phase could pass unseen.
        f.catalog->itemGate.emplace();
        const auto r = f.record(f.movie(QStringLiteral("m")), DownloadStatus::pending, 1);
        f.store(r);
        f.start();
        QTRY_COMPARE(f.listed(r.id)->activity, std::optional(DownloadActivity::preparing));
        // Being prepared is told by the activity alone; the status is still pending, so a tile
        // that looked at the status only would say "queued".
        QCOMPARE(f.listed(r.id)->status, DownloadStatus::pending);
        auto *tile = f.tile(r.id);
        QTRY_VERIFY(f.inside(tile, QStringLiteral("tileProgressBar"))->isVisible());
        const QStringList shown = DownloadsScreenFixture::texts(tile);
        QVERIFY(!shown.contains(text("download_queued")));
        QVERIFY2(shown.contains(text("download_preparing")), qPrintable(shown.join(u'|')));
        QVERIFY(f.inside(tile, QStringLiteral("activityPhase"))->isVisible());
        f.catalog->itemGate->complete();
        QTRY_COMPARE(f.listed(r.id)->status, DownloadStatus::completed);
        QTRY_VERIFY(!f.inside(f.tile(r.id), QStringLiteral("tileProgressBar"))->isVisible());
        QTRY_VERIFY(f.inside(f.tile(r.id), QStringLiteral("playButton"))->isVisible());
    }

    // A running download whose server told no size: a moving bar, the bytes received so far.
    void aDownloadOfUnknownSizeShowsAnIndeterminateBar()
    {
        DownloadsScreenFixture f;
        DownloadServing serving;
        // Without an announced length the total stays 0, which stands for unknown, and the bar has
        // nothing to measure against. The server stops after 4096 bytes, so the received size
        // settles at exactly 4.0 KB and the download stays running.
        serving.announceLength = false;
        serving.pauseAfter = 4096;
        const auto film = f.movie(QStringLiteral("film"), 50'000, serving);
        const auto r = f.record(film, DownloadStatus::pending, 1);
        f.store(r);
        f.start();
        QTRY_COMPARE(f.listed(r.id)->status, DownloadStatus::downloading);
        f.advanceSeconds(1);
        QTRY_COMPARE(f.listed(r.id)->downloadedBytes, qint64(4096));
        QCOMPARE(f.listed(r.id)->totalBytes, qint64(0));
        auto *tile = f.tile(r.id);
        auto *bar = f.inside(tile, QStringLiteral("tileProgressBar"));
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->property("indeterminate").toBool());
        QTRY_COMPARE(f.inside(tile, QStringLiteral("activityBytes"))->property("text").toString(),
                     text("download_received_size", {QStringLiteral("4.0 KB")}));
        QVERIFY(f.inside(tile, QStringLiteral("pauseButton"))->isVisible());
        QVERIFY(!f.inside(tile, QStringLiteral("playButton"))->isVisible());
        f.harness->screenshot(f.window, QStringLiteral("downloads-running"));

        // Pausing stops the transfer and keeps the record, paused.
        test::click(f.window, f.inside(tile, QStringLiteral("pauseButton")));
        QTRY_COMPARE(f.listed(r.id)->status, DownloadStatus::paused);
        QTRY_VERIFY(DownloadsScreenFixture::texts(f.tile(r.id)).contains(text("download_paused")));
        QVERIFY(f.inside(f.tile(r.id), QStringLiteral("resumeButton"))->isVisible());
    }

    // Paused and failed downloads offer resume and retry only when they keep their item.
    void resumeAndRetryNeedTheStoredItem_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<bool>("keepsItem");
        QTest::newRow("paused with its item") << DownloadStatus::paused << true;
        QTest::newRow("paused without") << DownloadStatus::paused << false;
        QTest::newRow("failed with its item") << DownloadStatus::failed << true;
        QTest::newRow("failed without") << DownloadStatus::failed << false;
    }
    void resumeAndRetryNeedTheStoredItem()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(bool, keepsItem);
        DownloadsScreenFixture f;
        media::MediaItem item;
        item.id = QStringLiteral("m");
        item.name = QStringLiteral("Film");
        // Both states carry an error text, so the paused rows too check that it stays off the
        // page.
        auto r = f.record(item, status, 1, kOtherSource)
                     .with(&DownloadItem::errorMessage, QStringLiteral("The server answered 500"));
        if (!keepsItem)
            r.mediaItemJson.reset();
        f.store(r);
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        auto *tile = f.tile(r.id);
        const bool failed = status == DownloadStatus::failed;
        auto *button = f.inside(tile, failed ? QStringLiteral("retryButton") : QStringLiteral("resumeButton"));
        // Without its item the button stays in place but disabled, and its accessible name is
        // unchanged; the named action is what disappears, as checked below.
        QVERIFY(button->isVisible());
        QCOMPARE(button->isEnabled(), keepsItem);
        QCOMPARE(test::accessibleName(button),
                 text(failed ? "download_retry_action" : "download_resume_action", {QStringLiteral("Film")}));
        QVERIFY(!f.inside(tile, failed ? QStringLiteral("resumeButton") : QStringLiteral("retryButton"))->isVisible());
        QVERIFY(!f.inside(tile, QStringLiteral("pauseButton"))->isVisible());
        const QStringList shown = DownloadsScreenFixture::texts(tile);
        QVERIFY(shown.contains(text(failed ? "download_failed" : "download_paused")));
        // The error stays in the record; the page never shows it.
        QVERIFY(!shown.join(u' ').contains(QStringLiteral("500")));
        QVERIFY(!test::accessibleName(tile).contains(QStringLiteral("500")));
        // Only what can be run is offered as a named action.
        const QString action =
            text(failed ? "download_retry_action" : "download_resume_action", {QStringLiteral("Film")});
        QCOMPARE(CardAccessibility::of(tile)->actionNames().contains(action), keepsItem);
        if (failed)
            f.harness->screenshot(f.window, QStringLiteral("downloads-failed"));
    }

    // Retry and resume by keyboard: the button pressed keeps the focus while it is there (the
    // record of another source stays as it was); when it has made way for another, its tile
    // has the focus, not the list around it.
    void theFocusStaysAfterRetryAndResume_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<QString>("sourceId");
        QTest::addColumn<QString>("pressed");
        // True where the tile keeps its failed state: the retry of another source's record runs
        // under a new id, so the old tile still offers its button.
        QTest::addColumn<bool>("buttonStays");
        QTest::newRow("retry") << DownloadStatus::failed << QString() << QStringLiteral("retryButton") << false;
        QTest::newRow("resume") << DownloadStatus::paused << QString() << QStringLiteral("resumeButton") << false;
        QTest::newRow("retry of another source's download")
            << DownloadStatus::failed << kOtherSource << QStringLiteral("retryButton") << true;
    }
    void theFocusStaysAfterRetryAndResume()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(QString, sourceId);
        QFETCH(QString, pressed);
        QFETCH(bool, buttonStays);
        DownloadsScreenFixture f;
        const auto film = f.movie(QStringLiteral("m"));
        const auto r = f.record(film, status, 1, sourceId);
        f.store(r);
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        auto *tile = f.tile(r.id);
        QTRY_COMPARE(f.focused(), tile);
        // Right goes from the tile to its first visible button, which in these states is retry or
        // resume.
        QTest::keyClick(f.window, Qt::Key_Right);
        auto *button = f.inside(tile, pressed);
        QTRY_COMPARE(f.focused(), button);
        QTest::keyClick(f.window, Qt::Key_Return);
        const QString queued = media::downloadId(f.source.id, film.id, settings::QualityProfile::high);
        QTRY_VERIFY(f.listed(queued));
        // Waiting for the end matters: the buttons change as the status moves on, and the focus is
        // judged once they have settled.
        QTRY_COMPARE(f.listed(queued)->status, DownloadStatus::completed);
        // `button` and `tile` were taken before the key press and are used again after it, so the
        // record has to change inside its tile; a list that rebuilt the tile would leave both
        // pointers stale.
        QTRY_COMPARE(button->isVisible(), buttonStays);
        QTRY_COMPARE(f.focused(), buttonStays ? button : tile);
        QVERIFY(!test::accessibleName(f.focused()).isEmpty());
    }

    // Resuming a download made on another source queues its item on the active one; the old
    // record stays as it was.
    void resumingQueuesTheStoredItemOnTheActiveSource()
    {
        DownloadsScreenFixture f;
        const auto film = f.movie(QStringLiteral("m"));
        const auto theirs = f.record(film, DownloadStatus::paused, 1, kOtherSource);
        f.store(theirs);
        f.start();
        QTRY_VERIFY(f.tile(theirs.id));
        test::click(f.window, f.inside(f.tile(theirs.id), QStringLiteral("resumeButton")));
        // In the preset the old record's id names.
        const QString mine = media::downloadId(f.source.id, film.id, settings::QualityProfile::high);
        QTRY_VERIFY(f.listed(mine));
        QTRY_COMPARE(f.listed(mine)->status, DownloadStatus::completed);
        // The whole record is compared, not the status alone: resuming must not touch a field of
        // the old one.
        QCOMPARE(*f.listed(theirs.id), theirs);
        QCOMPARE(f.list().size(), 2);
    }

    // Playing a finished download opens the player on its file; back from it, one refresh, and
    // the focus is on its tile again.
    void playingOpensThePlayerOnTheFileAndRefreshesOnReturn()
    {
        DownloadsScreenFixture f;
        const QString file = f.dirs.root() + QStringLiteral("/film.mp4");
        const auto r = f.record(f.movie(QStringLiteral("film")), DownloadStatus::completed, 1)
                           .with(&DownloadItem::localFilePath, file)
                           .with(&DownloadItem::totalBytes, qint64(2000));
        f.store(r);
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        QTRY_COMPARE(f.focused(), f.tile(r.id));
        // Opening the page makes one resume and one refresh. These counts are the baseline for
        // what follows: playing adds no refresh, and coming back adds one refresh and no resume.
        QTRY_COMPARE(f.controller()->resumes, 1);
        QTRY_COMPARE(f.controller()->refreshes, 1);
        f.harness->screenshot(f.window, QStringLiteral("downloads-completed"));

        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.location(), QStringLiteral("/player/film"));
        const auto *args = f.router()->currentPage()->payloadAs<core::PlayerRouteArgs>();
        QVERIFY(args);
        QCOMPARE(args->offlinePath, std::optional(file));
        QVERIFY(args->offlineDownload);
        QCOMPARE(*args->offlineDownload, *f.listed(r.id));
        QCOMPARE(f.controller()->refreshes, 1);

        QVERIFY(f.router()->pop());
        QTRY_COMPARE(f.controller()->refreshes, 2);
        // A second refresh could come late, after the wait above had already passed; the pause
        // gives it time to show.
        QTest::qWait(50);
        QCOMPARE(f.controller()->refreshes, 2);
        QCOMPARE(f.controller()->resumes, 1);
        QTRY_COMPARE(f.focused(), f.tile(r.id));

        // A tap on the tile plays too; on an unfinished one it does nothing.
        test::click(f.window, f.inside(f.tile(r.id), QStringLiteral("tileTitle")));
        QTRY_COMPARE(f.location(), QStringLiteral("/player/film"));
        QVERIFY(f.router()->pop());
        QTRY_COMPARE(f.controller()->refreshes, 3);
    }

    // A resume that fails on its way tells so in the snack bar; the record stays as it was.
    void aFailedResumeShowsTheSnackBar_data()
    {
        QTest::addColumn<bool>("unreadableItem");
        QTest::newRow("the stored item cannot be read") << true;
        QTest::newRow("the queue refuses") << false;
    }
    void aFailedResumeShowsTheSnackBar()
    {
        QFETCH(bool, unreadableItem);
        DownloadsScreenFixture f;
        auto r = f.record(f.movie(QStringLiteral("m")), DownloadStatus::paused, 1);
        // Well-formed JSON with the wrong types, a number as id and a boolean as name: the item is
        // there, so resume is offered, but reading it fails.
        if (unreadableItem)
            r.mediaItemJson = nlohmann::ordered_json{{"Id", 42}, {"Name", true}};
        f.store(r);
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        if (!unreadableItem) {
            // Signed out of every source: the queue has no source to queue on.
            QVERIFY(
                awaitTask(f.container->read(sources::activeServerIdProvider.notifier())->setActiveId(std::nullopt)));
            // The provider's value is itself optional, inside an optional result: value_or()
            // flattens "no value yet" and "no server" into one, and the wait ends when there are
            // no details.
            QTRY_VERIFY(!f.container->read(sources::activeServerDetailsProvider).valueOrNone().value_or(std::nullopt));
        }
        auto *snackBars = f.item(QStringLiteral("snackBarHost"));
        test::click(f.window, f.inside(f.tile(r.id), QStringLiteral("resumeButton")));
        // The two rows fail at different places, one while reading the item and one in the queue,
        // and end in the same message.
        QTRY_COMPARE(snackBars->property("currentText").toString(), text("smart_downloads_error"));
        QCOMPARE(f.listed(r.id)->status, DownloadStatus::paused);
        // Shown for 4 s of the page's clock.
        f.clock->advance(std::chrono::milliseconds(3900));
        // Lets a timer that fired by 3.9 s be handled; without it the next check could pass merely
        // because the event was still waiting.
        QCoreApplication::processEvents();
        QVERIFY(snackBars->property("showing").toBool());
        f.clock->advance(std::chrono::milliseconds(100));
        QTRY_VERIFY(!snackBars->property("showing").toBool());
    }

    void aQueueThatCannotLoadShowsItsErrorWithoutAButton()
    {
        DownloadsScreenFixture f;
        f.repositoryFailure = QStringLiteral("The downloads folder cannot be made");
        f.start();
        auto *error = f.item(QStringLiteral("downloadsError"));
        // The queue's first load is tried again a few times, on the clock, before it fails.
        for (int i = 0; i < 30 && !error->isVisible(); ++i) {
            // Each round moves the page's clock 10 s towards the next try and waits 10 ms of real
            // time for it to run. Thirty rounds, 300 s on that clock, are the limit, so a queue
            // that keeps trying ends in the check below and not in an endless loop.
            f.advanceSeconds(10);
            QTest::qWait(10);
        }
        QTRY_VERIFY(error->isVisible());
        QVERIFY(error->property("text").toString().startsWith(QStringLiteral("Error: ")));
        QVERIFY(error->property("text").toString().contains(QStringLiteral("The downloads folder cannot be made")));
        QVERIFY(!f.item(QStringLiteral("downloadsList"))->isVisible());
        // Nothing to press but the title bar's buttons.
        QVERIFY(!f.item(QStringLiteral("retryButton")) || !f.item(QStringLiteral("retryButton"))->isVisible());
        QCOMPARE(DownloadsScreenFixture::texts(f.screen()).filter(text("retry")).size(), 0);
    }

    // The delete question: the safe answer focused; Escape, a press outside and "cancel" keep
    // the download; only the red button deletes it.
    void deletingAsksFirst()
    {
        DownloadsScreenFixture f;
        const auto r = f.record(f.movie(QStringLiteral("m")), DownloadStatus::paused, 1, kOtherSource);
        f.store(r);
        f.start();
        QTRY_VERIFY(f.tile(r.id));
        // A popup of Qt Quick Controls is a QObject and no item, so it is found with findChild();
        // the pointer is checked further down, before the first open().
        auto *dialog = f.screen()->findChild<QObject *>(QStringLiteral("deleteDownloadDialog"));
        // A failed check in a lambda returns from the lambda alone: the test is marked as failed
        // but goes on with the next line.
        const auto open = [&] {
            test::click(f.window, f.inside(f.tile(r.id), QStringLiteral("deleteButton")));
            QTRY_VERIFY(dialog->property("opened").toBool());
        };
        QVERIFY(dialog);

        open();
        QTRY_COMPARE(f.focused()->objectName(), QStringLiteral("cancelDeleteButton"));
        QCOMPARE(dialog->findChild<QObject *>(QStringLiteral("deleteDownloadMessage"))->property("text").toString(),
                 text("confirm_delete_download", {QStringLiteral("Movie m")}));
        QTest::keyClick(f.window, Qt::Key_Escape);
        // `opened` turns true when the popup has fully come in, and `visible` turns false when it
        // has gone. Waiting on `visible` keeps the next open() from pressing into a dialog that is
        // still closing.
        QTRY_VERIFY(!dialog->property("visible").toBool());

        open();
        // Five pixels from the left and bottom edges, outside the dialog. The record must survive
        // this press too, which is checked once after the three ways out.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, f.window->height() - 5));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        open();
        QTest::keyClick(f.window, Qt::Key_Return); // on "cancel"
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTest::qWait(20);
        QVERIFY(f.listed(r.id));
        QVERIFY(f.tile(r.id));

        open();
        // Cancel has the focus when the dialog opens, so deleting by keyboard takes a deliberate
        // step to the right before Return.
        QTest::keyClick(f.window, Qt::Key_Right);
        QTRY_COMPARE(f.focused()->objectName(), QStringLiteral("confirmDeleteButton"));
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY(!f.listed(r.id));
        QTRY_VERIFY(f.item(QStringLiteral("downloadsEmpty"))->isVisible());
        // The focus went with the last tile: the page has it, and Escape closes it.
        QTRY_COMPARE(f.focused(), f.screen());
    }

    // The first picture resumes the queue once; the title bar's button and a pull do it again,
    // the pull showing its indicator until the refresh is over.
    void theQueueResumesOnOpeningOnTheButtonAndOnAPull()
    {
        DownloadsScreenFixture f;
        const auto r = f.record(f.movie(QStringLiteral("m")), DownloadStatus::paused, 1, kOtherSource);
        f.store(r);
        f.start();
        QTRY_COMPARE(f.controller()->resumes, 1);
        QTest::qWait(50);
        QCOMPARE(f.controller()->resumes, 1);

        test::click(f.window, f.item(QStringLiteral("refreshButton")));
        QTRY_COMPARE(f.controller()->resumes, 2);
        QCOMPARE(test::accessibleName(f.item(QStringLiteral("refreshButton"))), text("refresh_downloads"));

        // A refresh that takes its time: the catalogue's seasons wait behind a gate (a rule to plan).
        f.catalog->seasonsGate.emplace();
        // Gate and rule work together: the saved rule gives the refresh a series to plan, and
        // planning stops at the seasons until the gate opens. Without a rule there would be no
        // series to ask about, and the refresh could end before the indicator is checked.
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(
            {f.source.id, QStringLiteral("u1"), QStringLiteral("show"), QStringLiteral("Show"), 2,
             settings::QualityProfile::high})));
        auto *list = f.item(QStringLiteral("downloadsList"));
        auto *screenModel = f.model();
        // Scene coordinates serve as window coordinates for the mouse events. The point lies 40
        // pixels below the list's top, so the press lands in the list.
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, from);
        // Twenty moves of 12 pixels make 240, with a few milliseconds between them: a list takes
        // up a drag from a run of moves, and one big jump may not be taken as a pull.
        for (int step = 1; step <= 20; ++step) {
            QTest::mouseMove(f.window, from + QPoint(0, step * 12));
            QTest::qWait(5);
        }
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 240));
        QTRY_COMPARE(f.controller()->resumes, 3);
        // Read at once, without waiting: the resume has been counted but the gate is still shut,
        // so the refresh must be under way.
        QVERIFY(screenModel->property("pullRefreshing").toBool());
        QTRY_VERIFY(f.item(QStringLiteral("pullRefreshIndicator"))->isVisible());
        f.catalog->seasonsGate->complete();
        QTRY_VERIFY(!screenModel->property("pullRefreshing").toBool());
    }

    // By keyboard alone: the title bar, then the list; Up and Down between tiles, Right and Left
    // between a tile and its buttons. A tile is one element named by its label and state, with
    // its buttons as named actions.
    void everyControlIsReachedByKeyboardAndNamed()
    {
        DownloadsScreenFixture f;
        media::MediaItem episode;
        episode.id = QStringLiteral("e1");
        episode.name = QStringLiteral("Pilot");
        episode.seriesName = QStringLiteral("Show");
        // The paused one has the later minute, 2 against 1, and is expected first: the newest
        // record heads the list.
        const auto paused = f.record(episode, DownloadStatus::paused, 2, kOtherSource)
                                .with(&DownloadItem::subtitle, std::optional(QStringLiteral("S1:E1")));
        media::MediaItem film;
        film.id = QStringLiteral("f1");
        film.name = QStringLiteral("Film");
        const auto waiting = f.record(film, DownloadStatus::waitingForNetwork, 1, kOtherSource);
        f.store(paused);
        f.store(waiting);
        f.start({500, 800});
        QTRY_VERIFY(f.tile(paused.id) && f.tile(waiting.id));
        auto *first = f.tile(paused.id);
        QTRY_COMPARE(f.focused(), first);
        const QString label = QStringLiteral("Show, S1:E1, Pilot");
        // Label, state and place are joined with full stops: "Show, S1:E1, Pilot", the paused
        // text, then 1 of 2.
        QCOMPARE(test::accessibleName(first),
                 label + QStringLiteral(". ") + text("download_paused") + QStringLiteral(". ")
                     + text("position_of_total", {QStringLiteral("1"), QStringLiteral("2")}) + u'.');
        // The actions come in the order of the buttons, and both name the download, so they make
        // sense when read out without the tile around them.
        QCOMPARE(CardAccessibility::of(first)->actionNames(),
                 (QStringList{text("download_resume_action", {label}), text("download_delete_action", {label})}));
        QCOMPARE(f.inside(first, QStringLiteral("tileInfo"))->property("text").toString(),
                 QStringLiteral("S1:E1 • ") + paused.qualityLabel);

        QTest::keyClick(f.window, Qt::Key_Right);
        QTRY_COMPARE(f.focused(), f.inside(first, QStringLiteral("resumeButton")));
        QCOMPARE(test::accessibleName(f.focused()), text("download_resume_action", {label}));
        QTest::keyClick(f.window, Qt::Key_Right);
        QTRY_COMPARE(f.focused(), f.inside(first, QStringLiteral("deleteButton")));
        QTest::keyClick(f.window, Qt::Key_Right); // the last one stays
        QCOMPARE(f.focused(), f.inside(first, QStringLiteral("deleteButton")));
        QTest::keyClick(f.window, Qt::Key_Left);
        QTest::keyClick(f.window, Qt::Key_Left);
        QTRY_COMPARE(f.focused(), first);
        QTest::keyClick(f.window, Qt::Key_Down);
        auto *second = f.tile(waiting.id);
        QTRY_COMPARE(f.focused(), second);
        QTest::keyClick(f.window, Qt::Key_Right);
        QTRY_COMPARE(f.focused(), f.inside(second, QStringLiteral("pauseButton")));
        QCOMPARE(test::accessibleName(f.focused()), text("download_pause_action", {QStringLiteral("Film")}));
        QTest::keyClick(f.window, Qt::Key_Up);
        QTRY_COMPARE(f.focused(), first);

        // Shift+Tab leaves the list for the title bar, Tab comes back.
        QTest::keyClick(f.window, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("refreshButton")));
        QTest::keyClick(f.window, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(f.focused(), f.item(QStringLiteral("backButton")));
        // Two presses: from back to refresh, then into the list, where the tile left before has
        // the focus again.
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_COMPARE(f.focused(), first);

        // The named actions run what the buttons do.
        QVERIFY(CardAccessibility::of(second)->trigger(text("download_pause_action", {QStringLiteral("Film")})));
        // The action was triggered without moving the focus to its tile, and the queue still
        // pauses the record; a download that merely waits for a network can be paused too.
        QTRY_COMPARE(f.listed(waiting.id)->status, DownloadStatus::paused);
        // The named action opens the same question as the button, so a screen reader cannot delete
        // without being asked; Escape keeps the record, as checked below.
        QVERIFY(CardAccessibility::of(first)->trigger(text("download_delete_action", {label})));
        auto *dialog = f.screen()->findChild<QObject *>(QStringLiteral("deleteDownloadDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(f.listed(paused.id));
        f.harness->screenshot(f.window, QStringLiteral("downloads-narrow"));
    }
};

QTEST_MAIN(TestDownloadsScreen)
#include "test_downloads_screen.moc"
