/*
 * Drives one request over QNetworkReply objects from start() to a single finished state. sendTo()
 * issues the request; the reply's signals then move it through connecting, sending and receiving,
 * each with its own timer, and a followed redirect runs sendTo() again. An error is final at once
 * through fail(), or goes through abortWith(), which parks it in m_pendingError and aborts from
 * the event loop. Buffered bodies gather in m_body, streamed ones wait in the reply for
 * takeAvailable(). finish() ends everything, and notify() wakes the waiting coroutine when its
 * condition holds.
 */
#include "platform/http/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace velmo::http::detail {

namespace {

QString describeNetworkError(QNetworkReply::NetworkError code)
{
    // Our own wording: Qt's texts may quote the whole address, query included.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The network operation timed out");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request was aborted");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The TLS handshake failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The network is not available");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Unsupported protocol");
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("Invalid operation for this protocol");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("The server's answer broke the HTTP protocol");
    default:
        break;
    }
    // Proxy codes share one text, so the number is what tells them apart.
    if (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError)
        return QStringLiteral("Proxy error (%1)").arg(int(code));
    return QStringLiteral("Network error (%1)").arg(int(code));
}

// Used when no HTTP status came. The handshake and cancel codes lie within the range tested below,
// so they must be checked first or they would turn into ConnectionError.
HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError code)
{
    if (code == QNetworkReply::SslHandshakeFailedError)
        return HttpErrorKind::BadCertificate;
    if (code == QNetworkReply::OperationCanceledError)
        return HttpErrorKind::Cancelled;
    if (code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolInvalidOperationError)
        return HttpErrorKind::Unknown;
    // The transport layer (1…99), proxies (101…199) and a broken HTTP exchange.
    if ((code > 0 && code < 200) || code == QNetworkReply::ProtocolFailure)
        return HttpErrorKind::ConnectionError;
    return HttpErrorKind::Unknown;
}

// Tells a broken transfer from a mere HTTP status: Qt reports a 404 as a network error too, with a
// code above 200, and that answer is complete.
bool isTransportLevel(QNetworkReply::NetworkError code)
{
    return (code > 0 && code < 200) || code == QNetworkReply::ProtocolFailure;
}

// How far Qt reads a buffered body ahead of onReadyRead, which takes it all each time.
constexpr qint64 kBufferedReadAhead = 1 << 20;

// An answer that carries no body whatever its Content-Length says.
bool hasNoBody(const QByteArray &method, int status)
{
    // Keeps the size check from failing a HEAD request for a huge file, whose Content-Length
    // announces a body that never comes.
    return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

// "64 MB", "512 KB", "1000 bytes"
QString describeSize(qint64 bytes)
{
    // Larger units are used only for exact multiples: 1536 is not divisible by 1024 and gives
    // "1536 bytes".
    if (bytes > 0 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes > 0 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Makes an address without a port equal to one that spells out the default, 443 for https and 80
// otherwise.
int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

// Not symmetric: going from http to https on the same host is allowed whatever the ports, as in
// 8080 to 8443, while https to http is refused. With equal schemes the ports must match. Decides
// both where default credentials go and which redirects are followed.
bool isSameServer(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    if (fromScheme == toScheme)
        return effectivePort(from) == effectivePort(to);
    return fromScheme == u"http" && toScheme == u"https";
}

// Address and method are copied out of the setup because redirects change them from hop to hop.
Exchange::Exchange(std::shared_ptr<QNetworkAccessManager> manager, ExchangeSetup setup)
    : m_manager(std::move(manager)), m_setup(std::move(setup)), m_url(m_setup.url), m_method(m_setup.method)
{}

Exchange::~Exchange()
{
    stopTimers();
    if (m_reply) {
        // abort() emits finished() at once; without the disconnect, onFinished() would run on an
        // object being destroyed.
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        // Deleted later because the reply may be in the middle of emitting a signal.
        m_reply->deleteLater();
    }
}

void Exchange::start()
{
    if (m_setup.cancelToken) {
        // Ends without creating a reply. No coroutine waits yet; the caller's later until() finds
        // the exchange finished.
        if (m_setup.cancelToken->isCancelled()) {
            const QString reason = m_setup.cancelToken->reason().value_or(QString());
            fail(HttpError(HttpErrorKind::Cancelled,
                           reason.isEmpty() ? QStringLiteral("The request was cancelled")
                                            : QStringLiteral("The request was cancelled: ") + reason,
                           m_url, std::nullopt, {}, reason));
            return;
        }
        // The callback captures this, so the subscription is kept as a member and ends with the
        // exchange at the latest. Cancelling may happen inside a signal of the reply, hence
        // failAndAbort() and not fail().
        m_cancelSubscription = m_setup.cancelToken->subscribe([this](const QString &reason) {
            failAndAbort(HttpErrorKind::Cancelled,
                         reason.isEmpty() ? QStringLiteral("The request was cancelled")
                                          : QStringLiteral("The request was cancelled: ") + reason,
                         reason);
        });
    }
    sendTo(m_url);
}

void Exchange::sendTo(const QUrl &url)
{
    // State of one hop is reset here. The redirect counter is left alone, so its limit covers the
    // whole chain.
    m_url = url;
    m_connected = false;
    m_sent = false;
    m_head.reset();
    m_redirectTo.reset();
    m_body.clear();

    QNetworkRequest request(url);
    for (const auto &[name, value] : m_setup.headers.fields())
        request.setRawHeader(name, value);
    // Redirects are ours to check; nothing is cached and no cookies are kept between requests.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Keeps Qt from adding credentials it cached during earlier requests.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    // HEAD goes through head(): as a custom verb, Qt would wait for the body its length announces.
    QNetworkReply *reply = m_method == "HEAD" ? m_manager->head(request)
        : m_setup.body                        ? m_manager->sendCustomRequest(request, m_method, *m_setup.body)
                                              : m_manager->sendCustomRequest(request, m_method);
    m_reply = reply;
    // Without a read buffer limit Qt's network thread reads as fast as the server sends and
    // queues it all for this thread: a body is then held whole before any limit can be checked.
    reply->setReadBufferSize(m_setup.streaming ? m_setup.streamBufferSize : kBufferedReadAhead);

    connect(reply, &QNetworkReply::requestSent, this, &Exchange::onRequestSent);
    connect(reply, &QNetworkReply::uploadProgress, this, &Exchange::onUploadProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Exchange::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &Exchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &Exchange::onFinished);

    // Each redirect hop gets the full connect time-out again.
    restartTimer(m_connectTimer, m_setup.connectTimeout, HttpErrorKind::ConnectTimeout);
}

// Ends the connecting phase. With a body, the send timer is started only if onUploadProgress() has
// neither started it nor seen the upload complete.
void Exchange::onRequestSent()
{
    m_connected = true;
    m_connectTimer.reset();
    // Qt reports the request sent once its head is written; a body may still be on its way,
    // and uploadProgress tells when it is all out.
    if (!m_setup.body || m_setup.body->isEmpty())
        onWholeRequestSent();
    else if (!m_sent && !m_sendTimer)
        restartTimer(m_sendTimer, m_setup.sendTimeout, HttpErrorKind::SendTimeout);
}

// Bytes going out also prove that the connection stands. Each step restarts the send timer, so a
// one-minute upload passes a ten-second time-out as long as no pause between steps lasts that
// long.
void Exchange::onUploadProgress(qint64 sent, qint64 total)
{
    if (sent <= 0 || m_sent)
        return;
    m_connected = true;
    m_connectTimer.reset();
    if (total > 0 && sent >= total)
        onWholeRequestSent();
    else
        restartTimer(m_sendTimer, m_setup.sendTimeout, HttpErrorKind::SendTimeout);
}

void Exchange::onWholeRequestSent()
{
    // Both the sent signal and the upload progress can lead here; only the first call counts.
    if (m_sent)
        return;
    // Must be set before updateReceiveWatch(), which starts no timer while the request is still
    // unsent.
    m_sent = true;
    m_sendTimer.reset();
    updateReceiveWatch(true);
}

void Exchange::onMetaData()
{
    if (!m_reply || m_pendingError)
        return;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return;
    // A server may answer before the upload is complete. The earlier phases are closed here, or
    // their timers could fail a request that is already being answered.
    m_connected = true;
    m_sent = true;
    m_connectTimer.reset();
    m_sendTimer.reset();

    const int status = statusAttribute.toInt();
    if (auto target = followableRedirect(status)) {
        // m_head stays empty, because the head of a redirect that will be followed is not the
        // answer the caller waits for.
        m_redirectTo = target;
        updateReceiveWatch(true);
        return;
    }
    m_head = readHead();
    // A refused stream stops at its head. A refused buffered answer is read on, so that the error
    // can carry its body.
    if (m_setup.streaming && !accepts(status)) {
        failAndAbort(HttpErrorKind::BadResponse, QStringLiteral("The server answered with status %1").arg(status));
        return;
    }
    if (!m_setup.streaming && !hasNoBody(m_method, status)) {
        // A body announced as too long is not read at all.
        const auto length = m_head->headers.contentLength();
        if (length && exceedsBodyLimit(*length)) {
            failTooLarge();
            return;
        }
        // Room is reserved only under a limit, against which the length has just been checked;
        // without one, a header alone could demand any amount of memory.
        if (length && m_setup.maxBodyBytes > 0)
            m_body.reserve(*length);
    }
    updateReceiveWatch(true);
    notify();
}

void Exchange::onReadyRead()
{
    if (!m_reply || m_pendingError)
        return;
    if (m_redirectTo) {
        // Left unread, it could fill the limited read buffer and keep finished() from coming.
        m_reply->readAll(); // the body of a redirect is not wanted
    } else if (!m_setup.streaming) {
        // Read nothing past the limit, whether or not the length was announced.
        if (exceedsBodyLimit(m_reply->bytesAvailable())) {
            failTooLarge();
            return;
        }
        appendToBody(m_reply->readAll());
    }
    // Reached for streams as well, though their bytes stay in the reply: when its buffer is full
    // Qt stops reading, which slows the server to the consumer's pace.
    updateReceiveWatch(true);
    notify();
}

// Decides how a hop ends, in this order: an error already parked, a redirect, no status at all, a
// broken transfer, a refused status, success.
void Exchange::onFinished()
{
    if (!m_reply || m_finished)
        return;
    stopTimers();
    QNetworkReply *reply = m_reply;

    // After our own abort() the reply only reports a cancelled operation; the parked error holds
    // the real reason.
    if (m_pendingError) {
        fail(*m_pendingError);
        return;
    }

    const auto code = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    // A redirect whose transfer broke is not followed; it falls through and ends as
    // ConnectionError.
    if (m_redirectTo && !isTransportLevel(code)) {
        // With a limit of 5, five hops are followed and the next redirect fails.
        if (m_redirects >= m_setup.maxRedirects) {
            m_head = readHead();
            fail(HttpError(HttpErrorKind::BadResponse, QStringLiteral("Too many redirects"), m_url, *m_head));
            return;
        }
        ++m_redirects;
        const int status = statusAttribute.toInt();
        // A 303 asks for the result to be fetched with GET, so the body and its type are dropped;
        // HEAD stays HEAD. A 307 or 308 repeats method and body unchanged.
        if (status == 303 && m_method != "HEAD") {
            m_method = "GET";
            m_setup.body.reset();
            m_setup.headers.remove("Content-Type");
        }
        // A copy is needed: sendTo() takes a reference and clears m_redirectTo before it is done
        // with the address.
        const QUrl target = *m_redirectTo;
        // The old reply is cut off before the next one starts, so none of its late signals can be
        // taken for the new hop's. The exchange is not finished here, and the waiting coroutine
        // sleeps on.
        reply->disconnect(this);
        reply->deleteLater();
        m_reply = nullptr;
        sendTo(target);
        return;
    }

    // No head ever came, so the network code is all there is to classify the failure by.
    if (!statusAttribute.isValid()) {
        if (code == QNetworkReply::NoError) {
            fail(HttpError(HttpErrorKind::Unknown, QStringLiteral("The answer carried no HTTP status"), m_url));
            return;
        }
        fail(HttpError(kindOfNetworkError(code), describeNetworkError(code), m_url));
        return;
    }

    // Needed where onMetaData() stored no head, as for a redirect whose transfer broke.
    if (!m_head)
        m_head = readHead();
    if (!m_setup.streaming) {
        // The last bytes may still be unread when finished() comes, and the limit holds for them
        // too.
        if (exceedsBodyLimit(reply->bytesAvailable())) {
            failTooLarge();
            return;
        }
        appendToBody(reply->readAll());
    }

    // Checked before the status: a 200 with half its body must not pass as success.
    if (isTransportLevel(code)) {
        fail(HttpError(HttpErrorKind::ConnectionError, describeNetworkError(code), m_url, *m_head));
        return;
    }
    // Only the request's own rule counts from here on; Qt's error code for a status such as 404 is
    // ignored, so a request that accepts 404 succeeds.
    if (!accepts(m_head->status)) {
        HttpError::Answer answer = *m_head;
        if (!m_setup.streaming)
            answer.body = m_body;
        fail(HttpError(HttpErrorKind::BadResponse,
                       QStringLiteral("The server answered with status %1").arg(m_head->status), m_url,
                       std::move(answer)));
        return;
    }
    finish();
}

// Hands over all that is buffered as one piece, which also makes room for Qt to read on. A parked
// error hides unread data, but data left after a broken connection is still given, since that
// error is not parked and the reply is kept until the destructor.
std::optional<QByteArray> Exchange::takeAvailable()
{
    if (!m_reply || m_pendingError || m_reply->bytesAvailable() <= 0)
        return std::nullopt;
    QByteArray chunk = m_reply->read(qMax<qint64>(m_reply->bytesAvailable(), 1));
    // An empty piece is never returned, so next() can take a value as real data.
    if (chunk.isEmpty())
        return std::nullopt;
    return chunk;
}

// Uses the same conditions as takeAvailable(); if they differed, next() could be woken again and
// again without getting a piece.
bool Exchange::hasAvailable() const
{
    return m_reply && !m_pendingError && m_reply->bytesAvailable() > 0;
}

void Exchange::setConsumerWaiting(bool waiting)
{
    m_consumerWaiting = waiting;
    // Passing false starts a watch if none is running but does not prolong one that is.
    updateReceiveWatch(false);
}

void Exchange::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    // There is room for one waiter, so calls to until() on the same exchange must not overlap.
    exchange->m_waiter = handle;
    exchange->m_waiterReady = ready;
}

void Exchange::notify()
{
    // Called on every event; the waiter sleeps on until its own condition is true.
    if (!m_waiter || !m_waiterReady || !m_waiterReady())
        return;
    // Emptied before the resumption is queued: another notify() then cannot resume the same
    // coroutine twice, and the coroutine may wait again as soon as it runs.
    auto handle = std::exchange(m_waiter, {});
    m_waiterReady = {};
    // Resume from the event loop: the reply may be in the middle of emitting a signal.
    QMetaObject::invokeMethod(
        this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// The first error wins, and the interceptors see it before finish() lets the waiting coroutine
// throw it. Calls for an exchange that has ended are ignored.
void Exchange::fail(HttpError error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    for (const auto &interceptor : m_setup.errorInterceptors) {
        try {
            interceptor(*m_error);
        } catch (...) {
            // An observer's fault must not change how the request ends.
        }
    }
    finish();
}

void Exchange::failAndAbort(HttpErrorKind kind, const QString &message, std::optional<QString> cancelReason)
{
    if (m_finished || m_pendingError)
        return;
    // A head that has come goes along, so status() works even for a time-out in the middle of the
    // body.
    std::optional<HttpError::Answer> answer = m_head;
    abortWith(HttpError(kind, message, m_url, std::move(answer), {}, std::move(cancelReason)));
}

void Exchange::abortWith(HttpError error)
{
    if (m_finished || m_pendingError)
        return;
    // Takes effect at once, although the abort waits for the event loop: from here on the handlers
    // drop new data and takeAvailable() gives none.
    m_pendingError = std::move(error);
    stopTimers();
    // Abort from the event loop: we may be inside one of the reply's own signals, and Qt does not
    // expect a reply to be aborted there. Its events after now are ignored.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The reply may have finished by itself in the meantime; onFinished() has then used
            // the parked error already.
            if (m_finished)
                return;
            if (m_reply && m_reply->isRunning())
                m_reply->abort(); // finished() follows and ends the exchange with the pending error
            // Covers a reply that was no longer running, as when the limit is passed in
            // onFinished(): no further finished() will come, so the exchange is ended here.
            if (!m_finished)
                fail(*m_pendingError);
        },
        Qt::QueuedConnection);
}

// A body of exactly the limit is allowed: with a limit of 100, 90 held and 10 incoming pass, 11 do
// not. A limit of 0 means none.
bool Exchange::exceedsBodyLimit(qint64 incoming) const
{
    return m_setup.maxBodyBytes > 0 && m_body.size() + incoming > m_setup.maxBodyBytes;
}

void Exchange::appendToBody(const QByteArray &piece)
{
    // Callers have checked exceedsBodyLimit() first, so needed is within the limit. With a limit
    // of 100, a full room of 60 and a piece of 10, needed is 70 and doubling would give 120, so
    // 100 is reserved.
    const qint64 needed = m_body.size() + piece.size();
    // QByteArray doubles its room, copying what it holds: near the limit that briefly takes
    // twice the limit. Grown here, the room never passes the limit.
    if (m_setup.maxBodyBytes > 0 && needed > m_body.capacity())
        m_body.reserve(qMin(m_setup.maxBodyBytes, qMax(needed, 2 * qint64(m_body.capacity()))));
    m_body += piece;
}

void Exchange::failTooLarge()
{
    if (!m_head)
        m_head = readHead();
    const int status = m_head->status;
    HttpError::Answer answer = *m_head;
    if (!accepts(status)) {
        // The status tells what went wrong; of the body, what came within the limit is kept.
        answer.body = std::exchange(m_body, {});
        abortWith(HttpError(HttpErrorKind::BadResponse,
                            QStringLiteral("The server answered with status %1").arg(status), m_url,
                            std::move(answer)));
        return;
    }
    // Frees the gathered bytes now and not only when the exchange goes; the error carries just the
    // head.
    m_body = QByteArray();
    abortWith(HttpError(
        HttpErrorKind::ResponseTooLarge,
        QStringLiteral("The server's answer is larger than the %1 limit").arg(describeSize(m_setup.maxBodyBytes)),
        m_url, std::move(answer)));
}

void Exchange::finish()
{
    // Set first, so that no timer can be started again and the waiter's condition already holds
    // when notify() tests it.
    m_finished = true;
    stopTimers();
    // From here a cancel() of the handle no longer reaches this exchange.
    m_cancelSubscription.reset();
    notify();
}

void Exchange::stopTimers()
{
    m_connectTimer.reset();
    m_sendTimer.reset();
    m_receiveTimer.reset();
}

void Exchange::restartTimer(std::unique_ptr<TimerHandle> &timer, std::optional<std::chrono::milliseconds> timeout,
                            HttpErrorKind kind)
{
    // The running timer is dropped even when no new one follows, so a missing time-out leaves the
    // slot empty.
    timer.reset();
    if (!timeout || m_finished)
        return;
    const auto ms = timeout->count();
    timer = m_setup.clock->startTimer(*timeout, [this, kind, ms] {
        QString message;
        switch (kind) {
        case HttpErrorKind::ConnectTimeout:
            message = QStringLiteral("Connecting timed out after %1 ms").arg(ms);
            break;
        case HttpErrorKind::SendTimeout:
            message = QStringLiteral("Sending the request timed out after %1 ms").arg(ms);
            break;
        default:
            message = QStringLiteral("Receiving the answer timed out after %1 ms").arg(ms);
            break;
        }
        failAndAbort(kind, message);
    });
}

// Decides whether the server's silence counts at this moment. Activity restarts the full time;
// without it a running timer keeps the time it has left.
void Exchange::updateReceiveWatch(bool activity)
{
    if (!m_setup.receiveTimeout || m_finished || !m_sent) {
        m_receiveTimer.reset();
        return;
    }
    // Bytes waiting in the reply show that the consumer is the one behind, not the server.
    const bool bodyUnread = m_setup.streaming && m_head && m_reply && m_reply->bytesAvailable() > 0;
    // A streamed body whose consumer is busy is not the server's silence.
    const bool waitingForServer = !m_setup.streaming || !m_head || (m_consumerWaiting && !bodyUnread);
    if (!waitingForServer) {
        m_receiveTimer.reset();
        return;
    }
    if (activity || !m_receiveTimer)
        restartTimer(m_receiveTimer, m_setup.receiveTimeout, HttpErrorKind::ReceiveTimeout);
}

// A rule given by the request replaces the default range entirely. By default a 206 is accepted
// and a 304 is not.
bool Exchange::accepts(int status) const
{
    if (m_setup.acceptStatus)
        return m_setup.acceptStatus(status);
    return status >= 200 && status <= 299;
}

// None means the status is handled like that of any other answer, so a redirect that is not
// followed ends as BadResponse unless the request accepts it.
std::optional<QUrl> Exchange::followableRedirect(int status) const
{
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const bool safeMethod = m_method == "GET" || m_method == "HEAD";
    // A POST answered with 301 or 302 is not followed. A 303 is, because onFinished() turns it
    // into a GET.
    if (!safeMethod && status != 307 && status != 308 && status != 303)
        return std::nullopt;
    const QByteArray location = m_reply->rawHeader("Location");
    if (location.isEmpty())
        return std::nullopt;
    // Location may be relative and is resolved against the current hop: "c" seen from "/a/b" leads
    // to "/a/c".
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
    // sendTo() repeats the request's headers, credentials included, so the target must be the same
    // server. The check is against the current hop: once on https, the chain cannot return to
    // http.
    if (!target.isValid() || !isSameServer(m_url, target))
        return std::nullopt;
    return target;
}

// Needs a live reply and leaves the body empty; callers that want it in the error add it
// themselves.
HttpError::Answer Exchange::readHead() const
{
    HttpError::Answer answer;
    answer.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        answer.headers.set(name, value);
    return answer;
}

} // namespace velmo::http::detail
