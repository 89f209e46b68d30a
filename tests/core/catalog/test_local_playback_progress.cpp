// Playback positions kept on the device: key, JSON, order, strict and lenient reads, and which
// source an entry belongs to.

#include "app/core/catalog/local_playback_progress_repository.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <QTest>

#include <mutex>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::catalog;
using velmo::media::LocalPlaybackProgress;

namespace {

// Keeps every record as its formatted text, so that tests can look at the latest line or count the
// lines. The lock guards the list in case records are written from another thread.
class CapturedLog final : public LogOutput {
public:
    void write(const LogRecord &record) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    QStringList lines() const
    {
        // Returns a copy made under the lock, so a caller's list does not change when more is
        // logged.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

// Each test gets its own store, clock, repository and log. Most checks save through the repository
// and then look from several sides: the raw text in the store, the entry read back and the last
// log line. Some entries are written straight into the store, to get content that saveProgress
// would not produce.
class LocalPlaybackProgressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // QtTest calls init before each test and each data row, so no entry or log line carries
        // over.
        m_store = std::make_shared<storage::InMemoryPreferenceStore>();
        m_clock = std::make_shared<FakeClock>();
        m_repository = std::make_unique<LocalPlaybackProgressRepository>(m_store, m_clock);
        m_log = std::make_shared<CapturedLog>();
        logger().addOutput(m_log);
    }
    // The logger outlives the test, so the output must be taken out again; otherwise the logs of
    // earlier tests would go on collecting lines.
    void cleanup() { logger().removeOutput(m_log); }

    void savesUnderTheSourceAndItemWithTheTime()
    {
        test::awaitTask(m_repository->saveProgress(QStringLiteral("sftp_nas_22"), QStringLiteral("/Movies/a b.mkv"),
                                                   12'345'678, 0));
        // The key is a fixed prefix, the source id, an underscore and the item id. Slashes and
        // spaces in the path are kept as they are.
        const QString key = QStringLiteral("local_playback_progress_sftp_nas_22_/Movies/a b.mkv");
        QCOMPARE(
            LocalPlaybackProgressRepository::keyFor(QStringLiteral("sftp_nas_22"), QStringLiteral("/Movies/a b.mkv")),
            key);
        // The clock has not been moved since the save, so this is the very time that was stored.
        const DateTime now = DateTime::fromTimePoint(m_clock->now(), DateTime::Zone::Local);
        // Comparing the raw text fixes the order of the members and the lack of spaces, not only
        // the values. A total of 0 is written, not left out.
        QCOMPARE(m_store->getString(key),
                 std::optional<QString>(QStringLiteral("{\"itemId\":\"/Movies/a b.mkv\",\"positionTicks\":12345678,"
                                                       "\"totalTicks\":0,\"lastPlayedDate\":\"")
                                        + now.toIso8601() + QStringLiteral("\"}")));
        QVERIFY(!now.toIso8601().endsWith(QLatin1Char('Z'))); // local time, no zone
        // A millisecond is 10,000 ticks: 12,345,678 ticks are 1234.5678 ms, and the fraction is
        // cut off.
        QVERIFY(m_log->lines().last().endsWith(QStringLiteral(
            "[DEBUG] [LocalProgress] Saved progress for /Movies/a b.mkv on server sftp_nas_22: 1234ms")));

        const auto read = m_repository->getProgress(QStringLiteral("sftp_nas_22"), QStringLiteral("/Movies/a b.mkv"));
        QCOMPARE(read,
                 std::optional<LocalPlaybackProgress>(
                     LocalPlaybackProgress{QStringLiteral("/Movies/a b.mkv"), 12'345'678, 0, now}));
        QCOMPARE(m_repository->getProgress(QStringLiteral("sftp_nas_22"), QStringLiteral("/other.mkv")), std::nullopt);
    }

    void listsNewestFirst()
    {
        const QString source = QStringLiteral("s");
        // With T as the starting time, the saves happen at T, T + 1 minute and T - 1 minute. The
        // order of saving thus differs from the order of the dates, and only sorting by date gives
        // the expected list.
        test::awaitTask(m_repository->saveProgress(source, QStringLiteral("/old"), 1, 10));
        m_clock->advance(1min);
        test::awaitTask(m_repository->saveProgress(source, QStringLiteral("/newest"), 2, 10));
        m_clock->advance(-2min);
        test::awaitTask(m_repository->saveProgress(source, QStringLiteral("/oldest"), 3, 10));
        // Brings the clock to T + 2 minutes, later than the newest save, so that an entry dated
        // "now" must come first.
        m_clock->advance(3min);
        // Written by hand: no date reads as now, which is newest of all.
        test::awaitTask(m_store->setString(LocalPlaybackProgressRepository::keyFor(source, QStringLiteral("/undated")),
                                           QStringLiteral("{\"itemId\":\"/undated\",\"positionTicks\":null}")));
        const auto all = m_repository->getAllProgress(source);
        QVERIFY(all);
        QStringList ids;
        for (const auto &entry : *all)
            ids.append(entry.itemId);
        QCOMPARE(ids,
                 (QStringList{QStringLiteral("/undated"), QStringLiteral("/newest"), QStringLiteral("/old"),
                              QStringLiteral("/oldest")}));
        // The position was null and the total missing; both read as 0.
        QCOMPARE(all->first().positionTicks, 0);
        QCOMPARE(all->first().totalTicks, 0);
    }

    // One source's id may be another's followed by "_" and more: keys alone do not tell them apart.
    void sourcesNeverSeeEachOthersEntries()
    {
        // This key ends in "X_2_/a.mkv", so it also starts with the prefix for source X. The
        // stored JSON has the item id but no source id, so the item id must be compared with the
        // key to tell whose entry it is.
        test::awaitTask(m_repository->saveProgress(QStringLiteral("X_2"), QStringLiteral("/a.mkv"), 5, 0));
        test::awaitTask(m_repository->saveProgress(QStringLiteral("X"), QStringLiteral("/b.mkv"), 7, 0));

        const auto ofX = m_repository->getAllProgress(QStringLiteral("X"));
        QVERIFY(ofX);
        // A match on the key's prefix alone would give two entries here.
        QCOMPARE(ofX->size(), 1);
        QCOMPARE(ofX->first().itemId, QStringLiteral("/b.mkv"));
        const auto ofX2 = m_repository->getAllProgress(QStringLiteral("X_2"));
        QVERIFY(ofX2);
        QCOMPARE(ofX2->size(), 1);
        QCOMPARE(ofX2->first().itemId, QStringLiteral("/a.mkv"));

        // "X" + "2_/a.mkv" is the key of X_2's entry; it is not X's to read or delete.
        QCOMPARE(m_repository->getProgress(QStringLiteral("X"), QStringLiteral("2_/a.mkv")), std::nullopt);
        test::awaitTask(m_repository->removeProgress(QStringLiteral("X"), QStringLiteral("2_/a.mkv")));
        // The removal above addressed the same key, but the stored item id is "/a.mkv" and not
        // "2_/a.mkv", so the entry must survive.
        QVERIFY(m_repository->getProgress(QStringLiteral("X_2"), QStringLiteral("/a.mkv")));

        test::awaitTask(m_repository->removeProgress(QStringLiteral("X_2"), QStringLiteral("/a.mkv")));
        QCOMPARE(m_repository->getProgress(QStringLiteral("X_2"), QStringLiteral("/a.mkv")), std::nullopt);
        QVERIFY(m_repository->getProgress(QStringLiteral("X"), QStringLiteral("/b.mkv")));
    }

    void badEntries_data()
    {
        QTest::addColumn<QString>("stored");
        // Numbers must be whole: 1.5 is an error and is not cut to 1. A null position, by
        // contrast, is accepted as 0.
        QTest::newRow("real position") << QStringLiteral("{\"itemId\":\"/a\",\"positionTicks\":1.5}");
        QTest::newRow("text total") << QStringLiteral("{\"itemId\":\"/a\",\"totalTicks\":\"9\"}");
        QTest::newRow("no item id") << QStringLiteral("{\"positionTicks\":1}");
        // A date of the wrong kind is an error, whereas a text that is no date falls back to the
        // current time.
        QTest::newRow("numeric date") << QStringLiteral("{\"itemId\":\"/a\",\"lastPlayedDate\":5}");
        // This parses as JSON, so it fails on its shape, unlike the next row, which fails in the
        // parser.
        QTest::newRow("not an object") << QStringLiteral("[1,2]");
        QTest::newRow("not JSON") << QStringLiteral("{itemId:");
    }

    // A bad entry: none for it alone; the lenient list is empty, the strict one fails; all logged.
    void badEntries()
    {
        QFETCH(QString, stored);
        // A good entry lies beside the bad one, so the empty list below shows that one bad entry
        // costs the whole listing, not just itself.
        test::awaitTask(m_repository->saveProgress(QStringLiteral("s"), QStringLiteral("/good"), 1, 0));
        test::awaitTask(m_store->setString(QStringLiteral("local_playback_progress_s_/a"), stored));

        QCOMPARE(m_repository->getProgress(QStringLiteral("s"), QStringLiteral("/a")), std::nullopt);
        // The last line is the one looked at, so this check has to follow its call before anything
        // else logs.
        QVERIFY(
            m_log->lines().last().contains(QStringLiteral("[ERROR] [LocalProgress] Error reading progress for /a: ")));

        const auto lenient = m_repository->getAllProgress(QStringLiteral("s"));
        QVERIFY(lenient);
        QVERIFY(lenient->isEmpty());
        QVERIFY(m_log->lines().last().contains(
            QStringLiteral("[ERROR] [LocalProgress] Error getting all progress for server s: ")));
        // The strict read returns no list at all, which lets a caller tell a failed read from a
        // source without entries.
        QVERIFY(!m_repository->getAllProgress(QStringLiteral("s"), true));
    }

    void readsWhatItCan()
    {
        const DateTime now = DateTime::fromTimePoint(m_clock->now(), DateTime::Zone::Local);
        // The second argument of fromJson is the date used when the JSON has none that can be
        // read.
        const auto read = [&](const char *json) {
            return LocalPlaybackProgress::fromJson(nlohmann::ordered_json::parse(json), now);
        };
        QCOMPARE(read(R"({"itemId":"/a","positionTicks":5})").totalTicks, 0);
        QCOMPARE(read(R"({"itemId":"/a","lastPlayedDate":"yesterday"})").lastPlayedDate, now);
        // All six digits of the fraction are kept, as 123,456 microseconds, and a text without a
        // zone is read as local time.
        QCOMPARE(read(R"({"itemId":"/a","lastPlayedDate":"2024-03-09T10:20:30.123456"})").lastPlayedDate,
                 *DateTime::fromFields(2024, 3, 9, 10, 20, 30, 123'456, DateTime::Zone::Local));
        const LocalPlaybackProgress progress{QStringLiteral("/a"), 3, 4,
                                             *DateTime::fromFields(2024, 3, 9, 10, 20, 30, 0, DateTime::Zone::Local)};
        // With no microseconds the fraction is written with three digits, as ".000".
        QCOMPARE(QString::fromStdString(progress.toJson().dump()),
                 QStringLiteral(
                     R"({"itemId":"/a","positionTicks":3,"totalTicks":4,"lastPlayedDate":"2024-03-09T10:20:30.000"})"));
        QCOMPARE(LocalPlaybackProgress::fromJson(progress.toJson(), now), progress);
    }

    void writeFailuresAreLoggedAndDropped()
    {
        m_store->failNextWrite();
        // The task finishes normally although the write failed: the caller is told nothing, and
        // the log is the only trace.
        test::awaitTask(m_repository->saveProgress(QStringLiteral("s"), QStringLiteral("/a"), 1, 0));
        QVERIFY(
            m_log->lines().last().contains(QStringLiteral("[ERROR] [LocalProgress] Error saving progress for /a: ")));
        QVERIFY(!m_store->contains(QStringLiteral("local_playback_progress_s_/a")));

        // This save succeeds, so there is an entry whose removal can then fail.
        test::awaitTask(m_repository->saveProgress(QStringLiteral("s"), QStringLiteral("/a"), 1, 0));
        m_store->failNextWrite();
        test::awaitTask(m_repository->removeProgress(QStringLiteral("s"), QStringLiteral("/a")));
        QVERIFY(
            m_log->lines().last().contains(QStringLiteral("[ERROR] [LocalProgress] Error removing progress for /a: ")));

        // Removing what is not there says nothing.
        const auto lines = m_log->lines().size();
        test::awaitTask(m_repository->removeProgress(QStringLiteral("s"), QStringLiteral("/none")));
        // The count is unchanged, so not even a debug line is written.
        QCOMPARE(m_log->lines().size(), lines);
    }

private:
    // Shared with the repository, so a test can inspect the store, make its writes fail or plant
    // entries behind the repository's back.
    std::shared_ptr<storage::InMemoryPreferenceStore> m_store;
    std::shared_ptr<FakeClock> m_clock;
    std::unique_ptr<LocalPlaybackProgressRepository> m_repository;
    std::shared_ptr<CapturedLog> m_log;
};

QTEST_GUILESS_MAIN(LocalPlaybackProgressTest)
#include "test_local_playback_progress.moc"
