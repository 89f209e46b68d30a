/*
 * Sends raw HTTP requests for the proxy tests and records log lines. The client blocks until the
 * server closes or 30 s pass, then parses whatever arrived; with no connection or no complete
 * header block, status stays 0. The recorder registers an output with the shared logger, and its
 * mutex guards the lines for writer and readers.
 */
#include "proxy_test_support.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace velmo::test {

HttpReply fetch(int port, const QByteArray &target, const QList<std::pair<QByteArray, QByteArray>> &headers,
                std::optional<QByteArray> host, const QByteArray &method)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    HttpReply reply;
    if (!socket.waitForConnected(5000))
        return reply;
    QByteArray request = method + " " + target + " HTTP/1.1\r\n";
    if (host)
        request += "Host: " + (host->isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : *host) + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    socket.write(request);
    QByteArray raw;
    QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired()) {
        // Buffered bytes are checked first because waitForReadyRead reports only new arrivals; the
        // short wait lets the deadline be rechecked.
        if (socket.bytesAvailable() || socket.waitForReadyRead(100))
            raw += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            raw += socket.readAll();
            break;
        }
    }
    const auto end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const auto lines = raw.left(end).split('\n');
    // "HTTP/1.1 206 Partial Content" gives 206; a missing or non-numeric second word gives 0.
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        // trimmed() also drops the '\r' left by splitting at '\n'; a repeated name keeps its last
        // value.
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.body = raw.mid(end + 4);
    return reply;
}

class CapturedLog::Output final : public LogOutput {
public:
    void write(const LogRecord &record) override
    {
        std::lock_guard lock(mutex);
        lines.append(record.formatted());
    }
    mutable std::mutex mutex;
    QStringList lines;
};

CapturedLog::CapturedLog() : m_output(std::make_shared<Output>())
{
    logger().addOutput(m_output);
}

CapturedLog::~CapturedLog()
{
    logger().removeOutput(m_output);
}

QStringList CapturedLog::lines() const
{
    // The copy is made under the lock, so callers can iterate it while write() appends.
    std::lock_guard lock(m_output->mutex);
    return m_output->lines;
}

QStringList CapturedLog::matching(const QString &text) const
{
    return lines().filter(text);
}

} // namespace velmo::test
