/*
 * Turns an HttpRequest into a transfer and its result. Each operation takes its own share of the
 * client state, lets prepare() fix address, headers, limits and interceptors, then starts an
 * Exchange and suspends until it has finished (send) or has a head (openStream, download). send()
 * goes on to decode and check JSON; the other two read through HttpStream, whose next() pulls
 * pieces from the exchange. Errors of the exchange have already passed the error interceptors when
 * they are thrown here, so raise() serves only the HTTP failures found in this layer.
 */
#include "platform/http/http_client.h"

#include "platform/http/http_exchange.h"
#include "platform/http/json_decoder.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSaveFile>

namespace velmo::http {

namespace detail {

// What a request needs of its client; shared with running requests so that they outlive it.
class ClientCore {
public:
    explicit ClientCore(HttpClientOptions options) : options(std::move(options))
    {
        // Filled in once so that Exchange can start timers without a null check. The this-> is
        // needed: the parameter of the same name has been moved from.
        if (!this->options.clock)
            this->options.clock = Clock::system();
        // Shared because replies are children of their manager and die with it; each exchange
        // therefore holds a share as well.
        manager = std::make_shared<QNetworkAccessManager>();
        // Every address comes from the app's own settings; no system proxy is consulted.
        manager->setProxy(QNetworkProxy::NoProxy);
    }

    // The setters change this in place, while prepare() copies what it needs, so a running request
    // keeps the values it started with.
    HttpClientOptions options;
    std::shared_ptr<QNetworkAccessManager> manager;
    std::vector<RequestInterceptor> requestInterceptors;
    // Copied into each request by prepare(); one added later is not told of the errors of requests
    // already running.
    std::vector<ErrorInterceptor> errorInterceptors;
};

} // namespace detail

namespace {

// Names taken out of the default headers when a request goes to a server other than the base one.
const QByteArrayList &credentialHeaders()
{
    static const QByteArrayList names = {"Authorization", "X-Emby-Token", "X-MediaBrowser-Token", "Cookie"};
    return names;
}

bool isFullAddress(const QString &url)
{
    return url.startsWith(u"http://") || url.startsWith(u"https://");
}

// Cuts parameters before comparing, so "Application/JSON; charset=utf-8" becomes
// "application/json"; the suffix test also takes types like "application/problem+json". An absent
// header counts as not JSON.
bool isJsonContentType(const std::optional<QByteArray> &contentType)
{
    if (!contentType)
        return false;
    const QByteArray mime = contentType->split(';').first().trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

// A JSON null passes for either shape, so a caller expecting an object or array must still be
// ready for null.
bool shapeMatches(const JsonView &value, JsonShape shape)
{
    switch (shape) {
    case JsonShape::Object:
        return value.isObject() || value.isNull();
    case JsonShape::Array:
        return value.isArray() || value.isNull();
    case JsonShape::Any:
        break;
    }
    return true;
}

// Serves only the wording of the JsonKindError in send(); the three numeric kinds share one name
// there.
QString shapeName(const JsonView &value)
{
    switch (value.kind()) {
    case JsonView::Kind::Null:
        return QStringLiteral("null");
    case JsonView::Kind::Boolean:
        return QStringLiteral("boolean");
    case JsonView::Kind::Integer:
    case JsonView::Kind::Unsigned:
    case JsonView::Kind::Real:
        return QStringLiteral("number");
    case JsonView::Kind::Text:
        return QStringLiteral("string");
    case JsonView::Kind::Array:
        return QStringLiteral("array");
    case JsonView::Kind::Object:
        return QStringLiteral("object");
    }
    return QStringLiteral("null");
}

// Everything a request needs, fixed when it starts.
struct Prepared {
    detail::ExchangeSetup setup;
    ResponseType responseType = ResponseType::Json;
    JsonShape expectedJson = JsonShape::Any;
    qsizetype backgroundJsonThreshold = 0;
    // A second copy beside the one in setup: setup is moved into the exchange, while send() still
    // needs the list for decoding failures.
    std::vector<ErrorInterceptor> errorInterceptors;
};

// Shows the error to each interceptor in order, then throws it. What an interceptor throws is
// swallowed, so the later ones still run and the caller gets this error and no other. Used on an
// error that came from the exchange, it would report that error twice.
[[noreturn]] void raise(const std::vector<ErrorInterceptor> &interceptors, const HttpError &error)
{
    for (const auto &interceptor : interceptors) {
        try {
            interceptor(error);
        } catch (...) {
        }
    }
    throw error;
}

// Builds the fixed settings of one request. The order matters: the address is judged first,
// headers are merged for that address, interceptors then see the complete request, and only what
// they leave is copied into setup.
Prepared prepare(const detail::ClientCore &core, HttpRequest request, bool streaming)
{
    Prepared prepared;
    prepared.errorInterceptors = core.errorInterceptors;

    const QString address = HttpClient::resolveAddress(core.options.baseUrl, request.url, request.query);
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A path such as "/a" with an empty base address stays relative and has no host, so it fails
    // here before an exchange exists. The error carries an empty address, as there is no usable
    // one to show.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        raise(prepared.errorInterceptors,
              HttpError(HttpErrorKind::Unknown, QStringLiteral("Not an HTTP address"), QUrl()));

    // Default headers first, the request's own after them; credentials stay with the base server.
    HttpHeaders headers = core.options.defaultHeaders;
    if (!core.options.baseUrl.isEmpty()) {
        const QUrl base(core.options.baseUrl, QUrl::TolerantMode);
        // The argument order counts: an http base with an https request to the same host is the
        // same server, the reverse is not.
        if (!detail::isSameServer(base, url)) {
            for (const auto &name : credentialHeaders())
                headers.remove(name);
        }
    }
    // Merged after the removal above, so a credential header set on the request itself is sent
    // even to another server.
    headers.merge(request.headers);
    request.headers = headers;
    // Set before the interceptors run, so that they see the header and may still change it.
    if (streaming && !request.headers.contains("Accept-Encoding"))
        request.headers.set("Accept-Encoding", "identity");

    // Not guarded, unlike the error interceptors: an exception leaves prepare() and ends the
    // operation before anything is sent, and the error interceptors are not told.
    for (const auto &interceptor : core.requestInterceptors)
        interceptor(request);

    // An interceptor may have changed the address.
    const QUrl finalUrl(HttpClient::resolveAddress(core.options.baseUrl, request.url, request.query),
                        QUrl::TolerantMode);

    auto &setup = prepared.setup;
    setup.url = finalUrl;
    // Upper case is required further on, where Exchange compares the method with "GET" and "HEAD"
    // literally.
    setup.method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
    setup.headers = request.headers;
    setup.body = request.body;
    setup.acceptStatus = request.acceptStatus;
    setup.cancelToken = request.cancelToken;
    setup.streaming = streaming;
    setup.connectTimeout = core.options.connectTimeout;
    setup.sendTimeout = core.options.sendTimeout;
    setup.receiveTimeout = core.options.receiveTimeout;
    setup.clock = core.options.clock;
    setup.maxRedirects = core.options.maxRedirects;
    setup.streamBufferSize = core.options.streamBufferSize;
    // A stream's consumer decides how much it takes; only a body held whole is capped.
    setup.maxBodyBytes = streaming ? 0 : core.options.maxResponseBytes;
    setup.errorInterceptors = prepared.errorInterceptors;
    prepared.responseType = request.responseType;
    prepared.expectedJson = request.expectedJson;
    prepared.backgroundJsonThreshold = core.options.backgroundJsonThreshold;
    return prepared;
}

// Common first half of openStream() and download(). The parameters are taken by value because the
// coroutine outlives the statement that called it.
QCoro::Task<std::shared_ptr<detail::Exchange>> runUntilHead(std::shared_ptr<QNetworkAccessManager> manager,
                                                            Prepared prepared)
{
    auto exchange = std::make_shared<detail::Exchange>(std::move(manager), std::move(prepared.setup));
    exchange->start();
    // The condition is stored inside the exchange, so it captures a plain pointer; a shared one
    // would make the exchange own itself. The coroutine's own share keeps the pointer valid.
    detail::Exchange *raw = exchange.get();
    co_await raw->until([raw] { return raw->hasHead() || raw->isFinished(); });
    // A head followed at once by a broken connection still gives a stream: its body is read up
    // to the break, and next() then fails.
    const auto &error = exchange->error();
    // A refused connection has no head and is thrown here, and so is a 404, whose kind is
    // BadResponse. A ConnectionError after an accepted head is not: next() hands out the bytes
    // that came and then throws it.
    if (error
        && (!exchange->hasHead() || error->kind() == HttpErrorKind::BadResponse
            || error->kind() == HttpErrorKind::Cancelled))
        throw *error; // the exchange has shown it to the error interceptors
    co_return exchange;
}

} // namespace

// ---- HttpStream -------------------------------------------------------------------------------

HttpStream::HttpStream() = default;
HttpStream::HttpStream(std::shared_ptr<detail::Exchange> exchange) : m_exchange(std::move(exchange)) {}
HttpStream::HttpStream(HttpStream &&other) noexcept = default;
HttpStream &HttpStream::operator=(HttpStream &&other) noexcept = default;
// Gives up the stream's share of the exchange, whose destructor aborts a running reply. A next()
// still suspended holds another share and keeps the transfer alive until it ends.
HttpStream::~HttpStream() = default;

int HttpStream::status() const
{
    // 0 stands for a stream without an exchange, such as a default-constructed or moved-from one.
    return m_exchange && m_exchange->head() ? m_exchange->head()->status : 0;
}

const HttpHeaders &HttpStream::headers() const
{
    // Static, so a reference can be returned when there is no head. Otherwise the reference points
    // into the exchange and is valid only while that lives.
    static const HttpHeaders none;
    return m_exchange && m_exchange->head() ? m_exchange->head()->headers : none;
}

QUrl HttpStream::url() const
{
    return m_exchange ? m_exchange->currentUrl() : QUrl();
}

std::optional<qint64> HttpStream::contentLength() const
{
    return headers().contentLength();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    // A share of its own lets the stream be moved or destroyed while this coroutine is suspended.
    std::shared_ptr<detail::Exchange> exchange = m_exchange;
    if (!exchange)
        co_return std::nullopt;
    detail::Exchange *raw = exchange.get();
    // The order of the checks is the contract: cancellation beats unread data, unread data beats
    // any other error, and the end comes last. If the connection breaks with 10 bytes unread, one
    // call returns them and the next one throws.
    for (;;) {
        const auto &error = raw->error();
        if (error && error->kind() == HttpErrorKind::Cancelled)
            throw *error;
        if (auto chunk = raw->takeAvailable())
            co_return chunk;
        if (error)
            throw *error;
        if (raw->isFinished())
            co_return std::nullopt;
        // Lets the receive time-out run only while someone waits for data; a consumer busy with
        // the last piece must not be taken for a silent server.
        raw->setConsumerWaiting(true);
        co_await raw->until([raw] { return raw->isFinished() || raw->hasAvailable(); });
        raw->setConsumerWaiting(false);
    }
}

// ---- HttpClient -------------------------------------------------------------------------------

HttpClient::HttpClient(HttpClientOptions options) : m_core(std::make_shared<detail::ClientCore>(std::move(options))) {}

HttpClient::~HttpClient() = default;

QString HttpClient::baseUrl() const
{
    return m_core->options.baseUrl;
}

void HttpClient::setBaseUrl(const QString &baseUrl)
{
    m_core->options.baseUrl = baseUrl;
}

const HttpHeaders &HttpClient::defaultHeaders() const
{
    return m_core->options.defaultHeaders;
}

void HttpClient::setDefaultHeader(const QByteArray &name, const QByteArray &value)
{
    m_core->options.defaultHeaders.set(name, value);
}

void HttpClient::removeDefaultHeader(const QByteArray &name)
{
    m_core->options.defaultHeaders.remove(name);
}

void HttpClient::addRequestInterceptor(RequestInterceptor interceptor)
{
    m_core->requestInterceptors.push_back(std::move(interceptor));
}

void HttpClient::addErrorInterceptor(ErrorInterceptor interceptor)
{
    m_core->errorInterceptors.push_back(std::move(interceptor));
}

QString HttpClient::resolveAddress(const QString &baseUrl, const QString &url, const QueryParameters &query)
{
    QString address;
    // Without a base address the url passes as it is; prepare() then rejects it if it is only a
    // path.
    if (isFullAddress(url) || baseUrl.isEmpty()) {
        address = url;
    } else {
        QString base = baseUrl;
        if (base.endsWith(u'/') && url.startsWith(u'/'))
            base.chop(1);
        address = base
            + ((base.endsWith(u'/') || url.startsWith(u'/') || url.isEmpty()) ? QString() : QStringLiteral("/")) + url;
    }
    if (!query.isEmpty())
        address += (address.contains(u'?') ? u'&' : u'?') + query.encoded();
    return address;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Taken before the first suspension, because the client, and with it m_core, may be gone when
    // the coroutine resumes.
    std::shared_ptr<detail::ClientCore> core = m_core;
    Prepared prepared = prepare(*core, std::move(request), false);
    const auto interceptors = prepared.errorInterceptors;
    const auto responseType = prepared.responseType;
    const auto expectedJson = prepared.expectedJson;
    const auto threshold = prepared.backgroundJsonThreshold;

    auto exchange = std::make_shared<detail::Exchange>(core->manager, std::move(prepared.setup));
    exchange->start();
    detail::Exchange *raw = exchange.get();
    co_await raw->until([raw] { return raw->isFinished(); });
    if (exchange->error())
        throw *exchange->error(); // the exchange has shown it to the error interceptors

    HttpResponse response;
    // A head is certain here: onFinished() stores it before it ends an exchange without error.
    response.status = exchange->head()->status;
    response.headers = exchange->head()->headers;
    response.url = exchange->currentUrl();
    response.body = exchange->takeBody();
    // An empty JSON body, as with a 204, returns early with data untouched, so the shape check
    // does not apply to it.
    if (responseType != ResponseType::Json || response.body.isEmpty())
        co_return response;

    const auto answer = [&] { return HttpError::Answer{response.status, {}, response.headers, {}}; };
    // The header decides, not the content: {"a":1} sent as text/plain becomes one JSON string,
    // which passes only where JsonShape::Any is expected.
    if (!isJsonContentType(response.headers.value("Content-Type"))) {
        // A body of another type stays a text; an operation that wants an object then fails.
        response.data = nlohmann::ordered_json(QString::fromUtf8(response.body).toStdString());
    } else {
        try {
            response.data = co_await decodeJson(response.body, threshold);
        } catch (const FormatError &) {
            // The message stays empty because the FormatError, kept as the cause, tells what
            // happened. Exceptions of other types from decodeJson() pass through unwrapped.
            raise(interceptors,
                  HttpError(HttpErrorKind::Unknown, QString(), response.url, answer(), std::current_exception()));
        }
    }
    if (!shapeMatches(response.data.view(), expectedJson)) {
        // JsonShape::Any matches every value, so only Object and Array can get here and a two-way
        // choice is enough.
        const QString expected = expectedJson == JsonShape::Object ? QStringLiteral("object") : QStringLiteral("array");
        raise(interceptors,
              HttpError(HttpErrorKind::Unknown, QString(), response.url, answer(),
                        std::make_exception_ptr(JsonKindError(QStringLiteral("Expected a JSON %1 but got %2")
                                                                  .arg(expected, shapeName(response.data.view()))))));
    }
    co_return response;
}

QCoro::Task<HttpStream> HttpClient::openStream(HttpRequest request)
{
    std::shared_ptr<detail::ClientCore> core = m_core;
    Prepared prepared = prepare(*core, std::move(request), true);
    auto exchange = co_await runUntilHead(core->manager, std::move(prepared));
    co_return HttpStream(std::move(exchange));
}

// Reads the body as a stream, so its size is not capped and one piece at a time is in memory. The
// file is opened only after the head was accepted; a refused request therefore leaves the target
// untouched. Any throw below destroys the stream and so stops the transfer.
QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QString filePath, FileMode mode)
{
    std::shared_ptr<detail::ClientCore> core = m_core;
    Prepared prepared = prepare(*core, std::move(request), true);
    HttpStream stream(co_await runUntilHead(core->manager, std::move(prepared)));

    HttpResponse response;
    response.status = stream.status();
    response.headers = stream.headers();
    response.url = stream.url();

    // These failures are thrown directly and do not pass the error interceptors.
    const auto fileError = [&filePath](const QString &what, const QString &detail) {
        return Error(QStringLiteral("Could not %1 %2: %3").arg(what, filePath, detail));
    };

    if (mode == FileMode::Replace) {
        // If a throw leaves this block before commit(), the destructor discards the temporary
        // file.
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly))
            throw fileError(QStringLiteral("create"), file.errorString());
        while (auto chunk = co_await stream.next()) {
            // A short write counts as failure too; going on would leave a gap in the file.
            if (file.write(*chunk) != chunk->size())
                throw fileError(QStringLiteral("write"), file.errorString());
        }
        if (!file.commit())
            throw fileError(QStringLiteral("save"), file.errorString());
        co_return response;
    }

    QFile file(filePath);
    // A server may answer a Range request with 200 and the whole body. With 100 bytes on disk, a
    // 206 continues after them, while a 200 starts again at byte 0 and appending it would repeat
    // those 100.
    const bool append = response.status == 206;
    if (!file.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        throw fileError(QStringLiteral("open"), file.errorString());
    while (auto chunk = co_await stream.next()) {
        if (file.write(*chunk) != chunk->size())
            throw fileError(QStringLiteral("write"), file.errorString());
    }
    // QFile buffers writes, and closing it in the destructor could not report that the last ones
    // failed.
    if (!file.flush())
        throw fileError(QStringLiteral("write"), file.errorString());
    co_return response;
}

} // namespace velmo::http
