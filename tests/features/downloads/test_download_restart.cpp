// A download survives its process being killed, and no access token is left on disk.
#include "controller_fixture.h"

#include "app/core/logging/logger_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadItem;
using media::DownloadStatus;
using settings::QualityProfile;
using test::awaitTask;
using test::ControllerFixture;

namespace {

// Three times the amount sent before the kill, so the interrupted run covers one third of the file
// and the resumed request still has 2 MiB to fetch.
constexpr qsizetype kFileSize = 3 * 1024 * 1024;
constexpr qsizetype kBeforeKill = 1024 * 1024;
// Parent and child are the same executable: the test passes this flag as the first argument and
// main() branches on it before QTest can see it as an option it doesn't know.
const QString kChildFlag = QStringLiteral("--transfer-until-killed");

// Comparing digests keeps a mismatch readable: QCOMPARE prints two strings of 64 hex digits
// instead of 3 MiB of random bytes.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The child: starts the download of the movie "film" into the given folders over a SQLite
// preference store and transfers until it is killed.
int transferUntilKilled(const QStringList &args)
{
    const QString prefsPath = args.value(0);
    const QString documents = args.value(1);
    const QString serverUrl = args.value(2);
    const QString sourceId = args.value(3);
    // The records go into a file, not into memory, because the parent opens this same database
    // after the kill and has to find the interrupted download there.
    auto store = awaitTask(core::openPreferenceStore(prefsPath));
    DownloadRepository::Environment environment;
    // The parent's documents folder, so that the partial file grows at the path the parent is
    // polling.
    environment.documentsDir = [documents] { return documents; };
    auto repository = std::make_shared<DownloadRepository>(std::make_shared<DownloadRecordStore>(store), environment);
    DownloadRepository::StartRequest request;
    request.canContinue = []() -> QCoro::Task<bool> { co_return true; };
    request.item.id = QStringLiteral("film");
    request.item.name = QStringLiteral("Movie film");
    request.item.type = QStringLiteral("Movie");
    request.downloadUrl =
        serverUrl + QStringLiteral("/Videos/film/stream?static=true&api_key=") + ControllerFixture::kToken;
    // The parent derives the download id from the source id, "film" and the high quality. If one
    // of them differed here, it would wait for a partial file that never appears.
    request.quality = QualityProfile::high;
    request.serverId = sourceId;
    request.serverUrl = serverUrl;
    request.token = ControllerFixture::kToken;
    // Started but not awaited: the event loop below drives the transfer, and the task object is
    // held for as long as that loop runs.
    auto running = repository->startDownload(std::move(request));
    QCoreApplication::exec(); // killed in here
    // Reached if the event loop ends without a kill. That is a normal exit, which the parent's
    // check for CrashExit turns into a failure.
    return 1;
}

} // namespace

class TestDownloadRestart : public QObject {
    Q_OBJECT

private slots:
    void aKilledDownloadResumesWithARangeAndEndsBitExact()
    {
        ControllerFixture f;
        const QByteArray content = test::randomBytes(kFileSize, 29);
        f.movie(QStringLiteral("film"));
        test::DownloadServing held;
        // The server stops sending after 1 MiB, which gives the kill a fixed point. Without the
        // pause the child could finish the file before the signal arrives.
        held.pauseAfter = kBeforeKill;
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), content, held);
        const QString prefsPath = f.dirs.root() + QStringLiteral("/prefs.sqlite");
        const QString id = media::downloadId(f.sourceId(), QStringLiteral("film"), QualityProfile::high);
        const QString partial = f.documents() + QStringLiteral("/downloads/") + id + QStringLiteral(".part");

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {kChildFlag, prefsPath, f.documents(), f.server.baseUrl(), f.sourceId()});
        QVERIFY(child.waitForStarted());
        // Both sides must have settled before the kill: exactly 1048576 bytes in the partial file,
        // and the server holding the connection. The expected Range further down relies on this
        // exact size.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(kBeforeKill), 20000);
        QTRY_COMPARE(f.server.pausedCount(), 1);
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL can't be caught, so the child runs no cleanup. Waiting for its end also makes
        // sure that it no longer has the database open when the parent opens it.
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // The next run: the interrupted record is queued again and resumed from the partial file.
        f.server.serveDownload(QStringLiteral("/Videos/film/stream"), content);
        // Opened before f.start(), so that the controller begins with the records the child left
        // behind.
        f.prefs = awaitTask(core::openPreferenceStore(prefsPath));
        f.start();
        QCOMPARE(f.list().first().status, DownloadStatus::pending);
        awaitTask(f.controller()->refreshDownloads());
        QTRY_COMPARE_WITH_TIMEOUT(f.stored(id)->status, DownloadStatus::completed, 20000);
        const auto requests = f.server.requests("GET", QStringLiteral("/Videos/film/stream"));
        // The server lives in the parent and outlasts the child, so its list holds the request of
        // both runs: the first from the killed child, the last from the resume.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.first().header("Range"), std::nullopt);
        // With 1 MiB on disk the expected header is "bytes=1048576-", the offset of the first
        // missing byte.
        QCOMPARE(requests.last().header("Range"),
                 std::optional<QByteArray>("bytes=" + QByteArray::number(kBeforeKill) + '-'));
        QCOMPARE(sha256(test::fileBytes(*f.stored(id)->localFilePath)), sha256(content));
        QVERIFY(!QFileInfo::exists(partial));
    }

    void noAccessTokenReachesTheLogOrThePreferences()
    {
        ControllerFixture f;
        const QString prefsPath = f.dirs.root() + QStringLiteral("/prefs.sqlite");
        f.prefs = awaitTask(core::openPreferenceStore(prefsPath));
        // Logging is switched on in the preferences before the start. Otherwise the log could stay
        // empty and the search for the token would prove nothing.
        QVERIFY(awaitTask(f.prefs->setBool(core::LoggerService::preferenceKey(), true)));
        core::LoggerServiceOptions logging;
        logging.directory = f.dirs.root() + QStringLiteral("/logs");
        f.extraOverrides.push_back(core::loggerServiceProvider.overrideWith(
            [logging] { return std::make_shared<core::LoggerService>(logging); }));
        const auto gone = f.movie(QStringLiteral("gone"));
        test::DownloadServing refused;
        // One download is refused and the other completes, so the messages and records of both
        // outcomes end up in the files searched below.
        refused.status = 404;
        f.server.serveDownload(QStringLiteral("/Videos/gone/stream"), {}, refused);
        const auto film = f.movie(QStringLiteral("film"));
        f.start();
        const auto logger = f.c().read(core::loggerServiceProvider.notifier());
        // The logger has to be ready before the first download starts, because the "Starting
        // download" line is looked for later.
        QVERIFY(awaitTask(logger->future()));

        QVERIFY(awaitTask(f.controller()->startDownload(gone, QualityProfile::high)));
        QVERIFY(awaitTask(f.controller()->startDownload(film, QualityProfile::high)));
        const QString goneId = media::downloadId(f.sourceId(), gone.id, QualityProfile::high);
        const QString filmId = media::downloadId(f.sourceId(), film.id, QualityProfile::high);
        QTRY_COMPARE(f.stored(goneId)->status, DownloadStatus::failed);
        QTRY_COMPARE(f.stored(filmId)->status, DownloadStatus::completed);
        QVERIFY(f.stored(goneId)->errorMessage->contains(QStringLiteral("404")));
        // What holds the store is released before the files are read: first the watchers, then the
        // container, then the test's own reference.
        f.watching.clear();
        f.container.reset(); // the store's writes end with it
        f.prefs.reset();

        const QByteArray token = ControllerFixture::kToken.toUtf8();
        const QByteArray log = test::fileBytes(logging.directory + u'/' + core::LoggerService::logFileName());
        // A line that must be there comes first. It shows that the right log was read and that it
        // isn't empty, so the missing token below means something.
        QVERIFY(log.contains("[DownloadsController] Starting download for Movie film"));
        QVERIFY2(!log.contains(token), log.constData());
        QVERIFY(!log.contains(QByteArray(QByteArray("api_key=") + token)));
        // In write-ahead mode SQLite keeps recent changes in the "-wal" file until a checkpoint,
        // so a token could sit there and not in the main file.
        const QByteArray database = test::fileBytes(prefsPath) + test::fileBytes(prefsPath + QStringLiteral("-wal"));
        // As with the log, a value known to be stored proves that the bytes searched are those of
        // the download records.
        QVERIFY(database.contains(goneId.toUtf8()));
        QVERIFY(!database.contains(token));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value(1) returns an empty string when there is no argument, so a plain test run goes past
    // this branch. mid(2) drops the program name and the flag, leaving the four values
    // transferUntilKilled() reads by position.
    if (args.value(1) == kChildFlag)
        return transferUntilKilled(args.mid(2));
    TestDownloadRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_download_restart.moc"
