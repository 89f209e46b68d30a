/*
 * Turns a path and its options into one HTTP request and turns transport errors into
 * JellyfinException. Address and token are kept here and mirrored into the HTTP client, as base
 * URL and Authorization header, so each setter updates both. A request copies what it needs before
 * it first suspends.
 */
#include "app/jellyfin_api/jellyfin_connection.h"

#include "app/jellyfin_api/jellyfin_auth_header.h"
#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::jellyfin {

// The HTTP client must exist before setBaseUrl() and rebuildAuthorization(), since both use
// m_http.
JellyfinConnection::JellyfinConnection(std::optional<QString> baseUrl, JellyfinCredentials credentials,
                                       JellyfinHttpSettings settings)
    : m_credentials(std::move(credentials))
{
    http::HttpClientOptions options;
    options.connectTimeout = settings.connectTimeout;
    options.receiveTimeout = settings.receiveTimeout;
    options.clock = settings.clock;
    options.defaultHeaders.set("Accept", "application/json");
    m_http = std::make_shared<http::HttpClient>(std::move(options));
    if (baseUrl)
        setBaseUrl(std::move(baseUrl));
    rebuildAuthorization();
}

void JellyfinConnection::setBaseUrl(std::optional<QString> baseUrl)
{
    if (baseUrl && baseUrl->endsWith(u'/'))
        baseUrl->chop(1);
    m_baseUrl = std::move(baseUrl);
    // The HTTP layer sends the Authorization header only to this server.
    m_http->setBaseUrl(m_baseUrl.value_or(QString()));
}

void JellyfinConnection::setToken(std::optional<QString> token)
{
    m_token = std::move(token);
    // A new flag, not a reset of the old one: requests still running with the previous token hold
    // the old flag, so their late refusal cannot block the new token.
    m_tokenRefused = std::make_shared<std::atomic<bool>>(false);
    rebuildAuthorization();
}

QString JellyfinConnection::authorizationHeader() const
{
    return QString::fromUtf8(m_http->defaultHeaders().value("Authorization").value_or(QByteArray()));
}

void JellyfinConnection::rebuildAuthorization()
{
    m_http->setDefaultHeader("Authorization", JellyfinAuthHeader::build(m_credentials, m_token).toUtf8());
}

QString JellyfinConnection::resolve(const QString &path) const
{
    // This check comes first, so even a full address is refused while no base address is set.
    if (!m_baseUrl)
        throw JellyfinException(QStringLiteral("JellyfinClient.connect() has not been called — no base URL is set."),
                                JellyfinErrorType::state);
    if (path.startsWith(u"http://") || path.startsWith(u"https://"))
        return path;
    if (path.startsWith(u'/'))
        return *m_baseUrl + path;
    return *m_baseUrl + u'/' + path;
}

QCoro::Task<JellyfinResponse> JellyfinConnection::request(QString path, std::optional<nlohmann::ordered_json> data,
                                                          QByteArray method,
                                                          std::optional<http::QueryParameters> queryParameters,
                                                          http::JsonShape expected, http::ResponseType responseType)
{
    const QString address = resolve(path);
    http::HttpRequest request;
    request.method = method;
    request.url = address;
    if (queryParameters)
        request.query = std::move(*queryParameters);
    // Tests whether data was given, not its value: a JSON null that was passed in is still sent as
    // a body.
    if (data)
        request.setJsonBody(*data);
    request.expectedJson = expected;
    request.responseType = responseType;

    // Keeps the HTTP client alive even if this connection goes away meanwhile.
    std::shared_ptr<http::HttpClient> client = m_http;
    const std::function<void()> sessionRefused = m_token ? m_sessionRefused : std::function<void()>();
    // Without a token or an observer the flag stays null, so such requests are neither stopped
    // early nor able to mark a token as refused.
    const auto tokenRefused = sessionRefused ? m_tokenRefused : nullptr;
    // A token the server refused is refused again: retries would only ask it the same question.
    if (tokenRefused && *tokenRefused)
        throw JellyfinException(QStringLiteral("The server refused this sign-in; sign in again"),
                                JellyfinErrorType::auth, std::nullopt, address);
    http::HttpResponse answer;
    try {
        answer = co_await client->send(std::move(request));
    } catch (const http::HttpError &error) {
        auto failure = JellyfinException::fromTransportError(error, address);
        // The flag is set before the observer runs, so a request the observer starts with the same
        // token fails at once. Several requests under way together may each call the observer.
        if (failure.isAuthError() && tokenRefused) {
            *tokenRefused = true;
            sessionRefused();
        }
        throw failure;
    }
    co_return JellyfinResponse{answer.status, std::move(answer.headers), std::move(answer.data)};
}

} // namespace velmo::jellyfin
