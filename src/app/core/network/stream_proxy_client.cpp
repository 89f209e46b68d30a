/*
 * Sends the proxy's HTTP answers over a client's socket and words the matching headers, log lines
 * and error replies. Sending blocks and reports failure by returning false, when the peer is gone
 * or the proxy is stopping. The failure helpers log first and then answer with an empty body only
 * if no answer has gone out yet.
 */
#include "app/core/network/stream_proxy_client.h"

#include "platform/files/file_share_error.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::network {

namespace {

const QString kTag = QStringLiteral("[StreamProxy] ");

} // namespace

ClientSocket::ClientSocket(int fd, std::shared_ptr<ProxyState> state) : m_fd(fd), m_state(std::move(state))
{
    // sendAll() relies on a blocking socket: on a non-blocking one a full send buffer would return
    // EAGAIN, which it treats as a failure.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
}

ClientSocket::~ClientSocket()
{
    // Removed before the close, because the system may give the same descriptor number to a new
    // connection as soon as it is closed.
    m_state->removeClient(m_fd);
    ::close(m_fd);
}

bool ClientSocket::send(const char *data, qsizetype size, bool more)
{
    // The first bytes after a held-back head leave at once; the bulk after them goes with
    // Nagle's algorithm on, which keeps the segments full.
    const bool first = m_headHeld && !more;
    // A head sent with more set is held back by MSG_MORE. The next call without it turns Nagle off
    // for that one send, then on again.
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

void ClientSocket::setNoDelay(bool on)
{
    const int value = on ? 1 : 0;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

bool ClientSocket::sendAll(const char *data, qsizetype size, bool more)
{
    while (size > 0) {
        if (m_state->stopping())
            return false;
        // One call may take only part of the data: of 1000 bytes it may accept 600, and the loop
        // goes on with the other 400. MSG_NOSIGNAL turns a closed connection into an error return
        // instead of a SIGPIPE that would end the process.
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

void answerEmpty(ClientSocket &client, int status, HeaderList headers)
{
    headers.append({QByteArray("content-length"), QByteArray("0")});
    client.send(responseHead(status, headers));
}

HeaderList headersFor(const StreamRequest &request, const RangeAnswer &answer)
{
    HeaderList headers{{"accept-ranges", "bytes"}, {"content-type", contentTypeFor(request.path)}};
    if (!answer.contentRange.isEmpty())
        headers.append({QByteArray("content-range"), answer.contentRange});
    // A zero length is left out, so these headers can be passed to answerEmpty(), which adds its
    // own, without naming the field twice.
    if (answer.length && *answer.length > 0)
        headers.append({QByteArray("content-length"), QByteArray::number(*answer.length)});
    return headers;
}

void logAnswer(const ProxyState &state, const StreamRequest &request, const RangeAnswer &answer, const QString &from)
{
    state.log("d",
              kTag + QStringLiteral("Answering ") + QString::number(answer.status)
                  + (answer.contentRange.isEmpty()
                         ? QString()
                         : QStringLiteral(" with ") + QString::fromLatin1(answer.contentRange))
                  + QStringLiteral(" for ") + request.where()
                  + (from.isEmpty() ? QString() : QStringLiteral(" from ") + from));
}

bool fails(ClientSocket &client, const ProxyState &state, const char *protocol, const QString &message, bool answered,
           int status)
{
    state.log("e",
              kTag + QStringLiteral("Error in ") + QLatin1String(protocol) + QStringLiteral(" stream: ") + message);
    // Once a head has been sent, a second one would land in the middle of the body, so status is
    // ignored then. The result is false in either case, so a caller can return it directly.
    if (!answered)
        answerEmpty(client, status);
    return false;
}

bool isMissing(const Failure &failure)
{
    // A failure with any other cause is not counted as missing, so failsWith() answers it with 500
    // instead of 404.
    const auto *cause = failure.errorAs<files::FileShareError>();
    return cause && cause->kind() == files::FileShareError::Kind::NotFound;
}

bool failsWith(ClientSocket &client, const ProxyState &state, const char *protocol, const Failure &failure,
               bool answered)
{
    return fails(client, state, protocol, failure.message(), answered, isMissing(failure) ? 404 : 500);
}

} // namespace velmo::network
