#include "controller_fixture.h"

#include "app/core/downloads/download_status_provider.h"
#include "app/core/platform/app_lifecycle.h"
#include "app/features/downloads/presentation/providers/download_lifecycle_provider.h"
#include "platform/storage/sqlite_preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadItem;
using media::DownloadStatus;
using settings::QualityProfile;
using test::awaitTask;
using test::ConnectionKind;
using test::ControllerFixture;
using Kinds = QList<ConnectionKind>;

Q_DECLARE_METATYPE(Kinds)

namespace {

// Counts what the lifecycle cell asks of the queue, and does nothing else.
class CountingController : public DownloadsController {
public:
    int environmentChanges = 0;
    int resumes = 0;

    QCoro::Task<void> environmentChanged() override
    {
        ++environmentChanges;
        co_return;
    }
    QCoro::Task<void> resumeDownloads() override
    {
        ++resumes;
        co_return;
    }
};

QStringList statusesOf(const QList<DownloadItem> &records, const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids) {
        const auto at =
            std::find_if(records.begin(), records.end(), [&id](const DownloadItem &r) { return r.id == id; });
        out.append(at == records.end() ? QStringLiteral("none") : media::downloadStatusName(at->status));
    }
    return out;
}

// Puts the documents folder, and so the downloads and the record store (a real database) both,
// on a small file system of its own; false where mounting is refused.
bool onASmallDisk(ControllerFixture &f, std::optional<test::SmallFileSystem> &disk)
{
    disk.emplace(f.documents(), 256 * 1024);
    if (!disk->mounted())
        return false;
    f.prefs = awaitTask(storage::SqlitePreferenceStore::open(f.documents() + QStringLiteral("/prefs.sqlite")));
    return true;
}

std::optional<DownloadItem> listedIn(const QList<DownloadItem> &records, const QString &id)
{
    const auto at = std::find_if(records.begin(), records.end(), [&id](const DownloadItem &r) { return r.id == id; });
    return at == records.end() ? std::nullopt : std::optional(*at);
}

// The room the files take on their file system.
qint64 allocatedBytes(const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &path : paths) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            bytes += qint64(status.st_blocks) * 512;
    }
    return bytes;
}

// Runs the event loop until every coroutine that can go on has reached its next wait.
void runUntilIdle()
{
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
}

// Set once `task` has ended.
std::shared_ptr<bool> endOf(QCoro::Task<void> task)
{
    auto ended = std::make_shared<bool>(false);
    [](QCoro::Task<void> task, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await task;
        *ended = true;
    }(std::move(task), ended);
    return ended;
}

// The record as written, read through a store of its own: not in turn behind a held write.
std::optional<DownloadItem> written(ControllerFixture &f, const QString &id)
{
    return awaitTask(std::make_shared<DownloadRecordStore>(f.prefs)->getDownload(id));
}

// Starts a queue run whose check of its first candidate waits for the connections, held until
// the monitor releases its queries; `queueEnded` is set once the run has ended.
void holdTheQueueAtItsFirstCheck(ControllerFixture &f, std::shared_ptr<bool> &queueEnded)
{
    f.monitor->holdQueries();
    f.c().invalidate(core::downloadConnectivityProvider);
    const int queries = f.monitor->queryCount();
    queueEnded = endOf(f.controller()->processQueue());
    QTRY_COMPARE(f.monitor->queryCount(), queries + 1);
}

// The download `id` is not running and is paused, or deleted with nothing of it left.
void checkPausedOrGone(ControllerFixture &f, const QString &id, bool deleting)
{
    QVERIFY(!f.repository()->isTransferring(id));
    if (deleting) {
        QCOMPARE(f.stored(id), std::nullopt);
        QCOMPARE(statusesOf(f.list(), {id}), QStringList{QStringLiteral("none")});
        const QStringList named{id + u'*'};
        QCOMPARE(QDir(f.repository()->downloadsFolder()).entryList(named, QDir::Files), QStringList());
        QCOMPARE(QDir(f.repository()->postersFolder()).entryList(named, QDir::Files), QStringList());
    } else {
        QCOMPARE(f.stored(id)->status, DownloadStatus::paused);
        QCOMPARE(statusesOf(f.list(), {id}), QStringList{media::downloadStatusName(DownloadStatus::paused)});
    }
}

} // namespace

class TestDownloadsController : public QObject {
    Q_OBJECT

private slots:
    void theQueueTakesManualDownloadsFirstThenSmartOnesByRank()
    {
        ControllerFixture f;
        const auto episodes = f.series(QStringLiteral("show"), 3);
        const auto film = f.movie(QStringLiteral("film"));
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(f.rule(QStringLiteral("show"), 2))));
        // Created in the opposite order of their ranks, and the manual one last of all.
        f.queued(episodes[1], true, 1);
        f.queued(episodes[0], true, 2);
        f.queued(film, false, 3);
        f.start();

        awaitTask(f.controller()->refreshDownloads());
        QTRY_COMPARE(f.fetchedVideos().size(), 3);
        QCOMPARE(f.fetchedVideos(), (QStringList{film.id, episodes[0].id, episodes[1].id}));
    }

    void theGateFollowsTheNetworkAndTheWifiOnlySetting_data()
    {
        QTest::addColumn<Kinds>("connections");
        QTest::addColumn<bool>("wifiOnly");
        QTest::addColumn<bool>("manualRuns");
        QTest::addColumn<bool>("smartRuns");
        QTest::newRow("wifi") << Kinds{ConnectionKind::Wifi} << true << true << true;
        QTest::newRow("ethernet counts as wifi") << Kinds{ConnectionKind::Ethernet} << true << true << true;
        QTest::newRow("mobile, wifi only") << Kinds{ConnectionKind::Mobile} << true << false << false;
        QTest::newRow("mobile") << Kinds{ConnectionKind::Mobile} << false << true << false;
        QTest::newRow("none") << Kinds{ConnectionKind::None} << false << false << false;
    }
    void theGateFollowsTheNetworkAndTheWifiOnlySetting()
    {
        QFETCH(Kinds, connections);
        QFETCH(bool, wifiOnly);
        QFETCH(bool, manualRuns);
        QFETCH(bool, smartRuns);
        ControllerFixture f;
        f.monitor->setConnections(connections);
        const auto episodes = f.series(QStringLiteral("show"), 1);
        const auto film = f.movie(QStringLiteral("film"));
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(f.rule(QStringLiteral("show"), 1))));
        const QString smartId = f.queued(episodes[0], true, 1).id;
        const QString manualId = f.queued(film, false, 2).id;
        f.start();
        QVERIFY(awaitTask(f.c().read(settings::settingsProvider.notifier())->setDownloadsWifiOnly(wifiOnly)));

        awaitTask(f.controller()->refreshDownloads());
        const QString waiting = media::downloadStatusName(DownloadStatus::waitingForNetwork);
        const QString completed = media::downloadStatusName(DownloadStatus::completed);
        QTRY_COMPARE(statusesOf(f.list(), {manualId, smartId}),
                     (QStringList{manualRuns ? completed : waiting, smartRuns ? completed : waiting}));
        QCOMPARE(f.fetchedVideos().contains(film.id), manualRuns);
        QCOMPARE(f.fetchedVideos().contains(episodes[0].id), smartRuns);
    }

    void onlyTheActiveSourceIsQueuedAndTransferred()
    {
        ControllerFixture f;
        const auto film = f.movie(QStringLiteral("film"));
        const DownloadItem mine = f.queued(film, false, 1);
        sources::MediaServer other = **f.source;
        other.id = QStringLiteral("elsewhere");
        const sources::MediaServer saved = **f.source;
        *f.source = other;
        const DownloadItem theirs = f.queued(f.movie(QStringLiteral("other-film")), false, 2);
        *f.source = saved;
        f.start();

        awaitTask(f.controller()->refreshDownloads());
        QTRY_COMPARE(f.stored(mine.id)->status, DownloadStatus::completed);
        QCOMPARE(*f.stored(theirs.id), theirs);
        QCOMPARE(f.fetchedVideos(), QStringList{film.id});

        f.switchSource(std::nullopt);
        const auto refused =
            awaitTask(f.controller()->startDownload(f.movie(QStringLiteral("new")), QualityProfile::high));
        QVERIFY(!refused);
        QVERIFY(refused.error().message().contains(DownloadsController::kActiveServerRequired));
        QCOMPARE(f.list().size(), 2);
    }

    void queuingAndPausingChangeOnlyWhatTheyMayChange()
    {
        ControllerFixture f;
        f.monitor->setConnections({ConnectionKind::None}); // nothing transfers meanwhile
        const auto film = f.movie(QStringLiteral("film"));
        DownloadItem failed = f.queued(film, false, 1, DownloadStatus::failed);
        failed = failed.with(&DownloadItem::progress, 0.4)
                     .with(&DownloadItem::downloadedBytes, qint64(800))
                     .with(&DownloadItem::errorMessage, QStringLiteral("The server answered 500"));
        QVERIFY(awaitTask(std::make_shared<DownloadRecordStore>(f.prefs)->saveDownload(failed)));
        const DownloadItem done = f.queued(f.movie(QStringLiteral("done")), false, 2, DownloadStatus::completed);
        DownloadItem bare = f.queued(f.movie(QStringLiteral("bare")), false, 3, DownloadStatus::paused);
        bare.mediaItemJson.reset();
        QVERIFY(awaitTask(std::make_shared<DownloadRecordStore>(f.prefs)->saveDownload(bare)));
        f.start();

        // A failed record is queued again as it was: same id and place, bytes kept, no error.
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high, false, false)));
        const DownloadItem requeued = *f.stored(failed.id);
        QCOMPARE(requeued.status, DownloadStatus::pending);
        QCOMPARE(requeued.createdAt, failed.createdAt);
        QCOMPARE(requeued.downloadedBytes, qint64(800));
        QCOMPARE(requeued.errorMessage, std::nullopt);
        // Another preset is another record beside it.
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::low, false, false)));
        QCOMPARE(f.list().size(), 4);

        // Completed stays completed, queued or paused.
        QVERIFY(awaitTask(
            f.controller()->startDownload(f.catalog->items.value(QStringLiteral("done")), QualityProfile::high)));
        QVERIFY(awaitTask(f.controller()->cancelDownload(done.id)));
        QCOMPARE(*f.stored(done.id), done);
        // A queued record that is not running pauses at once.
        QVERIFY(awaitTask(f.controller()->cancelDownload(failed.id)));
        QCOMPARE(f.stored(failed.id)->status, DownloadStatus::paused);

        // A record without its item cannot be transferred.
        f.monitor->setConnections({ConnectionKind::Wifi});
        QVERIFY(awaitTask(
            f.controller()->startDownload(f.catalog->items.value(QStringLiteral("bare")), QualityProfile::high)));
        QTRY_COMPARE(f.stored(bare.id)->status, DownloadStatus::failed);
        QCOMPARE(f.stored(bare.id)->errorMessage,
                 QStringLiteral("Bad state: ") + DownloadsController::kMissingMetadata);
    }

    void aRunningDownloadPausesResumesAndDeletesCleanly()
    {
        ControllerFixture f;
        const auto film = f.movie(QStringLiteral("film"));
        const QByteArray content = QByteArray(6000, 'x');
        test::DownloadServing serving;
        serving.pauseAfter = 2000;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), content, serving);
        f.start();
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        const QString partial = f.repository()->downloadsFolder() + u'/' + id + QStringLiteral(".part");

        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(QFileInfo(partial).size(), qint64(2000));
        // A second start of a running download changes nothing.
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QVERIFY(awaitTask(f.controller()->cancelDownload(id)));
        QCOMPARE(f.stored(id)->status, DownloadStatus::paused);
        QCOMPARE(f.stored(id)->errorMessage, DownloadRepository::kCancelledMessage);
        QVERIFY(!f.repository()->isTransferring(id));
        QCOMPARE(f.fetchedVideos().size(), 1);
        QVERIFY(QFileInfo::exists(partial));

        // Queued again: resumed from the partial file, then deleted while it runs.
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.server.requests("GET", QStringLiteral("/Videos/film/stream")).size(), 2);
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Videos/film/stream")).constLast().header("Range"),
                 std::optional<QByteArray>("bytes=2000-"));
        QVERIFY(awaitTask(f.controller()->deleteDownload(id)));
        QVERIFY(!f.repository()->isTransferring(id));
        QCOMPARE(f.stored(id), std::nullopt);
        QVERIFY(f.list().isEmpty());
        QCOMPARE(QDir(f.repository()->downloadsFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(f.repository()->postersFolder()).entryList(QDir::Files), QStringList());
    }

    // A pause or a deletion asked for while a start makes its last check, before the transfer
    // has its handle, wins: nothing is fetched, and the record stays paused or is gone with its
    // files.
    void theLastAskWinsOverAStartBeingChecked_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("pause") << false;
        QTest::newRow("delete") << true;
    }
    void theLastAskWinsOverAStartBeingChecked()
    {
        QFETCH(bool, deleting);
        ControllerFixture f;
        const auto film = f.movie(QStringLiteral("film"));
        f.catalog->itemGate.emplace();
        f.start();
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_VERIFY(f.catalog->calls.contains(QStringLiteral("item film")));

        // The start's last check waits for the connections...
        f.monitor->holdQueries();
        f.c().invalidate(core::downloadConnectivityProvider);
        const int queries = f.monitor->queryCount();
        f.catalog->itemGate->complete();
        QTRY_COMPARE(f.monitor->queryCount(), queries + 1);
        // ...then for its turn at the record store, behind a write that is held.
        const auto store = std::static_pointer_cast<storage::InMemoryPreferenceStore>(f.prefs);
        store->pauseWrites();
        const auto held = test::startRunning(f.repository()->saveDownload(*f.stored(id)));
        f.monitor->releaseQueries();

        const auto asked =
            test::startRunning(deleting ? f.controller()->deleteDownload(id) : f.controller()->cancelDownload(id));
        store->resumeWrites();
        QTRY_VERIFY(asked->done && held->done);
        QVERIFY(asked->value && asked->value->has_value());
        f.settle();
        QVERIFY(!f.repository()->isTransferring(id));
        QCOMPARE(f.fetchedVideos(), QStringList());
        if (deleting) {
            QCOMPARE(f.stored(id), std::nullopt);
            QVERIFY(f.list().isEmpty());
            QCOMPARE(QDir(f.repository()->downloadsFolder()).entryList(QDir::Files), QStringList());
            QCOMPARE(QDir(f.repository()->postersFolder()).entryList(QDir::Files), QStringList());
        } else {
            QCOMPARE(f.stored(id)->status, DownloadStatus::paused);
            QCOMPARE(f.list().first().status, DownloadStatus::paused);
        }
    }

    // The queue lists its candidates, then waits for each one's check. A pause or a deletion
    // made meanwhile wins over the queue's writes of what it listed: of a refused candidate
    // (waiting for the network), also of one listed before an earlier candidate's held write, and
    // of the chosen one (preparing), which then fetches nothing. The queue goes on with the other.
    void aPauseOrADeletionDuringTheQueuesWaitsStands_data()
    {
        QTest::addColumn<Kinds>("connections");
        QTest::addColumn<bool>("behindAWrite");
        QTest::addColumn<bool>("deleting");
        const Kinds none{ConnectionKind::None};
        const Kinds wifi{ConnectionKind::Wifi};
        QTest::newRow("refused, pause") << none << false << false;
        QTest::newRow("refused, delete") << none << false << true;
        QTest::newRow("listed before a held write, pause") << none << true << false;
        QTest::newRow("listed before a held write, delete") << none << true << true;
        QTest::newRow("chosen, pause") << wifi << false << false;
        QTest::newRow("chosen, delete") << wifi << false << true;
    }
    void aPauseOrADeletionDuringTheQueuesWaitsStands()
    {
        QFETCH(Kinds, connections);
        QFETCH(bool, behindAWrite);
        QFETCH(bool, deleting);
        ControllerFixture f;
        f.monitor->setConnections(connections);
        const DownloadItem first = f.queued(f.movie(QStringLiteral("first")), false, 1);
        const DownloadItem second = f.queued(f.movie(QStringLiteral("second")), false, 2);
        const DownloadItem &target = behindAWrite ? second : first;
        const DownloadItem &other = behindAWrite ? first : second;
        f.start();

        // Both listed; the first one's check waits for the connections.
        std::shared_ptr<bool> queueEnded;
        holdTheQueueAtItsFirstCheck(f, queueEnded);
        const auto store = std::static_pointer_cast<storage::InMemoryPreferenceStore>(f.prefs);
        if (behindAWrite) {
            // The first is refused, and its write is held: the ask on the second waits behind it.
            store->pauseWrites();
            f.monitor->releaseQueries();
            QTRY_COMPARE(written(f, first.id)->status, DownloadStatus::waitingForNetwork);
        }
        const auto asked = test::startRunning(deleting ? f.controller()->deleteDownload(target.id)
                                                       : f.controller()->cancelDownload(target.id));
        if (behindAWrite) {
            store->resumeWrites();
        } else {
            QTRY_VERIFY(asked->done);
            f.monitor->releaseQueries();
        }
        QTRY_VERIFY(asked->done && *queueEnded);
        QVERIFY(asked->value && asked->value->has_value());

        checkPausedOrGone(f, target.id, deleting);
        const bool online = connections == Kinds{ConnectionKind::Wifi};
        QCOMPARE(f.stored(other.id)->status, online ? DownloadStatus::completed : DownloadStatus::waitingForNetwork);
        QCOMPARE(f.fetchedVideos(), online ? QStringList{other.mediaItemId} : QStringList());
    }

    // The queue's re-read of A waits in the record store behind a held write (the pause of B),
    // and the pause or deletion of A is asked for right behind that re-read. Whichever reaches the
    // store first holds, whatever the queue then writes of A: waiting for the network (refused)
    // or preparing (chosen). A is never fetched, also once the network allows it.
    void anAskRightBehindTheQueuesReadStands_data()
    {
        QTest::addColumn<Kinds>("connections");
        QTest::addColumn<bool>("deleting");
        const Kinds none{ConnectionKind::None};
        const Kinds wifi{ConnectionKind::Wifi};
        QTest::newRow("refused, pause") << none << false;
        QTest::newRow("refused, delete") << none << true;
        QTest::newRow("preparing, pause") << wifi << false;
        QTest::newRow("preparing, delete") << wifi << true;
    }
    void anAskRightBehindTheQueuesReadStands()
    {
        QFETCH(Kinds, connections);
        QFETCH(bool, deleting);
        ControllerFixture f;
        f.monitor->setConnections(connections);
        const DownloadItem a = f.queued(f.movie(QStringLiteral("a")), false, 1);
        const DownloadItem b = f.queued(f.movie(QStringLiteral("b")), false, 2);
        f.start();

        // A's check waits for the connections.
        std::shared_ptr<bool> queueEnded;
        holdTheQueueAtItsFirstCheck(f, queueEnded);
        // The pause of B is being written, and held.
        const auto store = std::static_pointer_cast<storage::InMemoryPreferenceStore>(f.prefs);
        store->pauseWrites();
        const auto pausedB = test::startRunning(f.controller()->cancelDownload(b.id));
        QTRY_COMPARE(written(f, b.id)->status, DownloadStatus::paused);
        // The check of A answers: the queue reads A again, behind B's write; then the ask on A.
        f.monitor->releaseQueries();
        runUntilIdle();
        const auto asked =
            test::startRunning(deleting ? f.controller()->deleteDownload(a.id) : f.controller()->cancelDownload(a.id));
        runUntilIdle();
        store->resumeWrites();
        QTRY_VERIFY(asked->done && pausedB->done && *queueEnded);
        QVERIFY(asked->value && asked->value->has_value());

        f.monitor->setConnections({ConnectionKind::Wifi});
        awaitTask(f.controller()->processQueue());
        f.settle();
        QCOMPARE(f.fetchedVideos(), QStringList());
        checkPausedOrGone(f, a.id, deleting);
        checkPausedOrGone(f, b.id, false);
    }

    // A pause made while the chosen record's item is fetched stays when the fetch then fails.
    void aPauseWhileTheItemIsFetchedStandsWhenTheFetchFails()
    {
        ControllerFixture f;
        const auto film = f.movie(QStringLiteral("film"));
        f.catalog->itemGate.emplace();
        f.start();
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high, false, false)));
        const auto queueEnded = endOf(f.controller()->processQueue());
        QTRY_VERIFY(f.catalog->calls.contains(QStringLiteral("item film")));

        QVERIFY(awaitTask(f.controller()->cancelDownload(id)));
        f.catalog->items.remove(film.id);
        f.catalog->itemGate->complete();
        QTRY_VERIFY(*queueEnded);
        QCOMPARE(f.stored(id)->status, DownloadStatus::paused);
        QCOMPARE(f.list().first().status, DownloadStatus::paused);
        QCOMPARE(f.fetchedVideos(), QStringList());
    }

    // The plan names the smart download of a watched episode; started by hand while the plan
    // waited for the server, it is the user's download and stays.
    void aWatchedEpisodeStartedByHandDuringPlanningIsNotDeleted()
    {
        ControllerFixture f;
        const auto episodes = f.series(QStringLiteral("show"), 2);
        f.catalog->items[episodes[0].id].userData = media::UserData{};
        f.catalog->items[episodes[0].id].userData->played = true;
        for (auto &episode : f.catalog->episodes[QStringLiteral("show-s1")])
            episode = f.catalog->items.value(episode.id);
        const DownloadItem watched = f.queued(episodes[0], true, 1, DownloadStatus::paused);
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(f.rule(QStringLiteral("show"), 1))));
        f.start();
        f.catalog->seasonsGate.emplace();
        const auto refreshed = endOf(f.controller()->refreshDownloads());
        QTRY_VERIFY(f.catalog->calls.contains(QStringLiteral("seasons show")));

        QVERIFY(awaitTask(f.controller()->startDownload(f.catalog->items.value(episodes[0].id), QualityProfile::high)));
        QTRY_COMPARE(f.stored(watched.id)->status, DownloadStatus::completed);
        f.catalog->seasonsGate->complete();
        QTRY_VERIFY(*refreshed);
        const QString nextId = media::downloadId(f.sourceId(), episodes[1].id, QualityProfile::high);
        QTRY_COMPARE(statusesOf(f.list(), {nextId}), QStringList{media::downloadStatusName(DownloadStatus::completed)});

        const auto kept = f.stored(watched.id);
        QVERIFY(kept);
        QCOMPARE(kept->status, DownloadStatus::completed);
        QVERIFY(!kept->isSmartDownload);
        QVERIFY(QFileInfo::exists(*kept->localFilePath));
    }

    // The records share the disk of the downloads, which fills up during a transfer: the list
    // shows the download failed with its reason although that cannot be stored, the queue goes
    // on, and once there is room again a retry continues the partial file.
    void aFullDiskUnderTheRecordsFailsTheDownloadAndTheQueueGoesOn()
    {
        ControllerFixture f;
        std::optional<test::SmallFileSystem> disk;
        if (!onASmallDisk(f, disk))
            QSKIP("mounting a small file system needs root");
        const auto film = f.movie(QStringLiteral("film"));
        const auto next = f.movie(QStringLiteral("next"));
        const QByteArray content = test::randomBytes(40'000);
        test::DownloadServing serving;
        serving.pauseAfter = 4000;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), content, serving);
        f.start();
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        const auto listed = [&f, &id] { return listedIn(f.list(), id); };

        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QTRY_VERIFY(listed() && listed()->downloadedBytes > 0); // its first data is stored
        const QString filler = f.documents() + QStringLiteral("/filler");
        test::fillUp(filler);
        f.server.resumePaused();
        QTRY_COMPARE_WITH_TIMEOUT(listed()->status, DownloadStatus::failed, 20000);
        const QString reason =
            QStringLiteral("Could not write the partial file ") + id + QStringLiteral(".part: No space left on device");
        QCOMPARE(listed()->errorMessage, reason);
        QCOMPARE(listed()->activity, std::nullopt);
        QCOMPARE(f.stored(id)->status, DownloadStatus::failed);
        QCOMPARE(f.stored(id)->errorMessage, reason);
        const qint64 kept = QFileInfo(f.repository()->downloadsFolder() + u'/' + id + QStringLiteral(".part")).size();
        QVERIFY2(kept >= 4000, QByteArray::number(kept).constData());

        QVERIFY(QFile::remove(filler));
        QVERIFY(awaitTask(f.controller()->startDownload(next, QualityProfile::high)));
        QTRY_COMPARE(f.stored(media::downloadId(f.sourceId(), next.id, QualityProfile::high))->status,
                     DownloadStatus::completed);
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), content);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.stored(id)->status, DownloadStatus::completed);
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Videos/film/stream")).constLast().header("Range"),
                 std::optional<QByteArray>("bytes=" + QByteArray::number(kept) + '-'));
        QCOMPARE(test::fileBytes(*f.stored(id)->localFilePath), content);
    }

    // A smart download the user paused is queued again by the next refresh while its episode is
    // in the plan; one the user makes a manual download right behind the refresh's read of the
    // records (which still found it smart and paused) stays the user's.
    void theRefreshQueuesPausedSmartDownloadsButNotOneJustStartedByHand()
    {
        ControllerFixture f;
        const auto episodes = f.series(QStringLiteral("show"), 2);
        const DownloadItem byHand = f.queued(episodes[0], true, 1, DownloadStatus::paused);
        const DownloadItem paused = f.queued(episodes[1], true, 2, DownloadStatus::paused);
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(f.rule(QStringLiteral("show"), 2))));
        f.start();
        f.catalog->seasonsGate.emplace();
        const auto refreshed = endOf(f.controller()->refreshDownloads());
        QTRY_VERIFY(f.catalog->calls.contains(QStringLiteral("seasons show")));

        // The refresh's read before its first start waits behind a held write.
        const auto store = std::static_pointer_cast<storage::InMemoryPreferenceStore>(f.prefs);
        store->pauseWrites();
        const auto held = test::startRunning(f.repository()->saveDownload(paused));
        f.catalog->seasonsGate->complete();
        runUntilIdle();
        // Queued by hand, not yet running.
        const auto started =
            test::startRunning(f.controller()->startDownload(episodes[0], QualityProfile::high, false, false));
        runUntilIdle();
        store->resumeWrites();
        QTRY_VERIFY(held->done && started->done && *refreshed);
        QVERIFY(started->value && started->value->has_value());

        const QString completed = media::downloadStatusName(DownloadStatus::completed);
        QTRY_COMPARE(statusesOf(f.list(), {byHand.id, paused.id}), (QStringList{completed, completed}));
        QVERIFY(!f.stored(byHand.id)->isSmartDownload);
        QVERIFY(f.stored(paused.id)->isSmartDownload);
    }

    // Two queued downloads on a disk that the records share and that fills up under the first:
    // each ends failed with the system's reason although neither end can be stored (the second's
    // "preparing" write is refused already), none is left pending, the log names each reason
    // once, and once there is room Retry resumes each bit-exact.
    void aFullDiskFailsEveryQueuedDownloadWithItsReason()
    {
        ControllerFixture f;
        test::LogLines log;
        std::optional<test::SmallFileSystem> disk;
        if (!onASmallDisk(f, disk))
            QSKIP("mounting a small file system needs root");
        const auto film = f.movie(QStringLiteral("film"));
        const auto next = f.movie(QStringLiteral("next"));
        const QByteArray filmContent = test::randomBytes(40'000);
        const QByteArray nextContent = test::randomBytes(30'000, 8);
        test::DownloadServing serving;
        serving.pauseAfter = 4000;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), filmContent, serving);
        f.server.serveDownload(QStringLiteral("/Videos/next/stream"), nextContent);
        f.start();
        const QString filmId = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        const QString nextId = media::downloadId(f.sourceId(), next.id, QualityProfile::high);

        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QTRY_VERIFY(listedIn(f.list(), filmId) && listedIn(f.list(), filmId)->downloadedBytes > 0);
        f.clock->advance(std::chrono::minutes(1));
        QVERIFY(awaitTask(f.controller()->startDownload(next, QualityProfile::high)));
        const QString filler = f.documents() + QStringLiteral("/filler");
        test::fillUp(filler);
        f.server.resumePaused();
        const QString failed = media::downloadStatusName(DownloadStatus::failed);
        QTRY_COMPARE_WITH_TIMEOUT(statusesOf(f.list(), {filmId, nextId}), (QStringList{failed, failed}), 20000);
        f.settle();

        const QString filmReason = QStringLiteral("Could not write the partial file ") + filmId
            + QStringLiteral(".part: No space left on device");
        const QString nextReason = *listedIn(f.list(), nextId)->errorMessage;
        QCOMPARE(listedIn(f.list(), filmId)->errorMessage, filmReason);
        QVERIFY2(nextReason.contains(QStringLiteral("the disk is full")), qPrintable(nextReason));
        QCOMPARE(f.stored(nextId)->errorMessage, nextReason);
        // Neither end is on disk, which holds the last states stored.
        QCOMPARE(written(f, filmId)->status, DownloadStatus::downloading);
        QCOMPARE(written(f, nextId)->status, DownloadStatus::pending);
        for (const QString &reason : {filmReason, nextReason})
            QCOMPARE(log.with(reason).size(), 1);
        QCOMPARE(log.with(QStringLiteral("Queue paused")), QStringList());
        QCOMPARE(f.fetchedVideos(), QStringList{film.id});

        const qint64 kept =
            QFileInfo(f.repository()->downloadsFolder() + u'/' + filmId + QStringLiteral(".part")).size();
        QVERIFY(QFile::remove(filler));
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), filmContent);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QVERIFY(awaitTask(f.controller()->startDownload(next, QualityProfile::high)));
        const QString completed = media::downloadStatusName(DownloadStatus::completed);
        QTRY_COMPARE(statusesOf(f.list(), {filmId, nextId}), (QStringList{completed, completed}));
        QCOMPARE(f.server.requests("GET", QStringLiteral("/Videos/film/stream")).constLast().header("Range"),
                 std::optional<QByteArray>("bytes=" + QByteArray::number(kept) + '-'));
        QCOMPARE(test::fileBytes(*f.stored(filmId)->localFilePath), filmContent);
        QCOMPARE(test::fileBytes(*f.stored(nextId)->localFilePath), nextContent);
    }

    // The disk under the downloads and the records fills up during a transfer, whose failed end
    // cannot be stored. Deleting the download to make room removes its partial file and poster,
    // as the list shows them, and their room comes back.
    void deletingADownloadOnAFullDiskFreesItsRoom()
    {
        ControllerFixture f;
        std::optional<test::SmallFileSystem> disk;
        if (!onASmallDisk(f, disk))
            QSKIP("mounting a small file system needs root");
        const auto film = f.movie(QStringLiteral("film"));
        test::DownloadServing serving;
        serving.pauseAfter = 4000;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), test::randomBytes(40'000), serving);
        f.server.serveBytes(QStringLiteral("/Items/film/Images/Primary"), QByteArray(6000, 'p'), "image/jpeg");
        f.start();
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.server.pausedCount(), 1);
        QTRY_VERIFY(listedIn(f.list(), id) && listedIn(f.list(), id)->downloadedBytes > 0);
        test::fillUp(f.documents() + QStringLiteral("/filler"));
        f.server.resumePaused();
        QTRY_COMPARE_WITH_TIMEOUT(listedIn(f.list(), id)->status, DownloadStatus::failed, 20000);
        f.settle();
        QCOMPARE(written(f, id)->status,
                 DownloadStatus::downloading); // its end is not stored

        const DownloadItem shown = *listedIn(f.list(), id);
        const QStringList files{*shown.partialFilePath(), *shown.localImagePath};
        for (const QString &file : files)
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        const QString database = f.documents() + QStringLiteral("/prefs.sqlite");
        const QStringList databaseFiles{database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")};
        const qint64 filesRoom = allocatedBytes(files);
        const qint64 databaseBefore = allocatedBytes(databaseFiles);
        const qint64 freeBefore = QStorageInfo(f.documents()).bytesAvailable();

        QVERIFY(awaitTask(f.controller()->deleteDownload(id)));
        for (const QString &file : files)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(f.stored(id), std::nullopt);
        QCOMPARE(listedIn(f.list(), id), std::nullopt);
        const qint64 databaseGrowth = allocatedBytes(databaseFiles) - databaseBefore;
        QVERIFY(filesRoom >= 8192);
        QCOMPARE(QStorageInfo(f.documents()).bytesAvailable() + databaseGrowth, freeBefore + filesRoom);
    }

    void theFirstLoadQueuesInterruptedDownloadsAgain()
    {
        ControllerFixture f;
        f.monitor->setConnections({ConnectionKind::None});
        const auto film = f.movie(QStringLiteral("film"));
        const DownloadItem record = f.queued(film, false, 1, DownloadStatus::downloading);
        f.start();
        QCOMPARE(f.list().size(), 1);
        QCOMPARE(f.list().first().status, DownloadStatus::pending);
        QCOMPARE(f.stored(record.id)->status, DownloadStatus::pending);
        QVERIFY(f.fetchedVideos().isEmpty()); // loading starts nothing
    }

    void aChangedEnvironmentStopsWhatTheGateNowRefuses()
    {
        ControllerFixture f;
        const auto film = f.movie(QStringLiteral("film"));
        test::DownloadServing serving;
        serving.pauseAfter = 1000;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), QByteArray(3000, 'x'), serving);
        f.start();
        QVERIFY(awaitTask(f.c().read(settings::settingsProvider.notifier())->setDownloadsWifiOnly(true)));
        const QString id = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        QTRY_COMPARE(f.server.pausedCount(), 1);

        f.monitor->setConnections({ConnectionKind::Mobile});
        awaitTask(f.controller()->environmentChanged());
        QCOMPARE(f.stored(id)->status, DownloadStatus::waitingForNetwork);
        QVERIFY(!f.repository()->isTransferring(id));

        f.monitor->setConnections({ConnectionKind::Wifi});
        awaitTask(f.controller()->environmentChanged());
        QTRY_COMPARE(f.server.pausedCount(), 1); // the resumed request holds again
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), QByteArray(3000, 'x'));
        f.server.resumePaused();
        QTRY_COMPARE(f.stored(id)->status, DownloadStatus::completed);
        QCOMPARE(test::fileBytes(*f.stored(id)->localFilePath), QByteArray(3000, 'x'));
    }

    void twoRefreshCallsShareOneRefresh()
    {
        ControllerFixture f;
        // Watched: planned, but nothing to fetch (a finished download would start a refresh).
        for (const auto &episode : f.series(QStringLiteral("show"), 2)) {
            f.catalog->items[episode.id].userData = media::UserData{};
            f.catalog->items[episode.id].userData->played = true;
        }
        for (auto &episode : f.catalog->episodes[QStringLiteral("show-s1")])
            episode = f.catalog->items.value(episode.id);
        QVERIFY(awaitTask(std::make_shared<SmartDownloadRepository>(f.prefs)->save(f.rule(QStringLiteral("show"), 1))));
        f.start();
        f.catalog->seasonsGate.emplace(); // the refresh waits on the server
        auto ended = std::make_shared<int>(0);
        const auto await = [](QCoro::Task<void> refresh, std::shared_ptr<int> ended) -> QCoro::Task<> {
            co_await refresh;
            ++*ended;
        };
        await(f.controller()->refreshDownloads(), ended);
        await(f.controller()->refreshDownloads(), ended);
        QTRY_COMPARE(f.catalog->calls.filter(QStringLiteral("seasons ")).size(), 1);
        QCOMPARE(*ended, 0);
        f.catalog->seasonsGate->complete();
        QTRY_COMPARE(*ended, 2);
        QCOMPARE(f.catalog->calls.filter(QStringLiteral("seasons ")).size(), 1);
    }

    void aRuleThatCannotBePlannedIsSkippedAndTheOthersApply()
    {
        ControllerFixture f;
        test::LogLines log;
        const auto good = f.series(QStringLiteral("good"), 2);
        f.series(QStringLiteral("bad"), 2);
        f.series(QStringLiteral("theirs"), 2);
        f.catalog->failingSeries = {QStringLiteral("bad")};
        const auto rules = std::make_shared<SmartDownloadRepository>(f.prefs);
        QVERIFY(awaitTask(rules->save(f.rule(QStringLiteral("bad"), 2))));
        QVERIFY(awaitTask(rules->save(f.rule(QStringLiteral("good"), 2))));
        QVERIFY(awaitTask(rules->save(f.rule(QStringLiteral("theirs"), 2, QStringLiteral("someone-else")))));
        f.start();

        awaitTask(f.controller()->refreshDownloads());
        QTRY_COMPARE(f.fetchedVideos().size(), 2);
        QCOMPARE(f.fetchedVideos(), (QStringList{good[0].id, good[1].id}));
        QCOMPARE(f.catalog->calls.filter(QStringLiteral("seasons good")).size() >= 1, true);
        // Each refresh skips it again (a finished download starts one).
        const auto skipped = log.with(QStringLiteral("WARNING [SmartDownloads] Skipped bad: "));
        QVERIFY(!skipped.isEmpty());
        QVERIFY(skipped.first().contains(QStringLiteral("seasons of bad failed")));
        QVERIFY(!f.catalog->calls.contains(QStringLiteral("seasons theirs")));
        const QString goodId = media::downloadId(f.sourceId(), good[1].id, QualityProfile::high);
        QTRY_COMPARE(f.stored(goodId)->status, DownloadStatus::completed);
        QVERIFY(f.stored(goodId)->isSmartDownload);
    }

    void disablingARuleKeepsItsDownloadsAsManualOnes()
    {
        ControllerFixture f;
        const auto episodes = f.series(QStringLiteral("show"), 2);
        const DownloadItem waiting = f.queued(episodes[1], true, 2, DownloadStatus::waitingForNetwork);
        f.monitor->setConnections({ConnectionKind::Mobile}); // nothing smart transfers meanwhile
        f.start();
        const auto rule = f.rule(QStringLiteral("show"), 2);
        QVERIFY(awaitTask(f.controller()->configureSmartDownloads(rule, true)));
        f.monitor->setConnections({ConnectionKind::Wifi});
        // The first episode is planned, queued and finished; then the rule goes.
        f.server.serveDownload(QStringLiteral("/Videos/") + episodes[1].id + QStringLiteral("/stream"),
                               QByteArray(500, 'e'), [] {
                                   test::DownloadServing held;
                                   held.pauseAfter = 100;
                                   return held;
                               }());
        awaitTask(f.controller()->environmentChanged());
        const QString doneId = media::downloadId(f.sourceId(), episodes[0].id, QualityProfile::high);
        QTRY_COMPARE(f.stored(doneId) ? f.stored(doneId)->status : DownloadStatus::failed, DownloadStatus::completed);
        QTRY_COMPARE(f.server.pausedCount(), 1);

        QVERIFY(awaitTask(f.controller()->configureSmartDownloads(rule, false)));
        const DownloadItem kept = *f.stored(doneId);
        QCOMPARE(kept.status, DownloadStatus::completed);
        QVERIFY(!kept.isSmartDownload);
        QVERIFY(QFileInfo::exists(*kept.localFilePath));
        const DownloadItem paused = *f.stored(waiting.id);
        QCOMPARE(paused.status, DownloadStatus::paused);
        QVERIFY(!paused.isSmartDownload);
        QVERIFY(std::make_shared<SmartDownloadRepository>(f.prefs)->getRules()->isEmpty());
    }

    void theLifecycleAsksTheQueueOnTheEventsThatMatter()
    {
        ControllerFixture f;
        auto counting = std::make_shared<CountingController>();
        auto lifecycle = std::make_shared<core::AppLifecycle>(false);
        f.extraOverrides.push_back(downloadsControllerProvider.overrideWith([counting] { return counting; }));
        f.extraOverrides.push_back(core::appLifecycleProvider.overrideWithValue(lifecycle));
        f.start();
        auto settings = f.c().read(settings::settingsProvider.notifier());
        f.watching.push_back(f.c().listen(settings::settingsProvider, [](const auto &) {}));
        f.watching.push_back(f.c().listen(downloadLifecycleProvider, [](const auto &) {}));
        // Every value the two cells publish from now on counts, a reload's loading state too.
        auto published = std::make_shared<int>(0);
        f.watching.push_back(f.c().listen(downloadConnectivityProvider, [published](const auto &) { ++*published; }));
        f.watching.push_back(
            f.c().listen(sources::activeServerDetailsProvider, [published](const auto &) { ++*published; }));

        QTRY_COMPARE(counting->environmentChanges, 1); // the first refresh of the run
        f.monitor->setConnections({ConnectionKind::Mobile});
        QTRY_COMPARE(*published, 1);
        f.switchSource(test::jellyfinServer(QStringLiteral("u2"), f.server.baseUrl(), QStringLiteral("T2")));
        QTRY_VERIFY(*published >= 2);
        const bool wifiOnly = f.c().read(settings::settingsProvider).downloadsWifiOnly;
        QVERIFY(awaitTask(settings->setDownloadsWifiOnly(!wifiOnly)));
        QVERIFY(awaitTask(settings->setDownloadsWifiOnly(wifiOnly)));
        QVERIFY(awaitTask(settings->setThemeMode(settings::ThemeMode::light)));
        QTRY_COMPARE(counting->environmentChanges, 1 + *published + 2);
        QCOMPARE(counting->resumes, 0);
        lifecycle->reportReturn();
        QTRY_COMPARE(counting->resumes, 1);
        QTest::qWait(20);
        QCOMPARE(counting->environmentChanges, 1 + *published + 2);
        QCOMPARE(counting->resumes, 1);
    }

    void theStatusCellFollowsTheQueuesList()
    {
        ControllerFixture f;
        f.monitor->setConnections({ConnectionKind::None});
        const auto film = f.movie(QStringLiteral("film"));
        f.start();
        std::optional<DownloadItem> seen;
        f.watching.push_back(f.c().listen(downloadStatusProvider(film.id), [&seen](const auto &value) {
            if (value.isData() && value.value())
                seen = *value.value();
        }));
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::low, false, false)));
        f.clock->advance(std::chrono::minutes(1));
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high, false, false)));
        // The newer of two presets.
        QTRY_VERIFY(seen && seen->id == media::downloadId(f.sourceId(), film.id, QualityProfile::high));
        QCOMPARE(seen->status, DownloadStatus::pending);
    }
};

QTEST_GUILESS_MAIN(TestDownloadsController)
#include "test_downloads_controller.moc"
