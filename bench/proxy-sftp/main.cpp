// proxy-sftp: reading a 256 MB file through the stream proxy (SFTP with many reads in flight,
// then HTTP on loopback) against OpenSSH's own sftp client reading it from the same sshd, side by
// side, alternating, median of 5 each after one warm-up round.

#include "proxy_bench.h"

#include <QCoreApplication>

using namespace velmo;
using namespace velmo::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr qint64 size = 256LL * 1024 * 1024;
    test::SftpTestServer sftp;
    test::FtpTestServer ftp;
    if (!makeSparseFile(sftp.root() + QStringLiteral("/big.bin"), size) || !sftp.start() || !ftp.start()) {
        fprintf(stderr, "could not start the servers: %s %s\n", qPrintable(sftp.error()), qPrintable(ftp.error()));
        return 1;
    }
    const auto proxy = startProxy(sftp, ftp);
    const QString remote = sftp.root() + QStringLiteral("/big.bin");
    const QByteArray target =
        proxyTarget(*proxy, QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), sftp.port(), sftp.user(), remote);

    QList<double> ours;
    QList<double> reference;
    for (int run = -1; run < 5; ++run) { // run -1 warms both up and is not counted
        const Transfer transfer = httpGet(*proxy->port(), target);
        if (!transfer.ok || transfer.bytes != size) {
            fprintf(stderr, "proxy read failed: %s (%lld bytes)\n", qPrintable(transfer.error), transfer.bytes);
            return 1;
        }
        const double oursNow = size / 1e6 / (transfer.totalMs / 1000);
        const auto ms = runSftpGet(sftp, remote, QStringLiteral("/dev/null"));
        if (!ms) {
            fprintf(stderr, "sftp failed\n");
            return 1;
        }
        const double referenceNow = size / 1e6 / (*ms / 1000);
        if (run < 0)
            continue;
        ours.append(oursNow);
        reference.append(referenceNow);
        printf("run %d: proxy %.1f MB/s, sftp %.1f MB/s\n", run + 1, ours.last(), reference.last());
        fflush(stdout);
    }
    const double a = median(ours);
    const double b = median(reference);
    printf("proxy-sftp: ours %s MB/s, reference %s MB/s, ratio %s, target 0.7\n", qPrintable(figure(a)),
           qPrintable(figure(b)), qPrintable(figure(a / b, 2)));
    return 0;
}
