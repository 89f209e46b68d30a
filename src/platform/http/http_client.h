#pragma once

#include "platform/http/http_error.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_request.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::http {

namespace detail {
class ClientCore;
class Exchange;
} // namespace detail

struct HttpClientOptions {
    // Joined to request paths that are not full addresses; empty for none.
    QString baseUrl;
    // Until the connection stands (name lookup, TCP and TLS handshakes). None: no limit.
    std::optional<std::chrono::milliseconds> connectTimeout;
    // Longest pause while the request is being sent. None: no limit.
    std::optional<std::chrono::milliseconds> sendTimeout;
    // Longest silence of the server once the request is sent: before the answer's head, and
    // between two pieces of its body while the body is being waited for. None: no limit.
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Sent with every request; a request's own headers replace those of the same name. The
    // credential headers among them (Authorization, X-Emby-Token, Cookie) go only to the base
    // address's server.
    HttpHeaders defaultHeaders;
    // Runs every time-out; null means Clock::system().
    std::shared_ptr<Clock> clock;
    // JSON answers at least this large are decoded on a short-lived worker thread.
    qsizetype backgroundJsonThreshold = 256 * 1024;
    // Redirects are followed only to the same server (http to https allowed), and only for GET
    // and HEAD, or any method for 307/308; at most this many in a row.
    int maxRedirects = 5;
    // Bytes read ahead of a streamed body's consumer before the connection is paused.
    qint64 streamBufferSize = 1 << 20;
    // The longest answer body that send() holds in memory. A longer one (by its Content-Length,
    // or once that many bytes came) is not read further: the transfer is aborted and the request
    // fails as ResponseTooLarge, or as BadResponse with the body up to the limit when the status
    // is not accepted. Streamed bodies (openStream) and downloads to a file are not limited by
    // it: their consumers take the body piece by piece and decide how much they want.
    qint64 maxResponseBytes = 64 * 1024 * 1024;
};

// Called in order on every request before it is sent (after the default headers were merged);
// may change it. An exception thrown here fails the request with that exception.
using RequestInterceptor = std::function<void(HttpRequest &request)>;

enum class FileMode {
    // The body goes to a temporary file that replaces the target only when the whole body came;
    // a failed transfer leaves no partial file and the old file untouched.
    Replace,
    // Appended to the file when the answer is 206 (partial content), else the file is written
    // from its start. What arrived stays on disk after a failure, so a later Range can resume.
    AppendToPartial,
};

// The body of an answer, read piece by piece. Obtained from HttpClient::openStream once the
// answer's head has come with an accepted status. Destroying it stops the transfer.
class HttpStream {
public:
    HttpStream();
    HttpStream(HttpStream &&other) noexcept;
    HttpStream &operator=(HttpStream &&other) noexcept;
    ~HttpStream();

    int status() const;
    const HttpHeaders &headers() const;
    // The address that answered (after redirects).
    QUrl url() const;
    // "Content-Length" as a number; none when absent or not a number.
    std::optional<qint64> contentLength() const;

    // The next piece of the body, or none at its end. Fails with HttpError on a receive time-out,
    // a broken connection or a cancellation (at once, even with data still unread).
    QCoro::Task<std::optional<QByteArray>> next();

private:
    friend class HttpClient;
    explicit HttpStream(std::shared_ptr<detail::Exchange> exchange);
    std::shared_ptr<detail::Exchange> m_exchange;
};

// The HTTP client layer over QNetworkAccessManager. Used on one thread with an event loop (the
// UI thread in the app). Requests take the client's settings as they are when they start; a
// request still running when the client is destroyed runs to its end.
//
// Every operation fails by throwing HttpError; a request with no base address for a path, or an
// address that is not http(s), fails as HttpErrorKind::Unknown without opening a connection.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QString baseUrl() const;
    void setBaseUrl(const QString &baseUrl);
    const HttpHeaders &defaultHeaders() const;
    void setDefaultHeader(const QByteArray &name, const QByteArray &value);
    void removeDefaultHeader(const QByteArray &name);
    void addRequestInterceptor(RequestInterceptor interceptor);
    void addErrorInterceptor(ErrorInterceptor interceptor);

    // Sends the request and reads the whole answer (decoding JSON for ResponseType::Json), up to
    // maxResponseBytes.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Sends the request and completes when the answer's head has come; the body is then read
    // from the stream. "Accept-Encoding: identity" is sent unless the request sets it, so byte
    // counts and ranges match the file.
    QCoro::Task<HttpStream> openStream(HttpRequest request);
    // Sends the request and writes the body straight to a file; the answer has no body.
    // A file that cannot be written fails with velmo::Error (not HttpError).
    QCoro::Task<HttpResponse> download(HttpRequest request, QString filePath, FileMode mode = FileMode::Replace);

    // The address a request goes to: the url as is when it starts with "http://" or "https://",
    // else the base address joined with it by one "/"; then "?" and the encoded query (or "&"
    // when the url already has a query).
    static QString resolveAddress(const QString &baseUrl, const QString &url, const QueryParameters &query);

private:
    std::shared_ptr<detail::ClientCore> m_core;
};

} // namespace velmo::http
