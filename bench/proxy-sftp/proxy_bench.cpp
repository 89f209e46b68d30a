/*
 * Transfers are timed here in two ways: over a raw loopback socket to the proxy, and by running a
 * client program as a child process. The proxy is started with the credentials of both test
 * servers, then proxyTarget builds the request target that httpGet sends. Failures come back as an
 * error text in Transfer or as an empty optional, and median and figure turn the collected times
 * into printable results.
 */
#include "proxy_bench.h"

#include "support/await_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace velmo::bench {

bool makeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    // resize extends the empty file without writing data, so the content reads as zeros.
    // Truncating first drops whatever an earlier file held.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Blocks the calling thread, so the server must run on another one. Content-Length is not looked
// at: without maxBytes the read lasts until the server closes the connection or recv fails.
Transfer httpGet(int port, const QByteArray &target, const QByteArray &range, std::optional<qint64> maxBytes)
{
    Transfer transfer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    // Started before connect, so both times include setting up the connection.
    clock.start();
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        transfer.error = QStringLiteral("connect failed");
        return transfer;
    }
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    request += "\r\n";
    ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 20);
    QByteArray head;
    bool inBody = false;
    for (;;) {
        const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        qint64 bodyBytes = got;
        if (!inBody) {
            // The header may arrive in pieces; they are gathered until the blank line shows up.
            head.append(buffer.data(), got);
            const auto end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            inBody = true;
            // In "HTTP/1.1 206" the status code is the three characters from offset 9.
            transfer.status = head.mid(9, 3).toInt();
            // The same recv can bring the first body bytes. With 1000 bytes gathered and the blank
            // line at 196, the body starts at 200 and 800 bytes count.
            bodyBytes = head.size() - (end + 4);
        }
        if (bodyBytes > 0 && transfer.bytes == 0)
            transfer.firstByteMs = clock.nsecsElapsed() / 1e6;
        transfer.bytes += bodyBytes;
        // Checked after counting, so bytes can end above maxBytes by part of one recv.
        if (maxBytes && transfer.bytes >= *maxBytes)
            break;
    }
    transfer.totalMs = clock.nsecsElapsed() / 1e6;
    ::close(fd);
    // Judged by the status alone; a caller that needs the whole file must also compare bytes with
    // the expected size.
    transfer.ok = transfer.status == 200 || transfer.status == 206;
    if (!transfer.ok)
        transfer.error = QStringLiteral("status ") + QString::number(transfer.status);
    return transfer;
}

// Both servers must be running already, since their ports are read here. The targets from
// proxyTarget carry no password, which is why it is registered up front.
std::shared_ptr<network::FtpSftpStreamProxy> startProxy(test::SftpTestServer &sftp, test::FtpTestServer &ftp)
{
    auto proxy = std::make_shared<network::FtpSftpStreamProxy>();
    test::awaitTask(proxy->start());
    test::awaitTask(proxy->registerCredentials({QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), sftp.port(),
                                                sftp.user(), sftp.password(), sftp.hostKeyText()}));
    test::awaitTask(proxy->registerCredentials(
        {QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), ftp.port(), ftp.user(), ftp.password()}));
    return proxy;
}

QByteArray proxyTarget(const network::FtpSftpStreamProxy &proxy, const QString &type, const QString &host, int port,
                       const QString &user, const QString &path)
{
    const QString address = proxy.addressOf({type, host, port, user, path});
    // httpGet supplies host and port itself, so only the part from "/stream" on is kept.
    return address.mid(address.indexOf(QStringLiteral("/stream"))).toUtf8();
}

// The time runs from launching the program to its exit, start-up included. A start failure, a
// timeout or a non-zero exit code gives an empty result.
std::optional<double> runTimed(const QString &program, const QStringList &arguments, QByteArray *output,
                               const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    if (!input.isEmpty())
        process.write(input);
    // Signals end of input once the written data is out, so a program reading commands from its
    // standard input can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
        fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (output)
        *output = process.readAllStandardOutput();
    return ms;
}

std::optional<double> runSftpGet(const test::SftpTestServer &server, const QString &remotePath,
                                 const QString &localPath, bool reget)
{
    QTemporaryDir dir;
    const QString askpass = dir.filePath(QStringLiteral("askpass"));
    {
        // The inner block closes the script before ssh has to execute it. It prints the password
        // from the environment, so the file itself holds no secret.
        QFile script(askpass);
        if (!script.open(QIODevice::WriteOnly))
            return std::nullopt;
        script.write("#!/bin/sh\nprintf '%s\\n' \"$VELMO_BENCH_PASSWORD\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Set on this process because the child started by runTimed inherits its environment.
    qputenv("SSH_ASKPASS", askpass.toUtf8());
    qputenv("SSH_ASKPASS_REQUIRE", "force");
    qputenv("VELMO_BENCH_PASSWORD", server.password().toUtf8());
    const QByteArray command =
        (reget ? "reget \"" : "get \"") + remotePath.toUtf8() + "\" \"" + localPath.toUtf8() + "\"\n";
    // The host key is accepted without touching the user's known hosts, and public keys are turned
    // off so that the password is used.
    const auto ms = runTimed(QStringLiteral("sftp"),
                             {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                              QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
                              QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"), QStringLiteral("-P"),
                              QString::number(server.port()), server.user() + QStringLiteral("@127.0.0.1")},
                             nullptr, command);
    qunsetenv("VELMO_BENCH_PASSWORD");
    return ms;
}

// Sorts its own copy, leaving the caller's list in run order. Five values give the third; an even
// count gives the upper middle, so 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QString figure(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace velmo::bench
