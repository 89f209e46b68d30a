/*
 * Runs a small HTTP server on the loopback interface so that tests can exercise real network code.
 * Bytes from a socket gather in its connection's buffer until a whole request is there; the
 * request is logged, matched to a route and answered as the FakeResponse says, which includes
 * delays, stalls, pauses and broken connections. One request per connection is answered at a time:
 * a busy flag holds back the next until finishAnswer() clears it. Sockets, timers and handlers
 * work through the event loop, so it must run for answers to arrive. Two helpers at the end
 * provide ports for connection failures.
 */
#include "support/fake_media_server.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace velmo::test {

namespace {

// A status not listed gets the placeholder phrase, so a test can use any code; clients go by the
// number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 418:
        return "I'm a teapot";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// HTTP gives these answers no body. Bytes sent after their head would be read as the start of the
// next answer on the connection.
bool statusHasNoBody(int status)
{
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

QString formDecode(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    // Plus signs are turned into spaces before percent decoding, so an encoded plus survives:
    // "a+b%2Bc" becomes "a b+c".
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Applies while the blank line that ends the head has not arrived; beyond it the connection is
// aborted.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// A generated body is written in pieces of this size while less than kPumpBacklog waits unsent.
constexpr qint64 kPumpPiece = 64 * 1024;
// Bounds memory for large bodies: a piece is added only below 256 KiB, so the unsent data stays
// under about 320 KiB however large the body is.
constexpr qint64 kPumpBacklog = 256 * 1024;

// The size line is hexadecimal, so 26 bytes are announced as "1a". Empty data would give a zero
// chunk, which ends the body, so callers must not pass it.
QByteArray chunkFrame(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

// ---- RecordedRequest --------------------------------------------------------------------------

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    // Names compare without regard to case, and the first of several equal headers wins.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> RecordedRequest::queryValue(const QString &key) const
{
    // The stored value is itself optional, so a key sent without "=" returns nullopt just like a
    // key that is absent. A key sent as "k=" returns an empty string.
    for (const auto &[k, v] : queryItems) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

nlohmann::ordered_json RecordedRequest::jsonBody() const
{
    // Exceptions are turned off, so a malformed or empty body gives a discarded value that the
    // caller can test with is_discarded().
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

// Rebuilds the target as it was sent, still percent-encoded. The hasQuery flag keeps a bare
// question mark, which an empty query string alone could not show.
QString RecordedRequest::target() const
{
    return hasQuery ? path + u'?' + query : path;
}

// ---- FakeResponse -----------------------------------------------------------------------------

FakeResponse FakeResponse::json(const nlohmann::ordered_json &body, int status)
{
    const std::string text = body.dump();
    return jsonText(QByteArray(text.data(), qsizetype(text.size())), status);
}

FakeResponse FakeResponse::jsonText(const QByteArray &text, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = text;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    return response;
}

// The file is read now, not per request, so a missing fixture ends the test program when the
// response is made.
FakeResponse FakeResponse::fixture(const QString &name, int status)
{
    return jsonText(FakeMediaServer::fixtureBytes(name), status);
}

FakeResponse FakeResponse::text(const QByteArray &body, const QByteArray &contentType, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", contentType));
    return response;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse response;
    response.status = status;
    return response;
}

FakeResponse FakeResponse::stall()
{
    FakeResponse response;
    response.behaviour = Behaviour::Stall;
    return response;
}

FakeResponse FakeResponse::drop()
{
    FakeResponse response;
    response.behaviour = Behaviour::Drop;
    return response;
}

// Stores just a size and a fill byte. The body is produced while it is sent, so a test can serve a
// very large one without holding it in memory.
FakeResponse FakeResponse::generated(qint64 size, char fill, int status)
{
    FakeResponse response = jsonText(QByteArray(), status);
    response.generatedSize = size;
    response.generatedFill = fill;
    return response;
}

FakeResponse &FakeResponse::withoutContentLength()
{
    chunked = true;
    return *this;
}

FakeResponse &FakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(std::pair<QByteArray, QByteArray>(name, value));
    return *this;
}

FakeResponse &FakeResponse::trickled(std::chrono::milliseconds every)
{
    // The body then goes out one byte per interval; answer() ignores this for a chunked or
    // bodiless answer.
    trickleEvery = every;
    return *this;
}

FakeResponse &FakeResponse::withDelay(std::chrono::milliseconds by)
{
    delay = by;
    return *this;
}

// ---- FakeMediaServer --------------------------------------------------------------------------

struct FakeMediaServer::Connection {
    // Numbered from 1 in order of acceptance and copied into each request, so a test can see
    // whether a client reused its connection.
    int id = 0;
    QByteArray buffer;
    bool busy = false; // a request is being answered (or stalls); later bytes wait
    // The generated body still to be written, while one is on its way.
    qint64 pendingBytes = 0;
    char fill = ' ';
    bool chunked = false;
    // Kept so that exactly this signal connection can be cut once the body is written.
    QMetaObject::Connection drained;
    // An answer held back by pauseAfterBodyBytes, and the rest of its body.
    bool paused = false;
    QByteArray pausedBody;
};

FakeMediaServer::FakeMediaServer(QObject *parent) : QObject(parent)
{
    // Requests that match no route get an empty 404 until setFallback() replaces this.
    m_fallback = [](const RecordedRequest &) { return FakeResponse::empty(404); };
    connect(&m_server, &QTcpServer::newConnection, this, &FakeMediaServer::onNewConnection);
    // Port 0 lets the system pick a free one, so servers of parallel tests do not collide; port()
    // tells which it was.
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeMediaServer::~FakeMediaServer()
{
    // The sockets are detached while the members still exist, as their disconnected handlers use
    // the connection table.
    closeAllConnections();
}

bool FakeMediaServer::isListening() const
{
    return m_server.isListening();
}

quint16 FakeMediaServer::port() const
{
    return m_server.serverPort();
}

QString FakeMediaServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeMediaServer::route(const QByteArray &method, const QString &path, FakeResponse response)
{
    route(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeMediaServer::route(const QByteArray &method, const QString &path, FakeHandler handler)
{
    // A second route for the same method and path replaces the first, so a test can change an
    // answer midway.
    for (auto &existing : m_routes) {
        if (existing.method == method && existing.path == path) {
            existing.handler = std::move(handler);
            return;
        }
    }
    m_routes.push_back({method, path, std::move(handler)});
}

void FakeMediaServer::routeFixture(const QByteArray &method, const QString &path, const QString &fixtureName,
                                   int status)
{
    route(method, path, FakeResponse::fixture(fixtureName, status));
}

void FakeMediaServer::setFallback(FakeHandler handler)
{
    m_fallback = std::move(handler);
}

void FakeMediaServer::clearRoutes()
{
    m_routes.clear();
}

namespace {

// The answer of a file server to a GET or HEAD of `content`: the single range the request asks
// for ("bytes=a-b", "bytes=a-", "bytes=-n") as 206, 416 for a range past the end, else 200.
FakeResponse byteRangeAnswer(const RecordedRequest &request, const QByteArray &content, const QByteArray &contentType,
                             bool honourRange)
{
    FakeResponse response;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", contentType));
    if (honourRange)
        response.headers.append(std::pair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));
    const qsizetype size = content.size();
    const auto range = request.header("Range");
    // Anything but a byte range, or a server told not to honour ranges, gets the whole content
    // with the default status.
    if (!honourRange || !range || !range->startsWith("bytes=")) {
        response.body = content;
        return response;
    }
    const QByteArray byteRange = range->mid(6).trimmed();
    const qsizetype dash = byteRange.indexOf('-');
    if (dash < 0 || byteRange.contains(',')) {
        response.body = content; // not a single range: the whole body
        return response;
    }
    bool okStart = true;
    bool okEnd = true;
    qsizetype start = 0;
    // The end is inclusive, as in the Range header.
    qsizetype end = size - 1;
    const QByteArray first = byteRange.left(dash);
    const QByteArray last = byteRange.mid(dash + 1);
    if (first.isEmpty()) {
        // A suffix counts from the end: for 100 bytes, "bytes=-20" gives 80 to 99. A suffix longer
        // than the content starts at 0.
        const qsizetype suffix = last.toLongLong(&okEnd);
        start = qMax<qsizetype>(0, size - suffix);
    } else {
        start = first.toLongLong(&okStart);
        // An end past the content is cut to the last byte, so "bytes=90-200" of 100 bytes gives 90
        // to 99.
        if (!last.isEmpty())
            end = qMin<qsizetype>(last.toLongLong(&okEnd), size - 1);
    }
    // Numbers that do not parse land here as well. For 100 bytes, "bytes=100-" is refused because
    // the last index is 99; for empty content, each single range is refused.
    if (!okStart || !okEnd || start >= size || start > end) {
        response.status = 416;
        response.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Range", "bytes */" + QByteArray::number(size)));
        return response;
    }
    response.status = 206;
    response.headers.append(std::pair<QByteArray, QByteArray>(
        "Content-Range",
        "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(size)));
    // Both ends are included, hence the 1: bytes 10 to 19 are ten bytes.
    response.body = content.mid(start, end - start + 1);
    return response;
}

} // namespace

void FakeMediaServer::serveBytes(const QString &path, QByteArray content, const QByteArray &contentType)
{
    auto handler = [content, contentType](const RecordedRequest &request) {
        return byteRangeAnswer(request, content, contentType, true);
    };
    route("GET", path, handler);
    // HEAD uses the same handler with the full body, so its Content-Length matches GET; answer()
    // leaves the body itself out.
    route("HEAD", path, handler);
}

void FakeMediaServer::serveDownload(const QString &path, QByteArray content, DownloadServing serving)
{
    route("GET", path, [content, serving](const RecordedRequest &request) {
        // A fixed status overrides everything else, and the content then serves just to give the
        // size in a 416.
        if (serving.status) {
            FakeResponse refusal = FakeResponse::empty(*serving.status);
            if (*serving.status == 416)
                refusal.withHeader("Content-Range", "bytes */" + QByteArray::number(content.size()));
            return refusal;
        }
        FakeResponse response = byteRangeAnswer(request, content, serving.contentType, serving.honourRange);
        for (const auto &header : serving.headers)
            response.headers.append(header);
        // A refused range has no body to pause, trickle or cut, so the settings below are not
        // applied.
        if (response.status == 416)
            return response;
        response.chunked = !serving.announceLength;
        // These limits count bytes of this answer's body, not offsets in the file: a resumed
        // download starting at byte 500 with a pause after 100 stops at offset 600.
        response.pauseAfterBodyBytes = serving.pauseAfter;
        response.trickleBytes = serving.trickleBytes;
        response.trickleInterval = serving.trickleInterval;
        response.dropAfterBodyBytes = serving.dropAfter;
        return response;
    });
}

void FakeMediaServer::resumePaused()
{
    // Works on a copy of the keys and looks each one up again, so a change to the table during the
    // loop does no harm.
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end() || !found.value()->paused)
            continue;
        Connection &connection = *found.value();
        connection.paused = false;
        // The remainder is taken out of the connection as it is written, so it cannot be sent
        // twice. A trickle timer still running sees paused as false and ends itself.
        writeBody(socket, std::exchange(connection.pausedBody, {}), connection.chunked);
        if (connection.chunked)
            socket->write("0\r\n\r\n");
        finishAnswer(socket);
    }
}

int FakeMediaServer::pausedCount() const
{
    int count = 0;
    for (const auto &connection : m_connections)
        count += connection->paused ? 1 : 0;
    return count;
}

QList<RecordedRequest> FakeMediaServer::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> out;
    for (const auto &request : m_log) {
        // Compares the path as received: still percent-encoded and without the query.
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}

std::optional<RecordedRequest> FakeMediaServer::lastRequest() const
{
    if (m_log.isEmpty())
        return std::nullopt;
    return m_log.last();
}

void FakeMediaServer::closeAllConnections()
{
    const auto sockets = m_connections.keys();
    // The table is emptied and the signals cut before the abort, because abort() can emit
    // disconnected at once and its handler would work on the same table and socket.
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QString FakeMediaServer::fixturesDir()
{
    const QString fromEnv = sourceDir();
    if (!fromEnv.isEmpty())
        return fromEnv + QStringLiteral("/tests/support/fixtures/jellyfin");
    // Run outside CTest: the fixtures sit beside this file.
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/fixtures/jellyfin");
}

QByteArray FakeMediaServer::fixtureBytes(const QString &name)
{
    // The name may be given with or without its ".json" ending.
    const QString fileName = name.endsWith(u".json") ? name : name + QStringLiteral(".json");
    QFile file(QDir(fixturesDir()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

nlohmann::ordered_json FakeMediaServer::fixture(const QString &name)
{
    const QByteArray bytes = fixtureBytes(name);
    // Unlike jsonBody(), this throws on malformed JSON, since a broken fixture is an error of the
    // test itself.
    return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
}

void FakeMediaServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->id = ++m_connectionCount;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Data that came before readyRead was connected would not be signalled again, so it is
        // read here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void FakeMediaServer::onReadyRead(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // The shared pointer keeps the connection's data alive if handling the request removes it from
    // the table.
    const std::shared_ptr<Connection> connection = found.value();
    connection->buffer += socket->readAll();

    // Takes requests that arrived together one after another. When an answer is still under way
    // the loop stops, and later bytes just gather in the buffer.
    while (!connection->busy) {
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (connection->buffer.size() > kMaxHeadBytes)
                socket->abort();
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below removes.
        const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        RecordedRequest request;
        request.connection = connection->id;
        request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
        request.hasQuery = question >= 0;
        if (request.hasQuery) {
            request.query = QString::fromLatin1(target.mid(question + 1));
            // Splitting an empty query would yield one pair with an empty key, so "/a?" must skip
            // the loop.
            if (!request.query.isEmpty()) {
                for (const QString &pair : request.query.split(u'&')) {
                    const qsizetype eq = pair.indexOf(u'=');
                    // "a&b=" records a with no value and b with an empty one, so the two forms
                    // stay distinct in queryItems.
                    if (eq < 0)
                        request.queryItems.append({formDecode(pair), std::nullopt});
                    else
                        request.queryItems.append({formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1))});
                }
            }
        }
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with no name before it, is not a header and is passed
            // over.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the length of the blank line that ends the head. Nothing is taken from the
        // buffer before the body is complete, so the head is parsed again when more bytes arrive.
        const qsizetype total = headEnd + 4 + contentLength;
        if (connection->buffer.size() < total)
            return; // the body is still on its way
        request.body = connection->buffer.mid(headEnd + 4, contentLength);
        connection->buffer.remove(0, total);
        // Must be set before handle(), which may finish the answer at once and clear the flag; set
        // afterwards, it would block the connection for good.
        connection->busy = true;
        handle(socket, std::move(request));
        // Handling may have dropped this connection, and then its socket must not be used for a
        // further request.
        if (!m_connections.contains(socket))
            return;
    }
}

const FakeMediaServer::Route *FakeMediaServer::findRoute(const QByteArray &method, const QString &path) const
{
    const Route *best = nullptr;
    // Starts below zero so that the route "*", whose prefix is empty, can still match.
    qsizetype bestPrefix = -1;
    for (const auto &route : m_routes) {
        if (route.method != method)
            continue;
        if (route.path == path)
            return &route;
        if (route.path.endsWith(u'*')) {
            const QString prefix = route.path.chopped(1);
            if (path.startsWith(prefix) && prefix.size() > bestPrefix) {
                best = &route;
                bestPrefix = prefix.size();
            }
        }
    }
    return best;
}

void FakeMediaServer::handle(QTcpSocket *socket, RecordedRequest request)
{
    m_log.append(request);
    // Emitted before the route is looked up, so a directly connected slot can still change the
    // routes for this very request.
    emit requestReceived(request);

    const Route *route = findRoute(request.method, request.path);
    const FakeResponse response = route ? route->handler(request) : m_fallback(request);

    switch (response.behaviour) {
    case FakeResponse::Behaviour::Stall:
        return; // the connection stays busy and silent
    case FakeResponse::Behaviour::Drop:
        // Removed from the table first, so that calls still queued for this socket find nothing
        // and return.
        m_connections.remove(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    case FakeResponse::Behaviour::Answer:
        break;
    }
    if (response.delay.count() <= 0) {
        // Without a delay the answer is written within this call, before onReadyRead() goes on
        // with its loop.
        answer(socket, request, response);
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delay, this, [this, guard, request, response] {
        // The socket may have been deleted during the delay, which clears the guard, or closed and
        // not yet deleted, which the table shows.
        if (guard && m_connections.contains(guard.data()))
            answer(guard.data(), request, response);
    });
}

void FakeMediaServer::answer(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response)
{
    const bool noBody = statusHasNoBody(response.status) || request.method == "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    const bool chunked = response.chunked && !noBody;
    // The full size is announced even when the body is left out for HEAD or cut short below; that
    // lets the client notice a truncated body.
    const qint64 bodySize = response.generatedSize.value_or(response.body.size());
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        // A Content-Length given by the test takes the place of the computed one, so a test can
        // announce a length of its choice.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A chunked answer carries no length of its own making, as the chunks mark the end. For 204
    // and 304 none is added either.
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasLength && response.status != 204 && response.status != 304)
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);

    if (response.generatedSize && !noBody) {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection &connection = *found.value();
        connection.pendingBytes = *response.generatedSize;
        connection.fill = response.generatedFill;
        connection.chunked = chunked;
        // Each time the socket has sent some bytes, the pump tops it up again.
        connection.drained =
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpGeneratedBody(socket); });
        pumpGeneratedBody(socket);
        return;
    }

    if (response.trickleEvery && !noBody && !chunked) {
        // Owned by the socket: a connection closed meanwhile takes it along.
        auto *timer = new QTimer(socket);
        timer->setInterval(*response.trickleEvery);
        // Shared because the timer's handler runs once per byte and must keep what is left between
        // runs.
        auto remaining = std::make_shared<QByteArray>(response.body);
        connect(timer, &QTimer::timeout, this, [this, socket, timer, remaining] {
            socket->write(remaining->left(1));
            remaining->remove(0, 1);
            if (!remaining->isEmpty())
                return;
            timer->stop();
            timer->deleteLater();
            finishAnswer(socket);
        });
        timer->start();
        return;
    }

    if (response.dropAfterBodyBytes) {
        // The full length was announced, or in chunked form the closing chunk is missing, so the
        // client sees the connection end in the middle of the body.
        if (!noBody)
            writeBody(socket, response.body.left(*response.dropAfterBodyBytes), chunked);
        // Pushes the bytes towards the network before the socket is given up, so the client gets
        // the part it should see.
        socket->flush();
        m_connections.remove(socket);
        socket->disconnect(this);
        socket->disconnectFromHost();
        socket->deleteLater();
        return;
    }
    if (response.pauseAfterBodyBytes && !noBody) {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        writeBody(socket, response.body.left(*response.pauseAfterBodyBytes), chunked);
        socket->flush();
        Connection &connection = *found.value();
        // From here resumePaused() or the trickle timer can finish the answer; whichever comes
        // last finds paused cleared and does nothing.
        connection.paused = true;
        connection.chunked = chunked;
        connection.pausedBody = response.body.mid(*response.pauseAfterBodyBytes);
        if (response.trickleBytes)
            trickle(socket, *response.trickleBytes, response.trickleInterval);
        return; // the connection stays busy until resumePaused()
    }
    if (!noBody)
        writeBody(socket, response.body, chunked);
    if (chunked)
        socket->write("0\r\n\r\n");
    finishAnswer(socket);
}

void FakeMediaServer::trickle(QTcpSocket *socket, qsizetype bytes, std::chrono::milliseconds interval)
{
    // The socket owns the timer, so the timer goes when the socket is deleted.
    auto *timer = new QTimer(socket);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, [this, socket, timer, bytes] {
        const auto found = m_connections.find(socket);
        // Ends the timer when the connection is gone or resumePaused() has already sent the rest.
        if (found == m_connections.end() || !found.value()->paused) {
            timer->deleteLater();
            return;
        }
        Connection &connection = *found.value();
        // With 10 bytes left and 4 per tick, three ticks send 4, 4 and 2, and the third also
        // completes the answer.
        writeBody(socket, connection.pausedBody.left(bytes), connection.chunked);
        connection.pausedBody.remove(0, std::min(bytes, connection.pausedBody.size()));
        if (!connection.pausedBody.isEmpty())
            return;
        timer->deleteLater();
        connection.paused = false;
        if (connection.chunked)
            socket->write("0\r\n\r\n");
        finishAnswer(socket);
    });
    timer->start();
}

void FakeMediaServer::writeBody(QTcpSocket *socket, const QByteArray &body, bool chunked)
{
    // In chunked form an empty chunk would end the body early.
    if (body.isEmpty())
        return;
    socket->write(chunked ? chunkFrame(body) : body);
}

void FakeMediaServer::pumpGeneratedBody(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &connection = *found.value();
    // Writes until enough is waiting, then leaves the rest to the next bytesWritten signal. A body
    // of 200 KiB fits below the limit and is queued in one go as three pieces of 64 KiB and one of
    // 8.
    while (connection.pendingBytes > 0 && socket->bytesToWrite() < kPumpBacklog) {
        const QByteArray piece(qMin(kPumpPiece, connection.pendingBytes), connection.fill);
        socket->write(connection.chunked ? chunkFrame(piece) : piece);
        connection.pendingBytes -= piece.size();
        // Counts body bytes handed to sockets, without the chunk framing, so a test can see how
        // much of a cancelled download was produced.
        m_generatedBytesWritten += piece.size();
    }
    if (connection.pendingBytes > 0)
        return;
    // Must come before the answer is finished. Otherwise bytes of a later answer on this
    // connection would call the pump again, which would clear the busy flag too soon.
    disconnect(connection.drained);
    if (connection.chunked)
        socket->write("0\r\n\r\n");
    finishAnswer(socket);
}

void FakeMediaServer::finishAnswer(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // If onReadyRead() is on the stack, its loop now goes on by itself. An answer finished from a
    // timer or signal has no such loop, hence the queued call; that call checks the table before
    // it touches the socket.
    found.value()->busy = false;
    // A next request may already wait in the buffer.
    if (!found.value()->buffer.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, socket] { onReadyRead(socket); }, Qt::QueuedConnection);
}

// ---- ports for transport failures -------------------------------------------------------------

quint16 refusedLocalPort()
{
    // Binds a free port and closes it again, so that a connection to it is refused for as long as
    // no other program takes the port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

FullBacklogListener::FullBacklogListener()
{
    // Linux keeps backlog + 1 connections waiting for accept(); once they are there, further
    // SYNs are dropped and the connecting side keeps retrying until it gives up.
    m_server.setListenBacklogSize(0);
    // On failure the ready flag is not set here, so a test can tell that the listener is unusable.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return;
    // Without this, Qt would accept the waiting connections and empty the queue that has to stay
    // full.
    m_server.pauseAccepting();
    // Fillers connect until one gets no connection within a second, which shows that the queue is
    // full. If all 8 connect, the ready flag is not set.
    for (int i = 0; i < 8; ++i) {
        auto filler = std::make_unique<QTcpSocket>();
        filler->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        const bool connected = filler->waitForConnected(1000);
        // Each filler is kept, the failed one included, since destroying a connected one would
        // close it.
        m_fillers.push_back(std::move(filler));
        if (!connected) {
            m_ready = true;
            return;
        }
    }
}

FullBacklogListener::~FullBacklogListener()
{
    for (auto &filler : m_fillers)
        filler->abort();
}

quint16 FullBacklogListener::port() const
{
    return m_server.serverPort();
}

QString FullBacklogListener::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

} // namespace velmo::test
