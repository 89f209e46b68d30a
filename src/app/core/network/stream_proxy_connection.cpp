#include "app/core/network/stream_proxy_connection.h"

#include "app/core/network/stream_proxy_http.h"
#include "platform/files/file_share_error.h"
#include "platform/files/ftp_client.h"
#include "platform/files/sftp_client.h"
#include "platform/security/redactor.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::network {

namespace {

const QString kTag = QStringLiteral("[StreamProxy] ");

// The client socket of one request, closed (and forgotten by the state) when it goes.
class ClientSocket {
public:
    ClientSocket(int fd, std::shared_ptr<ProxyState> state) : m_fd(fd), m_state(std::move(state))
    {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ~ClientSocket()
    {
        m_state->removeClient(m_fd);
        ::close(m_fd);
    }
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    // False once the client has gone (or the proxy is stopping). `more`: further bytes follow at
    // once, so these may wait for them.
    bool send(const char *data, qsizetype size, bool more = false)
    {
        // The first bytes after a held-back head leave at once; the bulk after them goes with
        // Nagle's algorithm on, which keeps the segments full.
        const bool first = m_headHeld && !more;
        if (first)
            setNoDelay(true);
        const bool sent = sendAll(data, size, more);
        if (first) {
            setNoDelay(false);
            m_headHeld = false;
        }
        if (more)
            m_headHeld = true;
        return sent;
    }
    bool send(const QByteArray &bytes) { return send(bytes.constData(), bytes.size()); }
    // A response head that a body follows: held back (MSG_MORE) to leave with the first body bytes.
    bool sendHead(const QByteArray &head) { return send(head.constData(), head.size(), true); }

private:
    void setNoDelay(bool on)
    {
        const int value = on ? 1 : 0;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
    }

    bool sendAll(const char *data, qsizetype size, bool more)
    {
        while (size > 0) {
            if (m_state->stopping())
                return false;
            const auto sent = ::send(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    int m_fd;
    bool m_headHeld = false;
    std::shared_ptr<ProxyState> m_state;
};

void answerEmpty(ClientSocket &client, int status, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    headers.append({QByteArray("content-length"), QByteArray("0")});
    client.send(responseHead(status, headers));
}

QList<std::pair<QByteArray, QByteArray>> headersFor(const StreamRequest &request, const RangeAnswer &answer)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"accept-ranges", "bytes"},
                                                     {"content-type", contentTypeFor(request.path)}};
    if (!answer.contentRange.isEmpty())
        headers.append({QByteArray("content-range"), answer.contentRange});
    if (answer.length && *answer.length > 0)
        headers.append({QByteArray("content-length"), QByteArray::number(*answer.length)});
    return headers;
}

void logAnswer(const ProxyState &state, const StreamRequest &request, const RangeAnswer &answer)
{
    state.log("d",
              kTag + QStringLiteral("Answering ") + QString::number(answer.status)
                  + (answer.contentRange.isEmpty()
                         ? QString()
                         : QStringLiteral(" with ") + QString::fromLatin1(answer.contentRange))
                  + QStringLiteral(" for ") + request.where());
}

bool fails(ClientSocket &client, const ProxyState &state, const char *protocol, const QString &message, bool answered,
           int status = 500)
{
    state.log("e",
              kTag + QStringLiteral("Error in ") + QLatin1String(protocol) + QStringLiteral(" stream: ") + message);
    if (!answered)
        answerEmpty(client, status);
    return false;
}

// A file the server does not have (or a folder, which is no file to stream) is 404; any other
// failure of the server 500.
bool failsWith(ClientSocket &client, const ProxyState &state, const char *protocol, const Failure &failure,
               bool answered)
{
    const auto *cause = failure.errorAs<files::FileShareError>();
    const bool missing = cause && cause->kind() == files::FileShareError::Kind::NotFound;
    return fails(client, state, protocol, failure.message(), answered, missing ? 404 : 500);
}

void serveSftp(ClientSocket &client, ProxyState &state, const StreamRequest &request)
{
    files::SftpLogin login;
    login.host = request.host;
    login.port = request.port;
    login.user = request.user;
    login.password = request.credentials.password;
    login.connectTimeout = state.settings().connectTimeout;
    if (request.credentials.hostKey) {
        login.expectedHostKey = files::SshHostKey::fromString(*request.credentials.hostKey);
        // A kept key that cannot be read matches no key: refused as a changed one.
        login.keptKeyUnreadable = !login.expectedHostKey;
    }
    const auto connect = [&]() -> std::unique_ptr<files::SftpConnection> {
        auto opened = files::SftpConnection::open(login);
        if (!opened) {
            fails(client, state, "SFTP", opened.error().message(), false);
            return nullptr;
        }
        return std::move(*opened);
    };

    // What the other requests for the file have read stays while this one signs in and opens it.
    const QString sharedKey = request.user + QLatin1Char('@') + request.where();
    const auto held = state.sharedReads().hold(sharedKey);
    auto connection = state.takeIdleSftp(request.host, request.port, request.user);
    if (connection
        && (login.keptKeyUnreadable || (login.expectedHostKey && !(connection->hostKey() == *login.expectedHostKey))))
        connection.reset(); // signed in before another key was kept: not this server's any more
    const bool kept = connection != nullptr;
    if (!connection && !(connection = connect()))
        return;
    // Opened first and asked for its size through the handle: one round trip fewer before the
    // first byte than a stat of the path.
    std::optional<qint64> size;
    bool isFolder = false;
    const auto openFile = [&]() -> Result<std::unique_ptr<files::SftpFile>> {
        auto opened = connection->openForReading(request.path);
        if (!opened)
            return opened;
        const auto entry = (*opened)->stat();
        if (!entry)
            return std::unexpected(entry.error());
        size = entry->size;
        isFolder = entry->isDirectory();
        return opened;
    };
    auto file = openFile();
    if (!file && kept) {
        // The server may have closed a connection kept idle: once more on a new one.
        if (!(connection = connect()))
            return;
        file = openFile();
    }
    if (!request.credentials.hostKey)
        state.holdHostKey(request.host, request.port, request.user, connection->hostKey().toString());
    if (!file) {
        failsWith(client, state, "SFTP", file.error(), false);
        return;
    }
    // Announced as soon as the last byte is about to leave, since the player asks again at once.
    std::shared_ptr<const void> returning;
    const auto announceReturn = [&] {
        if (!returning)
            returning = state.returningSftp(request.host, request.port, request.user);
    };
    const auto keep = [&] {
        file->reset(); // the file goes before its connection is handed on
        state.keepIdleSftp(request.host, request.port, request.user, std::move(connection));
        returning.reset();
    };
    if (isFolder) {
        fails(client, state, "SFTP", QStringLiteral("Not a file: ") + request.path, false, 404);
        keep();
        return;
    }
    const RangeAnswer answer = answerRange(request.range, size);
    logAnswer(state, request, answer);
    if (answer.status == 416) {
        answerEmpty(client, 416, {{"content-range", answer.contentRange}});
        keep();
        return;
    }
    const QByteArray head = responseHead(answer.status, headersFor(request, answer));
    if (request.head || !client.sendHead(head)) {
        if (request.head)
            client.send(head);
        keep();
        return;
    }
    // What another request for the file has just read goes first, at once, and what one is still
    // taking from the server is waited for; the server is asked only for the rest.
    std::optional<SharedReads::Part> shared;
    qint64 at = answer.start;
    std::optional<qint64> left = answer.length;
    if (size && left) {
        shared.emplace(state.sharedReads().join(sharedKey, *size));
        const auto deadline = std::chrono::steady_clock::now() + state.settings().connectTimeout;
        for (auto pieces = shared->awaitFrom(at, *left, deadline); !pieces.isEmpty() && *left > 0;
             pieces = shared->awaitFrom(at, *left, deadline)) {
            for (const QByteArray &piece : pieces) {
                if (piece.size() == *left)
                    announceReturn();
                if (!client.send(piece.constData(), piece.size())) {
                    keep();
                    return;
                }
                at += piece.size();
                *left -= piece.size();
            }
        }
        if (*left == 0) {
            keep();
            return;
        }
    }
    qint64 readAt = at;
    const std::optional<qint64> end = left ? std::optional<qint64>(at + *left) : std::nullopt;
    const auto share = [&](const char *data, qsizetype bytes) {
        if (shared)
            shared->keep(readAt, data, bytes);
        readAt += bytes;
        if (end && readAt >= *end)
            announceReturn();
        return true;
    };
    // Once the client has gone, the answers still in flight are kept for the next request, which
    // waits for them.
    std::unique_ptr<SharedReads::Expected> expected;
    const auto read = (*file)->readRange(
        at, left, [&](const char *data, qsizetype bytes) { return share(data, bytes) && client.send(data, bytes); },
        state.settings().sftpReadSize, state.settings().sftpReadDepth, share,
        [&](qint64 from, qint64 to) {
            announceReturn();
            if (shared)
                expected = shared->expect(from, to);
        },
        state.settings().sftpFirstReadDepth);
    expected.reset();
    if (!read) {
        fails(client, state, "SFTP", read.error().message(), true);
        return;
    }
    keep();
}

void serveFtp(ClientSocket &client, ProxyState &state, const StreamRequest &request)
{
    files::FtpLogin login;
    login.host = request.host;
    login.port = request.port;
    login.user = request.user;
    login.password = request.credentials.password;
    login.timeout = state.settings().connectTimeout;
    files::FtpClient ftp(login);

    // The size comes with the transfer itself (one round of commands fewer before the first
    // byte), except for a suffix range, whose start needs the size first.
    const auto knownStart = rangeStartWithoutSize(request.range);
    std::optional<qint64> sizeFirst;
    if (!knownStart) {
        const auto size = ftp.fileSize(request.path);
        if (!size) {
            failsWith(client, state, "FTP", size.error(), false);
            return;
        }
        sizeFirst = *size ? **size : 0;
    }
    const qint64 start = knownStart.value_or(answerRange(request.range, sizeFirst).start);

    bool answered = false;
    bool fromTheStart = false; // the server gave no size: the whole file, from byte 0
    std::optional<qint64> remaining;
    const auto begin = [&](std::optional<qint64> size) {
        const RangeAnswer answer = answerRange(request.range, size);
        logAnswer(state, request, answer);
        answered = true;
        if (answer.status == 416) {
            answerEmpty(client, 416, {{QByteArray("content-range"), answer.contentRange}});
            return false;
        }
        const QByteArray head = responseHead(answer.status, headersFor(request, answer));
        if (request.head) {
            client.send(head);
            return false;
        }
        if (!client.sendHead(head))
            return false;
        fromTheStart = answer.start != start;
        remaining = answer.length;
        return !fromTheStart;
    };
    // Sends what was asked for and no more: the transfer runs to the end of the file.
    const auto sink = [&](const char *data, qsizetype bytes) {
        if (remaining) {
            bytes = static_cast<qsizetype>(std::min<qint64>(bytes, *remaining));
            *remaining -= bytes;
        }
        return client.send(data, bytes) && (!remaining || *remaining > 0);
    };
    auto read = ftp.readFrom(request.path, start, begin, sink);
    if (read && fromTheStart)
        read = ftp.readRange(request.path, 0, std::nullopt, sink);
    if (!read)
        failsWith(client, state, "FTP", read.error(), answered);
}

bool sameText(const QString &a, const QString &b)
{
    // Compares every character, so the time taken says nothing of where a guess went wrong.
    if (a.size() != b.size())
        return false;
    int difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a[i].unicode() ^ b[i].unicode();
    return difference == 0;
}

RefusedRequest refusal(const ProxyState &state, const QByteArray &path, const QString &why)
{
    // Only the path: the query may carry the token.
    state.log("w",
              kTag + QStringLiteral("Refused a request for ") + QString::fromUtf8(path) + QStringLiteral(": ") + why);
    return {403, {}};
}

} // namespace

std::variant<RefusedRequest, StreamRequest> admitStreamRequest(const QByteArray &head, const ProxyState &state)
{
    const auto parsed = parseRequestHead(head);
    if (!parsed)
        return RefusedRequest{400, {}};
    if (parsed->method != "GET" && parsed->method != "HEAD")
        return RefusedRequest{405, {{"allow", "GET, HEAD"}}};
    if (parsed->path != "/stream")
        return RefusedRequest{404, {}};
    const auto query = decodeQuery(parsed->query);
    const auto token = queryValue(query, QString::fromLatin1(security::kStreamTokenParameter));
    if (!token || !sameText(*token, state.token()))
        return refusal(state, parsed->path, QStringLiteral("no valid token"));
    const QByteArray ownHost = "127.0.0.1:" + QByteArray::number(state.port());
    const auto host = parsed->header("host");
    if (!host || host->compare(ownHost, Qt::CaseInsensitive) != 0)
        return refusal(state, parsed->path, QStringLiteral("the Host header is not ") + QString::fromLatin1(ownHost));

    StreamRequest request;
    request.head = parsed->method == "HEAD";
    const auto type = queryValue(query, QStringLiteral("type"));
    const auto server = queryValue(query, QStringLiteral("host"));
    const auto path = queryValue(query, QStringLiteral("path"));
    if (!type || !server || !path)
        return RefusedRequest{400, {}};
    request.type = *type;
    request.scheme = *type == QLatin1String("sftp") ? QStringLiteral("sftp") : QStringLiteral("ftp");
    request.host = *server;
    request.path = *path;
    bool numeric = false;
    const int port = queryValue(query, QStringLiteral("port")).value_or(QString()).toInt(&numeric);
    request.port = numeric ? port : (request.scheme == QLatin1String("sftp") ? 22 : 21);
    request.user = queryValue(query, QStringLiteral("user")).value_or(QString());
    const auto credentials = state.credentials(request.scheme, request.host, request.port, request.user);
    if (!credentials)
        return refusal(state, parsed->path, QStringLiteral("no share registered for it"));
    request.credentials = *credentials;
    request.range = parsed->header("range");
    return request;
}

void answerRefused(int fd, const RefusedRequest &refused)
{
    auto headers = refused.headers;
    headers.append({QByteArray("content-length"), QByteArray("0")});
    const QByteArray answer = responseHead(refused.status, headers);
    // A few dozen bytes on a fresh connection: the socket's buffer takes them without waiting,
    // and a client that does not read them loses nothing.
    (void)::send(fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void serveStreamRequest(int fd, StreamRequest request, std::shared_ptr<ProxyState> state)
{
    ClientSocket client(fd, state);
    state->log("d", kTag + QStringLiteral("Stream request received for ") + request.where());
    if (request.scheme == QLatin1String("sftp"))
        serveSftp(client, *state, request);
    else
        serveFtp(client, *state, request);
}

} // namespace velmo::network
