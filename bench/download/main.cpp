// download: one 1 GB file from the fake media server over loopback through the real transfer
// (DownloadRepository: poster, video, publishes, the record store on SQLite), MB/s, against curl
// writing the same file to the same disk, alternating, median of 3 each after a warm-up round.
// Also reports the growth of the resident memory during our transfers and the longest UI-thread
// stall (1 ms timer probe).
#include "app/features/downloads/data/repositories/download_repository.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"
#include "support/download_bench.h"
#include "support/stall_probe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace velmo;
using velmo::bench::StallProbe;

namespace {

// This is 1,073,741,824 bytes, but speeds are given in units of 10^6 bytes: a run of 2 seconds is
// shown as about 537 MB/s, not 512.
constexpr qint64 kFileSize = 1024LL * 1024 * 1024;
// Our speed divided by curl's, so higher is better. This and the two limits below are printed only
// and do not decide the exit code.
constexpr double kTargetRatio = 0.9;
constexpr double kTargetGrowthMb = 32;
constexpr double kTargetStallMs = 16;

// Sorts its own copy, so the caller's list keeps the order of the runs. Three values give the one
// at index 1; an even count would give the upper of the middle two, and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QString figure(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

// Seconds for curl to fetch the address into `path`.
std::optional<double> curlSeconds(const QString &url, const QString &path)
{
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    // The arguments go to curl directly and not through a shell, so the ? and & in the address
    // need no quoting. The clock already runs, so starting the process counts towards curl's time.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), path, url});
    // Gives nullopt if curl cannot start, takes longer than ten minutes or ends with an error
    // code.
    if (!curl.waitForFinished(600'000) || curl.exitCode() != 0)
        return std::nullopt;
    return clock.nsecsElapsed() / 1e9;
}

struct OurRun {
    bool ok = false;
    double seconds = 0;
    // Starts at 0 and is only raised, so memory that shrinks during a run shows as no growth.
    qint64 peakGrowth = 0;
    double stallMs = 0;
};

OurRun ourTransfer(std::shared_ptr<downloads::DownloadRepository> repository, const QString &baseUrl, int run)
{
    media::MediaItem item;
    // Each round has an item id of its own, so a transfer does not meet the finished record of the
    // round before.
    item.id = QStringLiteral("film%1").arg(run);
    item.name = QStringLiteral("Film");
    item.type = QStringLiteral("Movie");
    downloads::DownloadRepository::StartRequest request;
    // Always agrees to go on, so the transfer is not stopped from this side.
    request.canContinue = []() -> QCoro::Task<bool> { co_return true; };
    request.downloadUrl = baseUrl + QStringLiteral("/Videos/film/stream?static=true&api_key=BENCH");
    request.item = item;
    request.quality = settings::QualityProfile::direct;
    request.serverId = QStringLiteral("bench");
    request.serverUrl = baseUrl;
    request.token = QStringLiteral("BENCH");

    OurRun out;
    // Taken anew for each run, so the growth is relative to the start of that transfer and not to
    // the start of the program.
    const qint64 before = bench::residentBytes();
    // The timer fires on the UI thread every 50 ms, so a peak between two ticks can be missed, and
    // a blocked event loop takes no samples.
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout,
                     [&out, before] { out.peakGrowth = std::max(out.peakGrowth, bench::residentBytes() - before); });
    sampler.start();
    StallProbe probe;
    probe.restart();
    QElapsedTimer clock;
    clock.start();
    media::DownloadItem done;
    try {
        // Not QCoro::waitFor, which never returns when the task throws.
        done = test::awaitTask(repository->startDownload(std::move(request)));
    } catch (...) {
        fprintf(stderr, "transfer threw: %s\n", qPrintable(describeException(std::current_exception())));
        return out;
    }
    // The time covers the whole startDownload call, with the record keeping around the video as
    // well as the video itself.
    out.seconds = clock.nsecsElapsed() / 1e9;
    out.stallMs = probe.longestMs();
    // One last sample, for growth that came after the timer's last tick.
    out.peakGrowth = std::max(out.peakGrowth, bench::residentBytes() - before);
    // The status alone is not enough: a short file marked as completed would make the speed look
    // too high.
    out.ok = done.status == media::DownloadStatus::completed && done.downloadedBytes == kFileSize;
    if (!out.ok)
        fprintf(stderr, "transfer ended %s: %s\n", qPrintable(media::downloadStatusName(done.status)),
                qPrintable(done.errorMessage.value_or(QString())));
    // Deleted before curl runs, so a successful round does not leave a gigabyte behind and the two
    // big files need not fit on the disk together.
    if (done.localFilePath)
        QFile::remove(*done.localFilePath);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Our files and curl's both go below this folder, which keeps the comparison on one disk. The
    // build folder must already exist.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/build/bench-download-XXXXXX"));
    if (!dir.isValid()) {
        fprintf(stderr, "no folder for the files\n");
        return 1;
    }
    bench::ServerThread server([](test::FakeMediaServer &s) {
        // The answer does not depend on the request, so our transfer and curl receive the same
        // body.
        s.route("GET", QStringLiteral("/Videos/film/stream"), [](const test::RecordedRequest &) {
            test::FakeResponse response = test::FakeResponse::generated(kFileSize, 'v');
            response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "video/mp4"));
            return response;
        });
    });
    std::shared_ptr<storage::SqlitePreferenceStore> store;
    try {
        store = test::awaitTask(storage::SqlitePreferenceStore::open(dir.filePath(QStringLiteral("prefs.sqlite"))));
    } catch (...) {
        fprintf(stderr, "no preference store: %s\n", qPrintable(describeException(std::current_exception())));
        return 1;
    }
    downloads::DownloadRepository::Environment environment;
    const QString documents = dir.path();
    environment.documentsDir = [documents] { return documents; };
    // One repository and one record store serve all the rounds, so records of earlier rounds may
    // be there in the later ones.
    auto repository = std::make_shared<downloads::DownloadRepository>(
        std::make_shared<downloads::DownloadRecordStore>(store), environment);
    const QString url = server.baseUrl() + QStringLiteral("/Videos/film/stream?static=true&api_key=BENCH");
    const QString curlPath = dir.filePath(QStringLiteral("curl.bin"));

    QList<double> ours;
    QList<double> reference;
    qint64 growth = 0;
    double stall = 0;
    // The warm-up uses item film0 and the counted rounds film1 to film3. The printed number is run
    // + 1, so it runs from 1 to 3.
    for (int run = -1; run < 3; ++run) { // run -1 warms both up and is not counted
        const OurRun mine = ourTransfer(repository, server.baseUrl(), run + 1);
        if (!mine.ok)
            return 1;
        const auto curl = curlSeconds(url, curlPath);
        QFile::remove(curlPath);
        // The file is removed before this test, so one that still exists could not be deleted.
        // Stopping then makes sure that curl writes a new file in each round.
        if (!curl || QFileInfo(curlPath).exists()) {
            fprintf(stderr, "curl failed\n");
            return 1;
        }
        if (run < 0)
            continue;
        ours.append(kFileSize / 1e6 / mine.seconds);
        reference.append(kFileSize / 1e6 / *curl);
        // Memory and stall keep the worst counted round, while the speeds go through the median.
        growth = std::max(growth, mine.peakGrowth);
        stall = std::max(stall, mine.stallMs);
        printf("run %d: ours %.1f MB/s (memory +%.1f MB, stall %.1f ms), curl %.1f MB/s\n", run + 1, ours.last(),
               mine.peakGrowth / 1e6, mine.stallMs, reference.last());
        fflush(stdout);
    }
    printf("longest UI-thread stall %s ms, target %s ms\n", qPrintable(figure(stall)),
           qPrintable(figure(kTargetStallMs, 0)));
    printf("resident memory growth %s MB, target %s MB\n", qPrintable(figure(growth / 1e6)),
           qPrintable(figure(kTargetGrowthMb, 0)));
    const double a = median(ours);
    const double b = median(reference);
    // The ratio is that of the two medians, which may come from different rounds: 500 against 550
    // MB/s gives 0.91, just above the target.
    printf("download: ours %s MB/s, reference %s MB/s, ratio %s, target %s\n", qPrintable(figure(a)),
           qPrintable(figure(b)), qPrintable(figure(a / b, 2)), qPrintable(figure(kTargetRatio, 1)));
    return 0;
}
