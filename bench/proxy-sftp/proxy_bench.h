#pragma once

// What the three stream-proxy benchmarks share: the test servers, the proxy, an HTTP reader that
// times the first byte and the rest, and running the reference clients.

#include "app/core/network/ftp_sftp_stream_proxy.h"
#include "support/ftp_test_server.h"
#include "support/sftp_test_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo::bench {

// A file of `size` bytes (sparse: both sides read the same zeros from memory, not from disk).
bool makeSparseFile(const QString &path, qint64 size);

struct Transfer {
    bool ok = false;
    int status = 0;
    qint64 bytes = 0;
    double firstByteMs = 0; // from sending the request to the first byte of the body
    double totalMs = 0;
    QString error;
};

// GET of `target` from 127.0.0.1:port, reading at most `maxBytes` of the body (none: all).
Transfer httpGet(int port, const QByteArray &target, const QByteArray &range = {},
                 std::optional<qint64> maxBytes = std::nullopt);

// A running proxy with the credentials of both servers registered.
std::shared_ptr<network::FtpSftpStreamProxy> startProxy(test::SftpTestServer &sftp, test::FtpTestServer &ftp);
QByteArray proxyTarget(const network::FtpSftpStreamProxy &proxy, const QString &type, const QString &host, int port,
                       const QString &user, const QString &path);

// OpenSSH's sftp client reading `remotePath` from the server into `localPath`, signed in with
// the password through SSH_ASKPASS. `reget` resumes at the local file's size. Returns the
// process's wall time in ms, or none.
std::optional<double> runSftpGet(const test::SftpTestServer &server, const QString &remotePath,
                                 const QString &localPath, bool reget = false);

// A process's run; none when it failed. Its standard output in `output`.
std::optional<double> runTimed(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                               const QByteArray &input = {});

double median(QList<double> values);
QString figure(double value, int decimals = 1);

} // namespace velmo::bench
