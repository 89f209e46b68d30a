// proxy-seek: the time to the first byte after a seek to the middle of a 1 GB file, through the
// stream proxy (a new ranged request, for which the proxy opens a new connection to the share),
// against the direct clients doing the same, each timed from its start to its first byte:
// OpenSSH's sftp resuming a download at the middle ("reget" of a local file already half as long)
// and curl with a byte range. Median of 7 each after a warm-up round, alternating; the last line
// gives the protocol whose ratio is worse.

#include "proxy_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace velmo;
using namespace velmo::bench;

namespace {

constexpr qint64 kSize = 1024LL * 1024 * 1024;
constexpr qint64 kMiddle = kSize / 2;
constexpr int kRuns = 7;

// sftp's "reget" starts where the local file ends: the time until its first byte lands there.
std::optional<double> sftpFirstByte(const test::SftpTestServer &server, const QString &remote, const QString &local)
{
    if (!makeSparseFile(local, kMiddle))
        return std::nullopt;
    QTemporaryDir dir;
    const QString askpass = dir.filePath(QStringLiteral("askpass"));
    {
        QFile script(askpass);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s\\n' \"$VELMO_BENCH_PASSWORD\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(QStringLiteral("VELMO_BENCH_PASSWORD"), server.password());
    QProcess sftp;
    sftp.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    sftp.start(QStringLiteral("sftp"),
               {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                QStringLiteral("PubkeyAuthentication=no"), QStringLiteral("-P"), QString::number(server.port()),
                server.user() + QStringLiteral("@127.0.0.1")});
    if (!sftp.waitForStarted(10'000))
        return std::nullopt;
    // QProcess writes only from an event loop or a wait: this one has none.
    sftp.write("reget \"" + remote.toUtf8() + "\" \"" + local.toUtf8() + "\"\n");
    sftp.waitForBytesWritten(10'000);
    sftp.closeWriteChannel();
    std::optional<double> firstByte;
    while (clock.elapsed() < 30'000) {
        if (QFileInfo(local).size() > kMiddle) {
            firstByte = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(200);
    }
    sftp.kill();
    sftp.waitForFinished(5000);
    if (!firstByte)
        fprintf(stderr, "sftp (%lld ms, local %lld bytes): %s %s\n", clock.elapsed(), QFileInfo(local).size(),
                sftp.readAllStandardError().constData(), sftp.readAllStandardOutput().constData());
    QFile::remove(local);
    return firstByte;
}

// curl with a byte range, writing to its standard output: the time from its start to its first
// byte, and (in `own`) curl's own time_starttransfer, which leaves out its start-up and the
// first data byte.
std::optional<double> curlFirstByte(const QString &netrc, const QString &url, double *own)
{
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--netrc-file"), netrc, QStringLiteral("-r"),
                QString::number(kMiddle) + QStringLiteral("-") + QString::number(kMiddle + 65535), QStringLiteral("-o"),
                QStringLiteral("-"), QStringLiteral("-w"), QStringLiteral("\n%{time_starttransfer}"), url});
    if (!curl.waitForReadyRead(30'000))
        return std::nullopt;
    const double firstByte = clock.nsecsElapsed() / 1e6;
    if (!curl.waitForFinished(30'000) || curl.exitCode() != 0)
        return std::nullopt;
    const QByteArray output = curl.readAll();
    *own = output.mid(output.lastIndexOf('\n') + 1).toDouble() * 1000;
    return firstByte;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::SftpTestServer sftp;
    test::FtpTestServer ftp;
    if (!makeSparseFile(sftp.root() + QStringLiteral("/big.bin"), kSize)
        || !makeSparseFile(ftp.root() + QStringLiteral("/big.bin"), kSize) || !sftp.start() || !ftp.start()) {
        fprintf(stderr, "could not start the servers: %s %s\n", qPrintable(sftp.error()), qPrintable(ftp.error()));
        return 1;
    }
    const auto proxy = startProxy(sftp, ftp);
    const QString sftpRemote = sftp.root() + QStringLiteral("/big.bin");
    const QByteArray sftpTarget =
        proxyTarget(*proxy, QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), sftp.port(), sftp.user(), sftpRemote);
    const QByteArray ftpTarget = proxyTarget(*proxy, QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), ftp.port(),
                                             ftp.user(), QStringLiteral("/big.bin"));
    QTemporaryDir dir;
    const QString netrc = dir.filePath(QStringLiteral("netrc"));
    {
        QFile file(netrc);
        file.open(QIODevice::WriteOnly);
        file.write("machine 127.0.0.1 login " + ftp.user().toUtf8() + " password " + ftp.password().toUtf8() + "\n");
    }
    const QString url = QStringLiteral("ftp://127.0.0.1:") + QString::number(ftp.port()) + QStringLiteral("/big.bin");
    const QByteArray range = "bytes=" + QByteArray::number(kMiddle) + "-";

    QList<double> oursSftp, refSftp, oursFtp, refFtp, curlOwnTimes;
    for (int run = -1; run < kRuns; ++run) { // run -1 warms everything up and is not counted
        const Transfer viaSftp = httpGet(*proxy->port(), sftpTarget, range, 65536);
        const auto directSftp = sftpFirstByte(sftp, sftpRemote, dir.filePath(QStringLiteral("half.bin")));
        const Transfer viaFtp = httpGet(*proxy->port(), ftpTarget, range, 65536);
        double curlOwn = 0;
        const auto directFtp = curlFirstByte(netrc, url, &curlOwn);
        if (!viaSftp.ok || viaSftp.status != 206 || !viaFtp.ok || viaFtp.status != 206 || !directSftp || !directFtp) {
            fprintf(stderr, "a run failed: proxy sftp %d %s, proxy ftp %d %s, sftp reget %s, curl %s\n", viaSftp.status,
                    qPrintable(viaSftp.error), viaFtp.status, qPrintable(viaFtp.error), directSftp ? "ok" : "failed",
                    directFtp ? "ok" : "failed");
            return 1;
        }
        if (run < 0)
            continue;
        oursSftp.append(viaSftp.firstByteMs);
        refSftp.append(*directSftp);
        oursFtp.append(viaFtp.firstByteMs);
        refFtp.append(*directFtp);
        curlOwnTimes.append(curlOwn);
        printf("run %d: sftp proxy %.1f ms, sftp reget %.1f ms; ftp proxy %.1f ms, curl range %.1f ms (curl's own "
               "time_starttransfer %.1f ms)\n",
               run + 1, viaSftp.firstByteMs, *directSftp, viaFtp.firstByteMs, *directFtp, curlOwn);
        fflush(stdout);
    }
    const double sftpRatio = median(oursSftp) / median(refSftp);
    const double ftpRatio = median(oursFtp) / median(refFtp);
    printf("sftp: ours %s ms, reference %s ms, ratio %s\n", qPrintable(figure(median(oursSftp))),
           qPrintable(figure(median(refSftp))), qPrintable(figure(sftpRatio, 2)));
    printf("ftp: ours %s ms, reference %s ms, ratio %s (against curl's own time_starttransfer, %s ms: %s)\n",
           qPrintable(figure(median(oursFtp))), qPrintable(figure(median(refFtp))), qPrintable(figure(ftpRatio, 2)),
           qPrintable(figure(median(curlOwnTimes))), qPrintable(figure(median(oursFtp) / median(curlOwnTimes), 2)));
    const bool sftpWorse = sftpRatio >= ftpRatio;
    printf("proxy-seek: ours %s ms, reference %s ms, ratio %s, target 2 (worse of sftp %s, ftp %s)\n",
           qPrintable(figure(median(sftpWorse ? oursSftp : oursFtp))),
           qPrintable(figure(median(sftpWorse ? refSftp : refFtp))),
           qPrintable(figure(std::max(sftpRatio, ftpRatio), 2)), qPrintable(figure(sftpRatio, 2)),
           qPrintable(figure(ftpRatio, 2)));
    return 0;
}
