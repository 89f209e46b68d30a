#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace velmo::test {

// One request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    // The path exactly as sent (not percent-decoded), without the query.
    QString path;
    // The query text exactly as sent, without "?"; empty when there was none.
    QString query;
    bool hasQuery = false;
    // The query's pairs form-decoded ("+" → blank, %XX → byte), in order; none for a bare key.
    QList<std::pair<QString, std::optional<QString>>> queryItems;
    // Header fields in the order they came.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Which TCP connection carried it (1 for the first one accepted).
    int connection = 0;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(const QByteArray &name) const;
    // The first value of that query key (none when absent or bare).
    std::optional<QString> queryValue(const QString &key) const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::ordered_json jsonBody() const;
    // Path, and "?" with the query when there was one.
    QString target() const;
};

// What the fake server does with a request.
struct FakeResponse {
    enum class Behaviour {
        Answer, // send the status, headers and body (after the delay)
        Stall,  // read the request and never answer; the connection stays open
        Drop,   // read the request and close the connection without a word
    };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Behaviour behaviour = Behaviour::Answer;
    // Wait this long (real time, from the event loop) before answering.
    std::chrono::milliseconds delay{0};
    // Send the head and this many bytes of the body, then close the connection.
    std::optional<qsizetype> dropAfterBodyBytes;
    // Send the head and this many bytes of the body, then keep the connection open and silent
    // until FakeMediaServer::resumePaused() sends the rest.
    std::optional<qsizetype> pauseAfterBodyBytes;
    // With pauseAfterBodyBytes: instead of waiting silently, send the rest this many bytes at a
    // time, one piece per trickleInterval.
    std::optional<qsizetype> trickleBytes;
    std::chrono::milliseconds trickleInterval{100};
    // A body of this many bytes of generatedFill in place of `body`, made piece by piece while
    // the socket drains, so that even a huge one is never held in memory.
    std::optional<qint64> generatedSize;
    char generatedFill = ' ';
    // The body goes with "Transfer-Encoding: chunked" and no Content-Length.
    bool chunked = false;
    // The body goes out one byte at a time, this long apart (real time): a server that answers
    // slowly without ever falling silent for long.
    std::optional<std::chrono::milliseconds> trickleEvery;

    // JSON body with "Content-Type: application/json; charset=utf-8".
    static FakeResponse json(const nlohmann::ordered_json &body, int status = 200);
    // A JSON content type over any text (for answers that do not parse).
    static FakeResponse jsonText(const QByteArray &text, int status = 200);
    // The fixture file's bytes as they are, as JSON.
    static FakeResponse fixture(const QString &name, int status = 200);
    static FakeResponse text(const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8",
                             int status = 200);
    // No body and no content type.
    static FakeResponse empty(int status = 204);
    static FakeResponse stall();
    static FakeResponse drop();
    // size bytes of fill under a JSON content type, generated on the fly (with a Content-Length
    // unless withoutContentLength() is added).
    static FakeResponse generated(qint64 size, char fill, int status = 200);

    FakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FakeResponse &withDelay(std::chrono::milliseconds by);
    // Sends the body chunked, so its length is known only at its end.
    FakeResponse &withoutContentLength();
    FakeResponse &trickled(std::chrono::milliseconds every);
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest &request)>;

// How FakeMediaServer::serveDownload answers the requests of one file, with the ways a download
// can go wrong. Change it between requests by serving the path again.
struct DownloadServing {
    QByteArray contentType = "video/mp4";
    // Further headers of every answer (Content-Disposition, ...).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // False: a request with "Range" gets 200 and the whole file, as a server without ranges does.
    bool honourRange = true;
    // False: the body goes chunked, without Content-Length.
    bool announceLength = true;
    // This status without a body instead of the file (404, 500...). 416 carries
    // "Content-Range: bytes */<size>" as a server sends it.
    std::optional<int> status;
    // After this many bytes of an answer's body: wait silently until resumePaused().
    std::optional<qsizetype> pauseAfter;
    // After this many bytes of an answer's body: close the connection.
    std::optional<qsizetype> dropAfter;
    // With pauseAfter: the rest comes this many bytes every trickleInterval instead.
    std::optional<qsizetype> trickleBytes;
    std::chrono::milliseconds trickleInterval{100};
};

// A media server on 127.0.0.1 at a free port, speaking HTTP/1.1 with keep-alive. Requests are
// routed by method and path (the query is not part of the route); a path ending in "*" matches
// every path with that prefix, the longest prefix winning over shorter ones and exact paths
// winning over prefixes. Unrouted requests get the fallback (404 with no body by default).
// Every request is logged before it is answered. Runs on the thread that created it; the HTTP
// layer does its own I/O on Qt's network thread, so a test can await a request with QCoro::waitFor.
class FakeMediaServer : public QObject {
    Q_OBJECT
public:
    explicit FakeMediaServer(QObject *parent = nullptr);
    ~FakeMediaServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void route(const QByteArray &method, const QString &path, FakeResponse response);
    void route(const QByteArray &method, const QString &path, FakeHandler handler);
    void routeFixture(const QByteArray &method, const QString &path, const QString &fixtureName, int status = 200);
    void setFallback(FakeHandler handler);
    void clearRoutes();
    // GET and HEAD of path answer content, honouring "Range: bytes=a-b", "bytes=a-" and
    // "bytes=-n" (206 with Content-Range; 416 when the range starts past the end).
    void serveBytes(const QString &path, QByteArray content,
                    const QByteArray &contentType = "application/octet-stream");
    // GET of path answers content as a download server does: ranges as serveBytes ("bytes=a-"
    // past the end gives 416 with "Content-Range: bytes */<size>"), unless `serving` says otherwise.
    void serveDownload(const QString &path, QByteArray content, DownloadServing serving = {});
    // Sends the rest of every answer held by pauseAfterBodyBytes.
    void resumePaused();
    // Answers held by pauseAfterBodyBytes right now.
    int pausedCount() const;

    QList<RecordedRequest> requests() const { return m_log; }
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    std::optional<RecordedRequest> lastRequest() const;
    int requestCount() const { return int(m_log.size()); }
    void clearLog() { m_log.clear(); }
    // TCP connections accepted so far.
    int connectionCount() const { return m_connectionCount; }
    // Bytes of generated bodies handed to the sockets so far (a client that stops reading
    // leaves most of a huge body unsent).
    qint64 generatedBytesWritten() const { return m_generatedBytesWritten; }
    // Closes every open connection (stalled ones included).
    void closeAllConnections();

    // The fixture folder (tests/support/fixtures/jellyfin) and one fixture, parsed.
    static QString fixturesDir();
    static QByteArray fixtureBytes(const QString &name);
    static nlohmann::ordered_json fixture(const QString &name);

signals:
    void requestReceived(const velmo::test::RecordedRequest &request);

private:
    struct Connection;
    struct Route {
        QByteArray method;
        QString path;
        FakeHandler handler;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, RecordedRequest request);
    void answer(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response);
    void pumpGeneratedBody(QTcpSocket *socket);
    void writeBody(QTcpSocket *socket, const QByteArray &body, bool chunked);
    void trickle(QTcpSocket *socket, qsizetype bytes, std::chrono::milliseconds interval);
    void finishAnswer(QTcpSocket *socket);
    const Route *findRoute(const QByteArray &method, const QString &path) const;

    QTcpServer m_server;
    std::vector<Route> m_routes;
    FakeHandler m_fallback;
    QList<RecordedRequest> m_log;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
    qint64 m_generatedBytesWritten = 0;
};

// A port on 127.0.0.1 where nothing listens: connecting is refused.
quint16 refusedLocalPort();

// A port on 127.0.0.1 that listens but whose accept queue is full, so the kernel drops every new
// SYN and a connect attempt hangs until the client gives up: a real connect time-out on loopback.
// (It takes a small backlog, stops accepting, and fills the queue with idle connections.)
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    // False when the queue could not be seen to fill up.
    bool isReady() const { return m_ready; }
    quint16 port() const;
    QString baseUrl() const;

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
    bool m_ready = false;
};

} // namespace velmo::test
