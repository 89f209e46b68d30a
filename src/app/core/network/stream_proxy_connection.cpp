/*
 * Turns the raw head of one HTTP request into either a refusal or a resolved StreamRequest, and
 * then answers it. admitStreamRequest makes that choice without touching a socket; answerRefused
 * writes a refusal in one non-blocking send, while serveStreamRequest blocks its thread for as
 * long as the stream lasts. FTP files are streamed here with two callbacks: the first sends the
 * response head as soon as the size is known, the second passes the bytes on. SFTP requests go to
 * serveSftp with the same client socket and state.
 */
#include "app/core/network/stream_proxy_connection.h"

#include "app/core/network/stream_proxy_client.h"
#include "app/core/network/stream_proxy_http.h"
#include "app/core/network/stream_proxy_sftp.h"
#include "platform/files/ftp_client.h"
#include "platform/security/redactor.h"

#include <sys/socket.h>
#include <unistd.h>

namespace velmo::network {

namespace {

const QString kTag = QStringLiteral("[StreamProxy] ");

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
        // A server that gives no size counts as 0 here, which answerRange treats like an unknown
        // size: the start is then 0.
        sizeFirst = *size ? **size : 0;
    }
    // For "bytes=-500" of a 2000-byte file the transfer starts at 1500.
    const qint64 start = knownStart.value_or(answerRange(request.range, sizeFirst).start);

    bool answered = false;
    bool fromTheStart = false; // the server gave no size: the whole file, from byte 0
    std::optional<qint64> remaining;
    // Called with the size once the transfer is about to deliver; returning false gives the
    // transfer up before any byte reaches the client. That happens for a 416, for a HEAD request,
    // when the client has gone and when the transfer starts at the wrong byte.
    const auto begin = [&](std::optional<qint64> size) {
        const RangeAnswer answer = answerRange(request.range, size);
        logAnswer(state, request, answer);
        answered = true;
        if (answer.status == 416) {
            answerEmpty(client, 416, {{QByteArray("content-range"), answer.contentRange}});
            return false;
        }
        const QByteArray head = responseHead(answer.status, headersFor(request, answer));
        // Sent plainly, not with sendHead: no body follows that would push a held head out.
        if (request.head) {
            client.send(head);
            return false;
        }
        if (!client.sendHead(head))
            return false;
        // For "bytes=1000-" the transfer was opened at byte 1000, but without a size the answer is
        // a 200 from byte 0. These bytes would then be the wrong ones, so the transfer ends here
        // and the file is read again from its start, under the head already sent.
        fromTheStart = answer.start != start;
        remaining = answer.length;
        return !fromTheStart;
    };
    // Sends what was asked for and no more: the transfer runs to the end of the file.
    const auto sink = [&](const char *data, qsizetype bytes) {
        // For "bytes=0-99" a first block of 4096 bytes is cut to 100; nothing remains, so the
        // false returned below stops the transfer.
        if (remaining) {
            bytes = static_cast<qsizetype>(std::min<qint64>(bytes, *remaining));
            *remaining -= bytes;
        }
        return client.send(data, bytes) && (!remaining || *remaining > 0);
    };
    auto read = ftp.readFrom(request.path, start, begin, sink);
    if (read && fromTheStart)
        read = ftp.readRange(request.path, 0, std::nullopt, sink);
    // Once a head has been sent no other status can follow it, so `answered` decides whether the
    // failure is also told to the client.
    if (!read)
        failsWith(client, state, "FTP", read.error(), answered);
}

bool sameText(const QString &a, const QString &b)
{
    // Compares every character, so the time taken says nothing of where a guess went wrong.
    if (a.size() != b.size())
        return false;
    // Differences are or-ed together: a bit set by one unequal character cannot be cleared by
    // later equal ones.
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
    // Checked before the rest of the query, so a request without the token gets the same 403
    // whatever else it asks for.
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
    // A missing or non-numeric port becomes the scheme's default. The port is part of the key
    // under which the credentials are looked up next, so it must be settled first.
    request.port = numeric ? port : (request.scheme == QLatin1String("sftp") ? 22 : 21);
    request.user = queryValue(query, QStringLiteral("user")).value_or(QString());
    // The password comes from the registered share, never from the query; a server that was not
    // registered cannot be reached through the proxy.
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
    // Tells the client that no body follows.
    headers.append({QByteArray("content-length"), QByteArray("0")});
    const QByteArray answer = responseHead(refused.status, headers);
    // A few dozen bytes on a fresh connection: the socket's buffer takes them without waiting,
    // and a client that does not read them loses nothing.
    (void)::send(fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void serveStreamRequest(int fd, StreamRequest request, std::shared_ptr<ProxyState> state)
{
    // Built before anything else, so the descriptor is closed on whichever way this function is
    // left.
    ClientSocket client(fd, state);
    state->log("d", kTag + QStringLiteral("Stream request received for ") + request.where());
    if (request.scheme == QLatin1String("sftp"))
        serveSftp(client, *state, request);
    else
        serveFtp(client, *state, request);
}

} // namespace velmo::network
