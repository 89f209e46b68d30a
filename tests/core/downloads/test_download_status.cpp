// The lookup of an item's download record on the active source, over a stored records database.
#include "app/core/downloads/download_record_store.h"
#include "app/core/downloads/download_status_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using settings::QualityProfile;
using Json = nlohmann::ordered_json;

namespace {

// The minute sets the creation time, which decides which record is newest. The preset goes into
// the id, so two presets of one item are two separate records.
DownloadItem record(const QString &source, const QString &item, int minute,
                    QualityProfile preset = QualityProfile::direct)
{
    DownloadItem d;
    d.id = downloadId(source, item, preset);
    d.mediaItemId = item;
    d.title = QStringLiteral("Title");
    d.status = DownloadStatus::completed;
    d.createdAt = *DateTime::fromFields(2024, 5, 1, 10, minute, 0, 0, DateTime::Zone::Local);
    return d;
}

// Writes the records as one JSON object keyed by record id, the form in which the download record
// store expects its entry.
std::shared_ptr<storage::PreferenceStore> storeWith(const QList<DownloadItem> &stored)
{
    auto store = std::make_shared<storage::InMemoryPreferenceStore>();
    Json database = Json::object();
    for (const auto &r : stored)
        database[r.id.toStdString()] = r.toJson();
    // A failed write ends the program, since it would otherwise look like a store without records,
    // which some tests expect.
    if (!test::awaitTask(store->setString(downloads::keys::downloadsDatabase, QString::fromStdString(database.dump()))))
        qFatal("the records could not be stored");
    return store;
}

QCoro::Task<std::optional<sources::MediaServer>> failingSource(state::Ref)
{
    // The co_return below is never reached, but it makes this function a coroutine. The error then
    // arrives through the awaited task; without it the call itself would throw.
    throw FormatError(QStringLiteral("unreadable source record"));
    co_return std::nullopt;
}

// A record whose id names no source: it belongs to any source.
DownloadItem withoutSource(const QString &item, int minute)
{
    // Keeps the item and the time but swaps the id for a text that does not decode, so no source
    // can be read from it.
    auto d = record(QString(), item, minute);
    d.id = QStringLiteral("not-base64!");
    return d;
}

} // namespace

// These tests replace just the preferences and the active source; the lookup in between runs as it
// does in the application.
class TestDownloadStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theNewestRecordOfTheItemOnTheActiveSource_data()
    {
        QTest::addColumn<QList<DownloadItem>>("stored");
        QTest::addColumn<QString>("expectedId");
        const auto older = record(QStringLiteral("active"), QStringLiteral("42"), 1, QualityProfile::low);
        const auto newer = record(QStringLiteral("active"), QStringLiteral("42"), 5, QualityProfile::high);
        // This record and the next are newer than both matching ones, at minute 9 against 1 and 5.
        // Each would win if its source or its item were not checked.
        const auto otherSource = record(QStringLiteral("other"), QStringLiteral("42"), 9);
        const auto otherItem = record(QStringLiteral("active"), QStringLiteral("43"), 9);
        QTest::newRow("newest of two presets") << QList{older, newer} << newer.id;
        QTest::newRow("another source's is not it") << QList{otherSource, older} << older.id;
        QTest::newRow("only another source's") << QList{otherSource, otherItem} << QString();
        // The expected record is the older one, at minute 3 against 9, so it can win only by
        // matching and not by its date.
        QTest::newRow("an id without source matches")
            << QList{otherSource, withoutSource(QStringLiteral("42"), 3)} << QStringLiteral("not-base64!");
        QTest::newRow("no record") << QList<DownloadItem>{} << QString();
    }
    void theNewestRecordOfTheItemOnTheActiveSource()
    {
        QFETCH(QList<DownloadItem>, stored);
        QFETCH(QString, expectedId);
        sources::MediaServer active;
        active.id = QStringLiteral("active");
        state::Container container({core::sharedPreferencesProvider.overrideWithValue(storeWith(stored)),
                                    sources::activeServerDetailsProvider.overrideWithValue(std::optional(active))});
        const auto found = test::awaitTask(container.future(downloads::downloadStatusProvider(QStringLiteral("42"))));
        // An absent record is turned into a plain string, so one column can describe both
        // outcomes.
        QCOMPARE(found ? found->id : QString(), expectedId);
    }

    // The item's page and the player read it: a failed active source shows no download.
    void aFailedActiveSourceReadsAsNoRecord()
    {
        // A record that would match is stored, so finding nothing can only be due to the failing
        // source.
        state::Container container({core::sharedPreferencesProvider.overrideWithValue(
                                        storeWith({record(QStringLiteral("active"), QStringLiteral("42"), 1)})),
                                    sources::activeServerDetailsProvider.overrideWith(&failingSource)});
        const auto status = downloads::downloadStatusProvider(QStringLiteral("42"));
        QCOMPARE(test::awaitTask(container.future(status)), std::optional<DownloadItem>());
        // The cell ends in a value, not in an error, so its readers need no error branch for this
        // case.
        QVERIFY(container.read(status).isData());
    }
};

QTEST_MAIN(TestDownloadStatus)
#include "test_download_status.moc"
