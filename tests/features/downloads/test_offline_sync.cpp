/*
 * Runs the offline sync service against kept playback positions and checks what it sends, what it
 * removes and what it reports back. A test keeps positions through the fixture, scripts how the
 * server answers, syncs once, then compares the returned bool with the records still kept, the
 * calls received and the log. Most tests use an in-memory catalogue; one goes through the
 * catalogue harness and its HTTP routes instead. The order of keeping matters, because the sync
 * works from the newest record to the oldest.
 */
#include "app/features/downloads/data/services/offline_sync_service.h"
#include "core/catalog/catalog_harness.h"
#include "log_lines.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"
#include "support/catalog/failing_media_repository.h"

#include <QHash>
#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using media::MediaItem;
using test::awaitTask;

namespace {

const QString kSource = QStringLiteral("src");

// A media server's catalogue as the sync sees it: it keeps what is reported, and answers items
// as the test says (absent: not found).
class ServerCatalog : public catalog::FailingMediaRepository {
public:
    media::SourceCapabilities caps = media::SourceCapabilities::jellyfin();
    QHash<QString, MediaItem> items;
    // When false, a report is still recorded but changes nothing. The report returns no result, so
    // the sync can only notice by reading the item back.
    bool takesReports = true;
    QStringList calls;

    media::SourceCapabilities capabilities() const override { return caps; }
    QCoro::Task<void> reportPlaybackStopped(QString itemId, qint64 positionTicks) override
    {
        calls.append(QStringLiteral("stopped ") + itemId + u' ' + QString::number(positionTicks));
        // The contains() check has to come first: operator[] on a QHash inserts a missing key, and
        // a gone item would then be found by getItem.
        if (takesReports && items.contains(itemId)) {
            auto &data = *items[itemId].userData;
            data.playbackPositionTicks = positionTicks;
        }
        co_return;
    }
    QCoro::Task<Result<void>> togglePlayed(QString itemId, bool played) override
    {
        // Does not look at takesReports: marking as played works for a known item even while
        // positions are ignored.
        calls.append(QStringLiteral("played ") + itemId);
        if (!items.contains(itemId))
            co_return fail(QStringLiteral("Not Found"));
        items[itemId].userData->played = played;
        co_return Result<void>{};
    }
    QCoro::Task<Result<MediaItem>> getItem(QString itemId) override
    {
        calls.append(QStringLiteral("item ") + itemId);
        // The exception lets a caller tell a missing item from other failures by type, not by
        // message text.
        if (!items.contains(itemId))
            co_return fail(QStringLiteral("Item not found"),
                           std::make_exception_ptr(catalog::ItemNotFoundError(QStringLiteral("Item not found"))));
        co_return MediaItem(items.value(itemId));
    }
};

// Fills in userData because the catalogue dereferences it unchecked. The default run time equals
// the total most tests keep, so 950'000 reads as 95 %.
MediaItem serverItem(const QString &id, qint64 runTime = 1'000'000)
{
    MediaItem item;
    item.id = id;
    item.runTimeTicks = runTime;
    item.userData = media::UserData{};
    return item;
}

struct SyncFixture {
    std::shared_ptr<storage::InMemoryPreferenceStore> prefs = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built from prefs and clock, so it must stay declared after them; members are initialised in
    // declaration order.
    std::shared_ptr<catalog::LocalPlaybackProgressRepository> progress =
        std::make_shared<catalog::LocalPlaybackProgressRepository>(prefs, clock);
    std::shared_ptr<ServerCatalog> server = std::make_shared<ServerCatalog>();

    // Kept one minute apart, so the first kept is the oldest.
    void keep(const QString &itemId, qint64 position, qint64 total)
    {
        awaitTask(progress->saveProgress(kSource, itemId, position, total));
        clock->advance(std::chrono::minutes(1));
    }
    // Sorted, so comparisons do not depend on the order of the store. The result is dereferenced
    // unchecked, so use this only on a store that can be read.
    QStringList kept() const
    {
        QStringList ids;
        const auto all = progress->getAllProgress(kSource); // held: the loop reads into it
        for (const auto &p : *all)
            ids.append(p.itemId);
        ids.sort();
        return ids;
    }
    bool sync() { return syncWith(server); }
    bool syncWith(std::shared_ptr<catalog::IMediaRepository> catalog)
    {
        // The temporary service lives until the end of this full expression, which covers the
        // whole wait. Putting the task in a variable first could leave the coroutine running on a
        // destroyed service.
        return awaitTask(OfflineSyncService(progress).syncPendingProgress(std::move(catalog), kSource));
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot named without that suffix, so the two must be renamed together.
class TestOfflineSync : public QObject {
    Q_OBJECT

private slots:
    void nothingKeptIsNothingToSend()
    {
        SyncFixture f;
        test::LogLines log;
        // An empty store counts as success, without even a log line about zero records.
        QVERIFY(f.sync());
        QVERIFY(f.server->calls.isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    void eachPositionIsSentAndRemovedOnceTheServerShowsIt()
    {
        SyncFixture f;
        test::LogLines log;
        f.server->items.insert(QStringLiteral("near-end"), serverItem(QStringLiteral("near-end")));
        f.server->items.insert(QStringLiteral("half"), serverItem(QStringLiteral("half")));
        f.server->items.insert(QStringLiteral("unknown-length"), serverItem(QStringLiteral("unknown-length")));
        f.keep(QStringLiteral("near-end"), 950'000, 1'000'000);
        f.keep(QStringLiteral("half"), 500'000, 1'000'000);
        // A total of 0 means the length is unknown. The server's item runs 1'000'000 ticks, so
        // 990'000 would be 99 % of it; that no played call follows shows that the kept total
        // decides.
        f.keep(QStringLiteral("unknown-length"), 990'000, 0);
        QVERIFY(f.sync());
        QCOMPARE(f.kept(), QStringList());
        // Newest first; only the one at 95 % of a known length is marked played.
        QCOMPARE(f.server->calls,
                 (QStringList{QStringLiteral("stopped unknown-length 990000"), QStringLiteral("item unknown-length"),
                              QStringLiteral("stopped half 500000"), QStringLiteral("item half"),
                              QStringLiteral("stopped near-end 950000"), QStringLiteral("played near-end"),
                              QStringLiteral("item near-end")}));
        QCOMPARE(log.with(QStringLiteral("Marked near-end as played on Jellyfin.")).size(), 1);
        QCOMPARE(log.with(QStringLiteral("Found 3 pending offline progress records to sync.")).size(), 1);
    }

    void aPositionTheServerDidNotTakeStaysAndTheOthersGoOn()
    {
        SyncFixture f;
        test::LogLines log;
        f.server->takesReports = false;
        f.server->items.insert(QStringLiteral("behind"), serverItem(QStringLiteral("behind")));
        MediaItem played = serverItem(QStringLiteral("played"));
        played.userData->played = true; // played on the server: whatever its position
        f.server->items.insert(QStringLiteral("played"), played);
        // Kept first, so synced last: the failure of "behind" comes before it, and its removal
        // proves that the loop went on.
        f.keep(QStringLiteral("played"), 400'000, 1'000'000);
        f.keep(QStringLiteral("behind"), 500'000, 1'000'000);
        // One refused position makes the whole sync return false, even though the other record was
        // cleared.
        QVERIFY(!f.sync());
        QCOMPARE(f.kept(), QStringList{QStringLiteral("behind")});
        const auto warnings = log.with(QStringLiteral("Failed to sync item behind: "));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith(QStringLiteral("WARNING")));
        QVERIFY(warnings.first().contains(OfflineSyncService::kNotAccepted));
        QVERIFY(f.server->calls.contains(QStringLiteral("item played")));
    }

    void positionsTheServerDropsDoNotBlockForEver_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("taken");
        // Gone from the server: nothing to resume there.
        QTest::newRow("item gone") << false << qint64(500'000) << true;
        // At 95 % the sync also asks to mark the item played, which fails for a missing id; that
        // failure must not keep the record.
        QTest::newRow("item gone at the end") << false << qint64(950'000) << true;
        // Under the server's resume threshold it keeps 0.
        QTest::newRow("short position kept as 0") << true << qint64(40'000) << true;
        // 40'000 of 1'000'000 is 4 % and 60'000 is 6 %, so these two rows sit on either side of
        // the threshold. Above it, a server still at 0 counts as not having taken the position.
        QTest::newRow("longer position kept as 0") << true << qint64(60'000) << false;
    }
    void positionsTheServerDropsDoNotBlockForEver()
    {
        QFETCH(bool, onServer);
        QFETCH(qint64, position);
        QFETCH(bool, taken);
        SyncFixture f;
        test::LogLines log;
        // Keeps a present item at its initial position; otherwise the 6 % row would be stored and
        // pass as taken.
        f.server->takesReports = false;
        if (onServer)
            f.server->items.insert(QStringLiteral("x"), serverItem(QStringLiteral("x")));
        f.keep(QStringLiteral("x"), position, 1'000'000);
        QCOMPARE(f.sync(), taken);
        QCOMPARE(f.kept().isEmpty(), taken);
        if (taken)
            QCOMPARE(log.with(QStringLiteral("its offline position is dropped")).size(), 1);
    }

    // Through a media server's catalogue: only its 404 drops a kept position; an empty,
    // unreadable or failed answer keeps it for the next sync.
    void onlyTheServerSayingTheItemIsGoneDropsAPosition_data()
    {
        // A key into the table of responses in the test. A key missing there would silently yield
        // a default-constructed response.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("404") << "404" << true;
        QTest::newRow("200 without a body") << "200 empty" << false;
        QTest::newRow("204") << "204" << false;
        QTest::newRow("unreadable") << "unreadable" << false;
        QTest::newRow("server error") << "500" << false;
        QTest::newRow("connection dropped") << "drop" << false;
    }
    void onlyTheServerSayingTheItemIsGoneDropsAPosition()
    {
        QFETCH(QString, answer);
        QFETCH(bool, dropped);
        const QHash<QString, test::FakeResponse> answers{
            {QStringLiteral("404"), test::FakeResponse::empty(404)},
            {QStringLiteral("200 empty"), test::FakeResponse::empty(200)},
            {QStringLiteral("204"), test::FakeResponse::empty(204)},
            {QStringLiteral("unreadable"), test::FakeResponse::jsonText("{not json")},
            {QStringLiteral("500"), test::FakeResponse::empty(500)},
            {QStringLiteral("drop"), test::FakeResponse::drop()},
        };
        SyncFixture f;
        test::CatalogHarness h;
        // The report succeeds in each row, so only the answer to the read-back decides the
        // outcome.
        h.server.route("POST", QStringLiteral("/Sessions/Playing/Stopped"), test::FakeResponse::empty(204));
        h.server.route("GET", QStringLiteral("/Items/x"), answers.value(answer));
        // Half way through, so no request to mark the item played is involved.
        f.keep(QStringLiteral("x"), 500'000, 1'000'000);
        QCOMPARE(f.syncWith(h.repository), dropped);
        QCOMPARE(f.kept().isEmpty(), dropped);
        // Without this, the rows expecting false would also pass if the sync gave up before asking
        // for the item.
        QVERIFY(!h.server.requests("GET", QStringLiteral("/Items/x")).isEmpty());
    }

    void aFileShareKeepsItsPositions()
    {
        SyncFixture f;
        f.server->caps = media::SourceCapabilities::fileShare();
        f.keep(QStringLiteral("/films/a.mkv"), 500'000, 1'000'000);
        // A source that takes no reports is a success, not a failure, and the position stays
        // because it was sent nowhere.
        QVERIFY(f.sync());
        QVERIFY(f.server->calls.isEmpty());
        QCOMPARE(f.kept(), QStringList{QStringLiteral("/films/a.mkv")});
    }

    void anUnreadableStoreFailsTheSync()
    {
        SyncFixture f;
        test::LogLines log;
        f.keep(QStringLiteral("x"), 5, 10);
        // Written straight to the preference store under the repository's own key, so that reading
        // all progress meets it beside the valid record for "x".
        QVERIFY(
            awaitTask(f.prefs->setString(catalog::LocalPlaybackProgressRepository::keyFor(kSource, QStringLiteral("y")),
                                         QStringLiteral("{not json"))));
        QVERIFY(!f.sync());
        // Reading fails before anything is sent, so even the valid "x" is not reported.
        QVERIFY(f.server->calls.isEmpty());
        QCOMPARE(log.with(QStringLiteral("ERROR [OfflineSync] Error during offline sync: ")).size(), 1);
    }
};

// Provides a core application without a GUI, so the tests need no display. The moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOfflineSync)
#include "test_offline_sync.moc"
