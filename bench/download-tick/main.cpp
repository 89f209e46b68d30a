// download-tick: with 1,000 download records stored (SQLite preference store), a download runs
// through the real queue (DownloadsController, its record cells watched as the screens do) while
// the server sends the rest of the file a trickle at a time (5 KB a second), so that its publishes
// go on once a second, each with news, while hardly any file data is written. For each of 5 seconds (one publish each):
// the bytes the process writes to disk
// (/proc/self/io write_bytes; the last line, worst of 5) and the longest UI-thread stall (1 ms
// timer probe; the line before), against the stored size of the whole record list.
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/downloads/download_records_provider.h"
#include "app/core/downloads/download_status_provider.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/catalog/failing_media_repository.h"
#include "support/download_bench.h"
#include "support/io_counters.h"
#include "support/stall_probe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace velmo;
using velmo::bench::StallProbe;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kRecords = 1000;
constexpr int kPublishes = 5;
// The limit for the worst single second, not for the five together. It is absolute and does not
// grow with the stored list; like the stall target, it is only printed.
constexpr qint64 kTargetBytes = 64 * 1024;
constexpr double kTargetStallMs = 16;
const QString kToken = QStringLiteral("BENCH");

// Serves the one film's item and address.
class FilmCatalog : public catalog::FailingMediaRepository {
public:
    // main fills in the address and the film before the container is made, as the methods below
    // answer from these fields.
    QString baseUrl;
    media::MediaItem film;
    media::SourceCapabilities capabilities() const override { return media::SourceCapabilities::jellyfin(); }
    // Ignores the id it is asked for and hands out a copy of the one film.
    QCoro::Task<Result<media::MediaItem>> getItem(QString) override { co_return media::MediaItem(film); }
    QCoro::Task<QString> getDownloadUrl(QString, std::optional<qint64>, settings::QualityProfile) override
    {
        // The path must match the one given to serveDownload in main, or the transfer finds
        // nothing to fetch. The item id and quality play no part in it.
        co_return baseUrl + QStringLiteral("/Videos/film/stream?static=true&api_key=") + kToken;
    }
};

// A coroutine that takes the server by value, so its frame owns the copy. The override in main can
// then return the task without the lambda's capture having to outlive it.
QCoro::Task<std::optional<sources::MediaServer>> sourceValue(sources::MediaServer server)
{
    co_return server;
}

// What a library of downloads leaves: 1,000 finished episodes with their item JSON.
QString storedList(const QString &sourceId)
{
    // One object keyed by record id, stored as a single string. Its size is the reference that the
    // bytes written are compared with.
    Json object = Json::object();
    for (int i = 0; i < kRecords; ++i) {
        media::MediaItem item;
        item.id = QStringLiteral("episode%1").arg(i, 5, 10, QLatin1Char('0'));
        item.name = QStringLiteral("Episode %1 of a series with a long enough name").arg(i);
        item.type = QStringLiteral("Episode");
        // Twenty episodes share a series: record 45 falls in series2 as episode 45 % 20 + 1 = 6.
        item.seriesId = QStringLiteral("series%1").arg(i / 20);
        item.seriesName = QStringLiteral("Series %1").arg(i / 20);
        item.overview =
            QStringLiteral("An overview of a few sentences, as a server keeps for each episode. ").repeated(4);
        item.parentIndexNumber = 1;
        item.indexNumber = i % 20 + 1;
        item.runTimeTicks = 26'000'000'000LL;
        media::DownloadItem record;
        // Built from the same source id and quality as the film's download, so the seeded records
        // belong to the active server and differ from the film only by item.
        record.id = media::downloadId(sourceId, item.id, settings::QualityProfile::high);
        record.mediaItemId = item.id;
        record.title = *item.name;
        record.seriesId = item.seriesId;
        record.seriesName = item.seriesName;
        record.status = media::DownloadStatus::completed;
        record.progress = 1;
        record.downloadedBytes = record.totalBytes = 700'000'000;
        record.localFilePath = QStringLiteral("/home/user/Documents/downloads/") + record.id + QStringLiteral(".mp4");
        record.mediaItemJson = item.toJson();
        record.qualityLabel = settings::label(settings::QualityProfile::high);
        // The fields must form a valid date, because the result is dereferenced unchecked. The
        // last record, 999, gets day 1 + 9 = 10 and minute 999 % 60 = 39, so a count above 3,100
        // would run past the end of January.
        record.createdAt = *DateTime::fromFields(2024, 1, 1 + i / 100, 10, i % 60, 0, 0);
        object[record.id.toStdString()] = record.toJson();
    }
    return QString::fromStdString(object.dump());
}

// Runs the event loop in short slices and tests the condition between them. It returns in the same
// way on success and on timeout, so a caller that cares must check the state afterwards.
void waitFor(const std::function<bool()> &done, int timeoutMs = 30'000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The build folder must exist under the working directory, since QTemporaryDir does not create
    // missing parents. A folder held in memory would make the disk counter useless here.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/build/bench-download-tick-XXXXXX"));
    bench::ServerThread server([](test::FakeMediaServer &s) {
        test::DownloadServing held;
        held.pauseAfter = 256 * 1024;
        held.trickleBytes = 512; // every publish has news: bytes received since the last
        // After the first 256 KB, 3.75 MB of the 4 MB are left. At 5 KB a second that takes more
        // than twelve minutes, so the download cannot finish inside the five measured seconds.
        s.serveDownload(QStringLiteral("/Videos/film/stream"), QByteArray(4 * 1024 * 1024, 'f'), held);
    });
    sources::MediaServer source;
    // This id goes into the seeded records, the active server and the id looked up below. All
    // three must agree.
    source.id = QStringLiteral("u@") + server.baseUrl();
    source.name = QStringLiteral("u");
    source.url = server.baseUrl();
    source.token = kToken;
    source.userId = QStringLiteral("u");
    source.type = sources::ServerType::jellyfin;

    std::shared_ptr<storage::PreferenceStore> store =
        QCoro::waitFor(storage::SqlitePreferenceStore::open(dir.filePath(QStringLiteral("preferences.sqlite"))));
    const QString list = storedList(source.id);
    // Stored before the container exists, so the providers find the full list when they are first
    // built.
    if (!QCoro::waitFor(store->setString(downloads::keys::downloadsDatabase, list))) {
        fprintf(stderr, "download-tick: seeding the records failed\n");
        return 1;
    }
    auto catalog = std::make_shared<FilmCatalog>();
    catalog->baseUrl = server.baseUrl();
    catalog->film.id = QStringLiteral("film");
    catalog->film.name = QStringLiteral("Film");
    catalog->film.type = QStringLiteral("Movie");
    const QString documents = dir.path();
    // The overrides replace the surroundings (store, connectivity, catalogue, active server,
    // documents folder), while the controller and the record providers under test stay the real
    // ones.
    state::Container container(
        {core::sharedPreferencesProvider.overrideWithValue(store),
         core::connectivityMonitorProvider.overrideWithValue(std::make_shared<connectivity::FakeConnectivityMonitor>(
             QList<connectivity::ConnectionKind>{connectivity::ConnectionKind::Wifi})),
         catalog::mediaRepositoryProvider.overrideWithValue(catalog),
         library::catalogCacheProvider.overrideWithValue(nullptr),
         sources::activeServerDetailsProvider.overrideWith([source](state::Ref) { return sourceValue(source); }),
         downloads::downloadRepositoryProvider.overrideWith([documents](state::Ref &ref) {
             // The repository gets its record store through the container, so it works on the
             // seeded preferences.
             downloads::DownloadRepository::Environment environment;
             environment.documentsDir = [documents] { return documents; };
             return std::make_shared<downloads::DownloadRepository>(ref.watch(downloads::downloadRecordStoreProvider),
                                                                    environment);
         }),
         downloads::downloadRecordsFromQueue()});
    // Watched as the screens and the library do.
    int publishes = 0;
    // Holds the subscriptions for the whole measurement. Without listeners, the cost of passing a
    // publish on to them would be absent from the stall.
    std::vector<state::Subscription> watching;
    watching.push_back(
        container.listen(downloads::downloadsControllerProvider, [&publishes](const auto &) { ++publishes; }));
    watching.push_back(container.listen(downloads::downloadRecordsProvider, [](const auto &) {}));
    watching.push_back(container.listen(downloads::completedDownloadRecordsProvider, [](const auto &) {}));
    watching.push_back(
        container.listen(downloads::downloadStatusProvider(QStringLiteral("film")), [](const auto &) {}));
    auto controller = container.read(downloads::downloadsControllerProvider.notifier());
    // Lets the controller finish loading the stored records before the new download is added to
    // them.
    QCoro::waitFor(controller->future());
    // Success here is not taken as proof that data is flowing. The wait on filmRecord() below
    // looks for that.
    if (!QCoro::waitFor(controller->startDownload(catalog->film, settings::QualityProfile::high))) {
        fprintf(stderr, "download-tick: the download could not be queued\n");
        return 1;
    }
    // Worked out from the source, item and quality used for the download, because startDownload's
    // result gives only success or failure here. A mismatch would leave filmRecord() empty until
    // the wait runs out.
    const QString id = media::downloadId(source.id, QStringLiteral("film"), settings::QualityProfile::high);
    // Reads the controller's current state at each call and gives nullopt while there is no value
    // or no such record. It walks the whole list, so it is called only outside the measured
    // seconds.
    const auto filmRecord = [&container, &id]() -> std::optional<media::DownloadItem> {
        const auto state = container.read(downloads::downloadsControllerProvider);
        for (const auto &record : state.valueOrNone().value_or(QList<media::DownloadItem>())) {
            if (record.id == id)
                return record;
        }
        return std::nullopt;
    };
    // Past the first data: from here on only the once-a-second publishes run.
    waitFor([&] {
        // Both tests are needed: bytes must have arrived, and the record must have left its
        // preparing stage, whose work would otherwise fall into the first window.
        const auto record = filmRecord();
        return record && record->downloadedBytes > 0 && record->activity != media::DownloadActivity::preparing;
    });
    // Sleeping blocks the UI thread, so events pile up. They are handled on the next line, before
    // the probe exists, and do not count as a stall.
    QThread::msleep(100);
    QCoreApplication::processEvents();

    // The file grows by 5 KB a second meanwhile; each second (one publish) is a window of its own.
    qint64 worstBytes = 0;
    double worstStall = 0;
    StallProbe probe;
    for (int i = 0; i < kPublishes; ++i) {
        const bench::IoCounters start = bench::readIoCounters();
        probe.restart();
        // The condition is never true, so this simply runs the event loop for one second.
        waitFor([] { return false; }, 1000);
        // The counters are for the whole process, so the server thread's and the probe's own
        // writes, if they make any, are included.
        const bench::IoCounters end = bench::readIoCounters();
        const double stall = probe.longestMs();
        const qint64 bytes = end.storageBytes - start.storageBytes;
        printf("second %d: %lld bytes written (write() %lld), stall %.1f ms\n", i + 1, static_cast<long long>(bytes),
               static_cast<long long>(end.writeCallBytes - start.writeCallBytes), stall);
        fflush(stdout);
        // Keeps the worst window, not the sum: 8, 8, 40, 8 and 8 KB are reported as 40 KB.
        worstBytes = std::max(worstBytes, bytes);
        worstStall = std::max(worstStall, stall);
    }
    // Checks that the film is still downloading after the last window. Had it failed or ended
    // early, some windows would have measured an idle queue and the low figures would mean
    // nothing.
    const auto last = filmRecord();
    if (!last || last->status != media::DownloadStatus::downloading) {
        fprintf(stderr, "download-tick: the transfer did not run\n");
        return 1;
    }
    // The size of the seeded list alone, without the film's record. Ten KB written in the worst
    // second against a list of 1,000 KB gives a ratio of 0.01.
    const qint64 listBytes = list.toUtf8().size();
    printf("download-tick stall: %.1f ms, target %.0f ms\n", worstStall, kTargetStallMs);
    printf("download-tick: ours %lld, reference %lld, ratio %.3g, target %lld bytes at most\n",
           static_cast<long long>(worstBytes), static_cast<long long>(listBytes),
           double(worstBytes) / double(listBytes), static_cast<long long>(kTargetBytes));
    // Ends the subscriptions while the container and the counter they refer to are still alive.
    watching.clear();
    return 0;
}
