// proxy-ftp: reading a 256 MB file through the stream proxy (FTP streamed as it arrives, then
// HTTP on loopback) against curl fetching it straight from the same FTP server, side by side,
// alternating, median of 5 each after one warm-up round.

#include "proxy_bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace velmo;
using namespace velmo::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr qint64 size = 256LL * 1024 * 1024;
    test::SftpTestServer sftp;
    test::FtpTestServer ftp;
    if (!makeSparseFile(ftp.root() + QStringLiteral("/big.bin"), size) || !sftp.start() || !ftp.start()) {
        fprintf(stderr, "could not start the servers: %s %s\n", qPrintable(sftp.error()), qPrintable(ftp.error()));
        return 1;
    }
    const auto proxy = startProxy(sftp, ftp);
    const QByteArray target = proxyTarget(*proxy, QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), ftp.port(),
                                          ftp.user(), QStringLiteral("/big.bin"));
    // curl signs in from a netrc file, so the password is not on its command line.
    QTemporaryDir dir;
    const QString netrc = dir.filePath(QStringLiteral("netrc"));
    {
        QFile file(netrc);
        file.open(QIODevice::WriteOnly);
        file.write("machine 127.0.0.1 login " + ftp.user().toUtf8() + " password " + ftp.password().toUtf8() + "\n");
    }
    const QString url = QStringLiteral("ftp://127.0.0.1:") + QString::number(ftp.port()) + QStringLiteral("/big.bin");

    QList<double> ours;
    QList<double> reference;
    for (int run = -1; run < 5; ++run) { // run -1 warms both up and is not counted
        const Transfer transfer = httpGet(*proxy->port(), target);
        if (!transfer.ok || transfer.bytes != size) {
            fprintf(stderr, "proxy read failed: %s (%lld bytes)\n", qPrintable(transfer.error), transfer.bytes);
            return 1;
        }
        const double oursNow = size / 1e6 / (transfer.totalMs / 1000);
        const auto ms = runTimed(QStringLiteral("curl"),
                                 {QStringLiteral("-sS"), QStringLiteral("--netrc-file"), netrc, QStringLiteral("-o"),
                                  QStringLiteral("/dev/null"), url});
        if (!ms) {
            fprintf(stderr, "curl failed\n");
            return 1;
        }
        const double referenceNow = size / 1e6 / (*ms / 1000);
        if (run < 0)
            continue;
        ours.append(oursNow);
        reference.append(referenceNow);
        printf("run %d: proxy %.1f MB/s, curl %.1f MB/s\n", run + 1, ours.last(), reference.last());
        fflush(stdout);
    }
    const double a = median(ours);
    const double b = median(reference);
    printf("proxy-ftp: ours %s MB/s, reference %s MB/s, ratio %s, target 0.9\n", qPrintable(figure(a)),
           qPrintable(figure(b)), qPrintable(figure(a / b, 2)));
    return 0;
}
