/*
 * Checks how download records and smart download rules are kept in a preference store, with stress
 * on writes that fail or overlap. Records live in one JSON object under a main key, while a
 * running transfer is saved under a key of its own and moves into the main entry when it ends.
 * Saves, updates and removals take effect in the order they were called, so several tests start
 * tasks first and await them later. To play a restart, a second record store is opened over the
 * same preferences: it sees what was written and nothing that the first one holds in memory.
 */
#include "app/core/downloads/download_record_store.h"
#include "app/core/downloads/smart_download_repository.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using namespace velmo::media;
using settings::QualityProfile;
using test::awaitTask;
using Json = nlohmann::ordered_json;

namespace {

using Store = storage::InMemoryPreferenceStore;

// Keeps every log line while it lives.
class LogCapture {
public:
    // Lines are collected from construction to destruction, so the object must exist before the
    // call whose log is checked. The output is held by shared pointer because the same object has
    // to be handed back to take it off the logger.
    LogCapture() : m_output(std::make_shared<Output>()) { logger().addOutput(m_output); }
    ~LogCapture() { logger().removeOutput(m_output); }
    QStringList lines() const { return m_output->lines; }
    QString all() const { return m_output->lines.join(u'\n'); }

private:
    // Puts message and error into one line, so a test can search for the cause as well as the
    // headline.
    struct Output : LogOutput {
        QStringList lines;
        void write(const LogRecord &record) override
        {
            lines.append(record.message + QStringLiteral(" | ") + record.error);
        }
    };
    std::shared_ptr<Output> m_output;
};

// Equal arguments give equal records with equal ids. Tests rely on this when they build a record
// anew to compare it, or just to get its id.
DownloadItem record(const QString &item, int minute = 0, DownloadStatus status = DownloadStatus::completed)
{
    DownloadItem d;
    d.id = downloadId(QStringLiteral("src"), item, QualityProfile::direct);
    d.mediaItemId = item;
    d.title = QStringLiteral("Title ") + item;
    d.status = status;
    d.localFilePath = QStringLiteral("/docs/downloads/") + d.id + QStringLiteral(".mp4");
    d.mediaItemJson = Json{{"Id", item.toStdString()}, {"Name", "Title"}};
    d.createdAt = *DateTime::fromFields(2024, 5, 1, 10, minute, 0, 0, DateTime::Zone::Local);
    return d;
}

// A database text holding these records under their ids.
QString database(const QList<DownloadItem> &records)
{
    Json object = Json::object();
    for (const auto &r : records)
        object[r.id.toStdString()] = r.toJson();
    return QString::fromStdString(object.dump());
}

// Parses the raw entry and bypasses the record store, so a check sees what was written and not
// what is remembered in memory.
Json storedObject(const Store &store)
{
    return Json::parse(store.getString(keys::downloadsDatabase).value_or(QString()).toStdString());
}

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList idsOf(const QList<DownloadItem> &records)
{
    QStringList out;
    for (const auto &r : records)
        out.append(r.mediaItemId);
    return out;
}

// Waits for the write to finish, so a store built afterwards finds the text in place.
void seed(Store &store, const QString &key, const QString &text)
{
    QVERIFY(awaitTask(store.setString(key, text)).has_value());
}

SmartDownloadRule rule(const char *series, int episodes = 3, QualityProfile quality = QualityProfile::high)
{
    return SmartDownloadRule{QStringLiteral("src"),
                             QStringLiteral("u"),
                             QString::fromUtf8(series),
                             QStringLiteral("Show ") + QString::fromUtf8(series),
                             episodes,
                             quality};
}

// Turns either outcome into texts: a rule becomes "a:3:high", a failed read a single line starting
// with "error: ". This shows settings that rule equality ignores.
QStringList rulesOf(const SmartDownloadRepository &rules)
{
    QStringList out;
    const auto listed = rules.getRules();
    if (!listed)
        return {QStringLiteral("error: ") + listed.error().message()};
    for (const auto &r : *listed)
        out.append(r.seriesId + u':' + QString::number(r.episodeCount) + u':' + settings::name(r.quality));
    return out;
}

} // namespace

class TestDownloadStores : public QObject {
    Q_OBJECT

private slots:
    void anEmptyStoreListsNothingAndTheFirstSaveCreatesTheEntry()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        QVERIFY(awaitTask(records->getAllDownloads()).isEmpty());
        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("a")))));
        const Json stored = storedObject(*store);
        QCOMPARE(stored.size(), std::size_t(1));
        // Read through begin() because the object holds a single member; this checks the record
        // without assuming its key.
        QCOMPARE(DownloadItem::fromJson(stored.begin().value()), record(QStringLiteral("a")));
        QCOMPARE(*awaitTask(records->getDownload(record(QStringLiteral("a")).id)), record(QStringLiteral("a")));
        QVERIFY(!awaitTask(records->getDownload(QStringLiteral("missing"))));
    }

    void theLegacyEntryIsReadWhileTheCurrentOneIsAbsentAndNeverWritten()
    {
        auto store = std::make_shared<Store>();
        const QString legacy = database({record(QStringLiteral("old"))});
        // Only the older key is filled, so the record listed below can come from nowhere else.
        seed(*store, keys::legacyDownloadsDatabase, legacy);
        auto records = std::make_shared<DownloadRecordStore>(store);
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())), QStringList{QStringLiteral("old")});

        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("new"), 5))));
        // The first save carries the old record over into the current entry beside the new one.
        // The legacy text stays as it was, to the letter.
        QCOMPARE(store->getString(keys::legacyDownloadsDatabase), std::optional<QString>(legacy));
        QCOMPARE(storedObject(*store).size(), std::size_t(2));
        // "new" was created at minute 5 and "old" at minute 0, so the order is by time and not by
        // which entry they came from.
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())),
                 (QStringList{QStringLiteral("new"), QStringLiteral("old")}));

        // From now on the legacy entry is not consulted, even once the current one is empty.
        QVERIFY(awaitTask(records->removeDownload(record(QStringLiteral("new")).id)));
        QVERIFY(awaitTask(records->removeDownload(record(QStringLiteral("old")).id)));
        QVERIFY(awaitTask(records->getAllDownloads()).isEmpty());
        QCOMPARE(store->getString(keys::legacyDownloadsDatabase), std::optional<QString>(legacy));
    }

    void anEmptyCurrentTextMeansNoRecords()
    {
        auto store = std::make_shared<Store>();
        seed(*store, keys::legacyDownloadsDatabase, database({record(QStringLiteral("old"))}));
        // The current key now exists, and its presence alone decides: the record under the legacy
        // key must not show up.
        seed(*store, keys::downloadsDatabase, QString());
        auto records = std::make_shared<DownloadRecordStore>(store);
        QVERIFY(awaitTask(records->getAllDownloads()).isEmpty());
    }

    void anUnreadableRecordIsSkippedLoggedAndKeptAsItIs()
    {
        auto store = std::make_shared<Store>();
        Json object = Json::object();
        object[record(QStringLiteral("a")).id.toStdString()] = record(QStringLiteral("a")).toJson();
        Json broken = record(QStringLiteral("b")).toJson();
        broken["status"] = "resting";
        // An unknown member with mixed nested values, so that a rewrite which kept just the known
        // fields would be caught below.
        broken["extra"] = {{"nested", {1.5, "x"}}};
        object["broken-key"] = broken;
        object["not-a-record"] = 7;
        seed(*store, keys::downloadsDatabase, QString::fromStdString(object.dump()));

        // Started before the first read, since the warning is logged while reading.
        LogCapture log;
        auto records = std::make_shared<DownloadRecordStore>(store);
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())), QStringList{QStringLiteral("a")});
        QVERIFY2(log.all().contains(QStringLiteral("Skipped an unreadable download record: broken-key")),
                 qPrintable(log.all()));
        QVERIFY(log.all().contains(QStringLiteral("\"status\" is not a download status")));

        // A save rewrites the whole entry, which is the moment at which skipped members could be
        // lost.
        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("c"), 9))));
        const Json after = storedObject(*store);
        // Compares the dumped text, so the order of the members and the form of the numbers must
        // survive too.
        QCOMPARE(after["broken-key"].dump(), broken.dump());
        QCOMPARE(after["not-a-record"], Json(7));
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
    }

    void anEntryThatIsNoObjectListsNothingAndIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("text");
        // Three ways to be unusable: not JSON at all, valid JSON of the wrong kind, and an object
        // that breaks off in the middle.
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("a list") << "[1,2]";
        QTest::newRow("cut short") << R"({"a":{"id":)";
    }
    void anEntryThatIsNoObjectListsNothingAndIsNeverOverwritten()
    {
        QFETCH(QString, text);
        auto store = std::make_shared<Store>();
        seed(*store, keys::downloadsDatabase, text);
        LogCapture log;
        auto records = std::make_shared<DownloadRecordStore>(store);
        QVERIFY(awaitTask(records->getAllDownloads()).isEmpty());
        QVERIFY(log.all().contains(QStringLiteral("[DownloadRepo] Unable to read downloads: ")));
        // Saving would have to replace a text that could not be read and would destroy whatever it
        // held, so both changes are refused and the entry stays untouched.
        QVERIFY(!awaitTask(records->saveDownload(record(QStringLiteral("a")))));
        QVERIFY(!awaitTask(records->removeDownload(record(QStringLiteral("a")).id)));
        QCOMPARE(store->getString(keys::downloadsDatabase), std::optional<QString>(text));
    }

    void aRunningTransferShowsItsLiveStateUntilItEnds()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        // Carries a phase and a speed, neither of which is part of the saved form. Seeing them in
        // the listing therefore proves that they come from memory.
        const DownloadItem running = record(QStringLiteral("a"), 0, DownloadStatus::downloading)
                                         .with(&DownloadItem::activity, DownloadActivity::transferring)
                                         .with(&DownloadItem::bytesPerSecond, 2048.0)
                                         .with(&DownloadItem::progress, 0.5);
        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("b"), 1))));
        // Taken after the other record is saved and before the transfer starts; the comparison
        // below shows that the transfer's saves leave the main entry alone.
        const QString entryBefore = *store->getString(keys::downloadsDatabase);
        QVERIFY(awaitTask(records->saveDownload(running)));
        QCOMPARE(awaitTask(records->getAllDownloads()), (QList<DownloadItem>{record(QStringLiteral("b"), 1), running}));
        // Its saves write that record alone, without its phase; the entry stays as it was.
        QCOMPARE(*store->getString(keys::downloadsDatabase), entryBefore);
        // Each running transfer has its own key, made of the prefix and the record id, so a
        // progress save rewrites one small record and not the whole database.
        const QString liveKey = keys::liveDownloadPrefix + running.id;
        QVERIFY(!Json::parse(store->getString(liveKey)->toStdString()).contains("activity"));
        // A run that ended during the transfer finds it as it was last saved.
        const auto afterCrash = awaitTask(std::make_shared<DownloadRecordStore>(store)->getAllDownloads());
        QCOMPARE(afterCrash.size(), 2);
        // The progress of 0.5 survives because it is saved; the phase and the speed do not. The
        // record comes last because it was created at minute 0 and the other at minute 1.
        QCOMPARE(afterCrash.last(),
                 running.with(&DownloadItem::activity, std::nullopt).with(&DownloadItem::bytesPerSecond, 0.0));

        const DownloadItem done = running.with(&DownloadItem::status, DownloadStatus::completed)
                                      .with(&DownloadItem::activity, std::nullopt)
                                      .with(&DownloadItem::bytesPerSecond, 0.0)
                                      .with(&DownloadItem::progress, 1.0);
        QVERIFY(awaitTask(records->saveDownload(done)));
        QCOMPARE(awaitTask(records->getAllDownloads()), (QList<DownloadItem>{record(QStringLiteral("b"), 1), done}));
        // The end moves the record into the main entry and removes the live one. A live record
        // left behind would be read by the next start as a transfer still going.
        QVERIFY(!store->contains(liveKey));
        QCOMPARE(DownloadItem::fromJson(storedObject(*store)[done.id.toStdString()]), done);
        // Started again, the record exists in both places: finished in the main entry and running
        // under its live key. The removal has to clear both, or one of them would bring the
        // download back.
        QVERIFY(awaitTask(records->saveDownload(running)));
        QVERIFY(awaitTask(records->removeDownload(running.id)));
        QVERIFY(!store->contains(liveKey));
        QCOMPARE(awaitTask(records->getAllDownloads()), QList<DownloadItem>{record(QStringLiteral("b"), 1)});
    }

    void savesRunInCallOrderAndAFailureHoldsUpNoOther()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        // One failure is armed and three saves are started before any is awaited. The first save
        // must take the failure, and the other two must still run after it, in order.
        store->failNextWrite();
        auto first = records->saveDownload(record(QStringLiteral("a")));
        auto second = records->saveDownload(record(QStringLiteral("b"), 1));
        auto third =
            records->saveDownload(record(QStringLiteral("b"), 1).with(&DownloadItem::title, QStringLiteral("Renamed")));
        const auto firstDone = awaitTask(std::move(first));
        QVERIFY(!firstDone);
        // The text the fake store uses when no reason was given.
        QCOMPARE(firstDone.error().message(), QStringLiteral("Simulated write failure"));
        QVERIFY(awaitTask(std::move(second)));
        QVERIFY(awaitTask(std::move(third)));
        const auto listed = awaitTask(records->getAllDownloads());
        QCOMPARE(idsOf(listed), QStringList{QStringLiteral("b")});
        // The third save shares its id with the second, so it replaces that record. Had the two
        // changed places, the old title would have won.
        QCOMPARE(listed.first().title, QStringLiteral("Renamed"));
    }

    void aFailedWriteIsReturnedAndChangesNothing()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("a")))));
        store->setFailAllWrites(true, QStringLiteral("Disk full"));
        // A new running record that was never saved before. As its write fails, it must not appear
        // in the listing from memory either.
        const DownloadItem live = record(QStringLiteral("b"), 3, DownloadStatus::downloading)
                                      .with(&DownloadItem::activity, DownloadActivity::preparing);
        const auto saved = awaitTask(records->saveDownload(live));
        QVERIFY(!saved);
        QCOMPARE(saved.error().message(), QStringLiteral("Disk full"));
        QVERIFY(!awaitTask(records->removeDownload(record(QStringLiteral("a")).id)));
        // Neither change took hold: the record that could not be saved is absent, and the one that
        // could not be removed is still there.
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())), QStringList{QStringLiteral("a")});
    }

    // A transfer ends where its end cannot be written: listings show that end, not a transfer
    // still running, until a later save is written; the next run reads what was written. So
    // does a failure where no transfer ran, rather than a download queued with no reason.
    void anEndThatCannotBeWrittenTakesThePlaceOfTheRunningState_data()
    {
        // The three flags choose which write fails and what was saved beforehand, and from these
        // follows what the next start finds.
        QTest::addColumn<bool>("liveRecordStays");
        QTest::addColumn<bool>("queuedFirst"); // else started straight away, never in the entry
        QTest::addColumn<bool>("ran");         // else failed before its transfer ran
        QTest::newRow("the live record cannot be removed") << true << true << true;
        QTest::newRow("the entry cannot be written") << false << true << true;
        QTest::newRow("the entry cannot be written, never queued") << false << false << true;
        QTest::newRow("a failure where nothing ran") << false << true << false;
    }
    void anEndThatCannotBeWrittenTakesThePlaceOfTheRunningState()
    {
        QFETCH(bool, liveRecordStays);
        QFETCH(bool, queuedFirst);
        QFETCH(bool, ran);
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        const DownloadItem other = record(QStringLiteral("b"), 1);
        // Created at minute 0 and the other record at minute 1, which is why this one comes second
        // in every list below.
        const DownloadItem queued = record(QStringLiteral("a"), 0, DownloadStatus::pending);
        QVERIFY(awaitTask(records->saveDownload(other)));
        if (queuedFirst)
            QVERIFY(awaitTask(records->saveDownload(queued)));
        const DownloadItem running = queued.with(&DownloadItem::status, DownloadStatus::downloading)
                                         .with(&DownloadItem::activity, DownloadActivity::transferring)
                                         .with(&DownloadItem::progress, 0.5);
        if (ran)
            QVERIFY(awaitTask(records->saveDownload(running)));
        const QString liveKey = keys::liveDownloadPrefix + running.id;
        // Built on the last state that existed: after a transfer it keeps the progress of 0.5,
        // otherwise it still has the queued record's progress.
        const DownloadItem failed = (ran ? running : queued)
                                        .with(&DownloadItem::status, DownloadStatus::failed)
                                        .with(&DownloadItem::activity, std::nullopt)
                                        .with(&DownloadItem::errorMessage, QStringLiteral("No space left on device"));

        // The failure is tied to one key, so the save's work on the other key can still succeed.
        // Ending a transfer touches both: the live record goes and the main entry is rewritten.
        store->failNextWriteTo(liveRecordStays ? liveKey : keys::downloadsDatabase, QStringLiteral("Disk full"));
        QVERIFY(!awaitTask(records->saveDownload(failed)));
        QCOMPARE(awaitTask(records->getAllDownloads()), (QList<DownloadItem>{other, failed}));
        // When the entry write fails, the live record is gone all the same, so the next start
        // falls back to whatever the main entry held before.
        QCOMPARE(store->contains(liveKey), liveRecordStays);
        // What a new store should find. A live record that stayed gives the running state without
        // its phase; otherwise the queued record from the entry is back; and a download that was
        // never queued is missing altogether.
        QList<DownloadItem> nextRun{other};
        if (liveRecordStays)
            nextRun.append(running.with(&DownloadItem::activity, std::nullopt));
        else if (queuedFirst)
            nextRun.append(queued);
        QCOMPARE(awaitTask(std::make_shared<DownloadRecordStore>(store)->getAllDownloads()), nextRun);
        // A retry that cannot be written changes nothing; one that is written takes over.
        store->setFailAllWrites(true, QStringLiteral("Disk full"));
        // The end kept in memory must outlast a failed retry, or the listing would show a queued
        // download that was never stored.
        QVERIFY(!awaitTask(records->saveDownload(queued)));
        QCOMPARE(awaitTask(records->getAllDownloads()), (QList<DownloadItem>{other, failed}));
        store->setFailAllWrites(false);
        QVERIFY(awaitTask(records->saveDownload(queued)));
        // A successful save drops the end kept in memory and clears any leftover live record. From
        // here on this store and a new one agree, which the last comparison checks.
        QCOMPARE(awaitTask(records->getAllDownloads()), (QList<DownloadItem>{other, queued}));
        QVERIFY(!store->contains(liveKey));
        QCOMPARE(awaitTask(std::make_shared<DownloadRecordStore>(store)->getAllDownloads()),
                 (QList<DownloadItem>{other, queued}));
    }

    // Each update decides from the record as it stands when its turn comes, the unwritten end
    // kept in memory included; two updates asked for together both hold.
    void anUpdateDecidesFromTheRecordAsItStandsThen()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        const DownloadItem a = record(QStringLiteral("a"), 0, DownloadStatus::pending);
        QVERIFY(awaitTask(records->saveDownload(a)));
        // Builds an update step that appends to the title. The part is captured by value because
        // the step runs later, when the argument is gone. The record must exist, since it is read
        // without a check.
        const auto appending = [](const QString &part) {
            return [part](const std::optional<DownloadItem> &current) -> std::optional<DownloadItem> {
                return current->with(&DownloadItem::title, current->title + part);
            };
        };
        // Both updates are asked for before either can be written. If each had taken its record at
        // the time of the call, the second would end as "Title a y" and lose the first one's
        // change.
        store->pauseWrites();
        auto first = records->update(a.id, appending(QStringLiteral(" x")));
        auto second = records->update(a.id, appending(QStringLiteral(" y")));
        store->resumeWrites();
        QVERIFY(awaitTask(std::move(first)).written);
        const RecordUpdate both = awaitTask(std::move(second));
        // The second step was given the first one's result, so its outcome reports "Title a x" as
        // the state before.
        QCOMPARE(both.before->title, QStringLiteral("Title a x"));
        QCOMPARE(awaitTask(records->getDownload(a.id))->title, QStringLiteral("Title a x y"));

        // Kept as it stands: nothing is written and nothing told.
        const int writes = store->writeCount();
        bool told = false;
        // An empty result means that the record is to stay as it is. The outcome then has a before
        // but no new record, and the callback is not called.
        const auto keep = [](const std::optional<DownloadItem> &) { return std::optional<DownloadItem>(); };
        const RecordUpdate kept =
            awaitTask(records->update(a.id, keep, [&told](const RecordUpdate &) { told = true; }));
        QVERIFY(kept.before && !kept.record && !told);
        // For an unknown id the outcome has no before, which is how a caller can tell it from a
        // record that was kept.
        QVERIFY(!awaitTask(records->update(QStringLiteral("missing"), keep)).before);
        QCOMPARE(store->writeCount(), writes);

        // A transfer's end that cannot be written is listed from memory, and decided on from there.
        const DownloadItem running = both.record->with(&DownloadItem::status, DownloadStatus::downloading)
                                         .with(&DownloadItem::activity, DownloadActivity::transferring);
        QVERIFY(awaitTask(records->saveDownload(running)));
        const DownloadItem failed = running.with(&DownloadItem::status, DownloadStatus::failed)
                                        .with(&DownloadItem::activity, std::nullopt)
                                        .with(&DownloadItem::errorMessage, QStringLiteral("No space left on device"));
        // Aimed at the main entry, which the end of a transfer has to rewrite; the saves made
        // earlier are not affected.
        store->failNextWriteTo(keys::downloadsDatabase, QStringLiteral("Disk full"));
        std::optional<RecordUpdate> toldOf;
        const RecordUpdate unwritten = awaitTask(records->update(
            a.id, [&failed](const std::optional<DownloadItem> &) { return std::optional(failed); },
            [&toldOf](const RecordUpdate &outcome) { toldOf = outcome; }));
        QCOMPARE(unwritten.written.error().message(), QStringLiteral("Disk full"));
        // The callback is told even when the write failed, with the failure in its outcome, so it
        // must check written before it relies on the change being stored.
        QVERIFY(toldOf && !toldOf->written);
        QCOMPARE(*awaitTask(records->getDownload(a.id)), failed);
        // The next step also starts from the unwritten end, not from the older state in the
        // preferences.
        QCOMPARE(awaitTask(records->update(a.id, keep)).before, failed);
        // The failed write took nothing away: a new store still finds the record, with the title
        // from the two updates.
        QCOMPARE(awaitTask(std::make_shared<DownloadRecordStore>(store)->getDownload(a.id))->title,
                 QStringLiteral("Title a x y"));
    }

    // The removal's own step is given the record as last known (its unwritten end included) and
    // may keep it or fail; only then does the record go.
    void aRemovalAsksAboutTheRecordAsLastKnown()
    {
        auto store = std::make_shared<Store>();
        auto records = std::make_shared<DownloadRecordStore>(store);
        const DownloadItem a = record(QStringLiteral("a"), 0, DownloadStatus::downloading);
        QVERIFY(awaitTask(records->saveDownload(a.with(&DownloadItem::activity, DownloadActivity::transferring))));
        const DownloadItem failed = a.with(&DownloadItem::status, DownloadStatus::failed);
        // Leaves the failed state in memory only, so the checks below can tell whether the step is
        // given that or the stored state.
        store->failNextWriteTo(keys::downloadsDatabase);
        QVERIFY(!awaitTask(records->saveDownload(failed)));

        QList<std::optional<DownloadItem>> asked;
        // Makes a step that notes the record it is given and returns a fixed answer: true removes
        // the record, false keeps it, and an error stops the removal.
        const auto answering = [&asked](Result<bool> answer) {
            return [&asked, answer](const std::optional<DownloadItem> &current) {
                asked.append(current);
                return answer;
            };
        };
        // Keeping the record is a success whose value is false, so the caller has to look at the
        // value as well as at the result. An error from the step, as in the next call, becomes the
        // removal's own error.
        QCOMPARE(*awaitTask(records->removeDownload(a.id, answering(false))), false);
        const auto refused = awaitTask(records->removeDownload(a.id, answering(fail(QStringLiteral("busy")))));
        QCOMPARE(refused.error().message(), QStringLiteral("busy"));
        QCOMPARE(*awaitTask(records->getDownload(a.id)), failed);
        QCOMPARE(*awaitTask(records->removeDownload(a.id, answering(true))), true);
        // All three calls were shown the unwritten end, so neither refusal changed what the store
        // knows.
        QCOMPARE(asked, (QList<std::optional<DownloadItem>>{failed, failed, failed}));
        QCOMPARE(awaitTask(records->getAllDownloads()), QList<DownloadItem>());
        // The removal reaches the preferences as well as memory, so the record does not return
        // with the next start.
        QCOMPARE(awaitTask(std::make_shared<DownloadRecordStore>(store)->getAllDownloads()), QList<DownloadItem>());
    }

    void recordsListNewestFirst()
    {
        auto store = std::make_shared<Store>();
        // Seeded as mid, old, new, an order that is neither ascending nor descending, so a listing
        // that just kept or reversed it would fail.
        seed(*store, keys::downloadsDatabase,
             database({record(QStringLiteral("mid"), 20), record(QStringLiteral("old"), 10),
                       record(QStringLiteral("new"), 30)}));
        auto records = std::make_shared<DownloadRecordStore>(store);
        QCOMPARE(idsOf(awaitTask(records->getAllDownloads())),
                 (QStringList{QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old")}));
    }

    void aLargeEntryIsReadAndWrittenWhole()
    {
        // Large enough to be decoded and encoded on a worker thread.
        QList<DownloadItem> many;
        for (int i = 0; i < 300; ++i) {
            // The remainder keeps the minute between 0 and 59, the range a time accepts.
            DownloadItem r = record(QString::number(i), i % 60);
            r.mediaItemJson = Json{{"Id", std::to_string(i)}, {"Overview", std::string(400, 'o')}};
            many.append(r);
        }
        auto store = std::make_shared<Store>();
        seed(*store, keys::downloadsDatabase, database(many));
        // Makes sure the size is really reached. The overviews alone give 300 times 400, or
        // 120,000 characters, which is below the 131,072 compared here; the other fields make up
        // the rest.
        QVERIFY(store->getString(keys::downloadsDatabase)->size() > 128 * 1024);
        auto records = std::make_shared<DownloadRecordStore>(store);
        QCOMPARE(awaitTask(records->getAllDownloads()).size(), 300);
        QVERIFY(awaitTask(records->saveDownload(record(QStringLiteral("extra")))));
        // 300 records and the new one: none was dropped when the whole entry was read, changed and
        // written back.
        QCOMPARE(awaitTask(records->getAllDownloads()).size(), 301);
    }

    void rulesAreReplacedAndMovedToTheEnd()
    {
        auto store = std::make_shared<Store>();
        auto rules = std::make_shared<SmartDownloadRepository>(store);
        QCOMPARE(rulesOf(*rules), QStringList());
        QVERIFY(awaitTask(rules->save(rule("a"))));
        QVERIFY(awaitTask(rules->save(rule("b", 5))));
        // Has the same key as the first rule, so it replaces that one with all its settings and
        // goes to the end; the list does not grow to three.
        QVERIFY(awaitTask(rules->save(rule("a", 7, QualityProfile::low))));
        QCOMPARE(rulesOf(*rules), (QStringList{QStringLiteral("b:5:high"), QStringLiteral("a:7:low")}));
        QVERIFY(awaitTask(rules->remove(rule("b").key())));
        QCOMPARE(rulesOf(*rules), QStringList{QStringLiteral("a:7:low")});
        const int writes = store->writeCount();
        // Removing an unknown key counts as success and still writes the list once.
        QVERIFY(awaitTask(rules->remove(QStringLiteral("src|u|nothing"))));
        QCOMPARE(store->writeCount(), writes + 1);
    }

    void quickRuleChangesLoseNothing()
    {
        auto store = std::make_shared<Store>();
        auto rules = std::make_shared<SmartDownloadRepository>(store);
        // Both saves are started before either is awaited. Each rewrites the whole list, so a
        // second save that had read it too early would drop the first one's rule.
        auto first = rules->save(rule("a"));
        auto second = rules->save(rule("b"));
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(awaitTask(std::move(second)));
        QCOMPARE(rulesOf(*rules), (QStringList{QStringLiteral("a:3:high"), QStringLiteral("b:3:high")}));
    }

    void invalidRulesAreRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<int>("episodes");
        QTest::addColumn<QualityProfile>("quality");
        QTest::newRow("none") << 0 << QualityProfile::high;
        QTest::newRow("21") << 21 << QualityProfile::high;
        // "ask" is no fixed choice of quality, so it may not be stored in a rule, even with a
        // valid episode count.
        QTest::newRow("ask") << 3 << QualityProfile::ask;
    }
    void invalidRulesAreRefusedBeforeAnythingIsWritten()
    {
        QFETCH(int, episodes);
        QFETCH(QualityProfile, quality);
        auto store = std::make_shared<Store>();
        auto rules = std::make_shared<SmartDownloadRepository>(store);
        // A valid rule goes in first, so the checks below can show that the refusal left an
        // existing list alone.
        QVERIFY(awaitTask(rules->save(rule("a"))));
        const int writes = store->writeCount();
        const auto saved = awaitTask(rules->save(rule("b", episodes, quality)));
        QVERIFY(!saved);
        QCOMPARE(saved.error().message(), QStringLiteral("Invalid smart download rule"));
        QVERIFY(saved.error().errorAs<ArgumentError>());
        // No write was even tried: the rule is checked before the store is touched.
        QCOMPARE(store->writeCount(), writes);
        QCOMPARE(rulesOf(*rules), QStringList{QStringLiteral("a:3:high")});
    }

    void aRuleWriteThatFailsIsReported()
    {
        auto store = std::make_shared<Store>();
        auto rules = std::make_shared<SmartDownloadRepository>(store);
        store->failNextWrite(QStringLiteral("Disk full"));
        const auto saved = awaitTask(rules->save(rule("a")));
        QVERIFY(!saved);
        // The outer message is general; the store's own reason is wrapped inside and has to be
        // fetched through FailureError.
        QCOMPARE(saved.error().message(), QStringLiteral("Could not save smart download rules"));
        // Comes first because a failed check leaves the test here, so the next line never
        // dereferences a null pointer.
        QVERIFY(saved.error().errorAs<FailureError>());
        QCOMPARE(saved.error().errorAs<FailureError>()->failure().message(), QStringLiteral("Disk full"));
        // The rule that could not be written is not remembered either.
        QCOMPARE(rulesOf(*rules), QStringList());
    }

    void unreadableRuleListsFailWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("garbage") << "garbage"
                                 << "The smart download rules are not valid JSON";
        QTest::newRow("an object") << "{}"
                                   << "The smart download rules are not a JSON array";
        QTest::newRow("an element that is no object") << "[1]"
                                                      << "A smart download rule is not a JSON object";
        // One bad rule makes the whole list unreadable, good neighbour included. Download records
        // behave otherwise: there the bad one is skipped and the others are listed.
        QTest::newRow("a bad count beside a good rule")
            << R"([{"serverId":"s","userId":"u","seriesId":"x","seriesName":"X","episodeCount":2,"quality":"low"},)"
               R"({"serverId":"s","userId":"u","seriesId":"y","seriesName":"Y","episodeCount":0}])"
            << "Invalid episode count";
    }
    void unreadableRuleListsFailWhole()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        auto store = std::make_shared<Store>();
        seed(*store, keys::smartDownloadRules, text);
        auto rules = std::make_shared<SmartDownloadRepository>(store);
        QCOMPARE(rulesOf(*rules), QStringList{QStringLiteral("error: ") + error});
        // A save has to read the list first. As that fails, nothing is written, and the stored
        // text survives unchanged.
        QVERIFY(!awaitTask(rules->save(rule("a"))));
        QCOMPARE(store->getString(keys::smartDownloadRules), std::optional<QString>(text));
    }
};

QTEST_GUILESS_MAIN(TestDownloadStores)
#include "test_download_stores.moc"
