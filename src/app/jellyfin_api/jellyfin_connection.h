#pragma once

#include "app/jellyfin_api/jellyfin_credentials.h"
#include "platform/http/http_client.h"
#include "platform/http/query_parameters.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::jellyfin {

// HTTP settings of a connection; the defaults are the app's, tests pass short ones.
struct JellyfinHttpSettings {
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds receiveTimeout{30'000};
    // Runs the time-outs; null means Clock::system().
    std::shared_ptr<Clock> clock;
};

// One answer of the server.
struct JellyfinResponse {
    int status = 0;
    http::HttpHeaders headers;
    // The decoded body; none when the answer had no body.
    http::JsonBody data;

    // The answer decoded to a value (JSON null counts as none).
    bool hasBody() const { return data && !data.view().isNull(); }
};

// The server's base address, the HTTP client with its default headers, and the signed-in
// user's token and user id; shared by the facets of one client and changed in place by it.
// Each request takes the address, token and headers as they are when it starts.
class JellyfinConnection {
public:
    JellyfinConnection(std::optional<QString> baseUrl, JellyfinCredentials credentials,
                       JellyfinHttpSettings settings = {});
    JellyfinConnection(const JellyfinConnection &) = delete;
    JellyfinConnection &operator=(const JellyfinConnection &) = delete;

    const JellyfinCredentials &credentials() const { return m_credentials; }

    const std::optional<QString> &baseUrl() const { return m_baseUrl; }
    // One trailing "/" is removed; nothing else changes.
    void setBaseUrl(std::optional<QString> baseUrl);

    const std::optional<QString> &token() const { return m_token; }
    // Also rebuilds the "Authorization" header.
    void setToken(std::optional<QString> token);

    const std::optional<QString> &userId() const { return m_userId; }
    void setUserId(std::optional<QString> userId) { m_userId = std::move(userId); }

    // The "Authorization" value sent with every request.
    QString authorizationHeader() const;

    // Called when the server refuses (401 or 403) a request that carried a token: the session
    // that token stands for is no longer accepted. Called on the request's thread, before the
    // request fails; requests already under way keep the observer they started with. Once it
    // was called, later requests with that token fail at once as refused, without being sent.
    void setSessionRefusedObserver(std::function<void()> observer) { m_sessionRefused = std::move(observer); }

    // The full address of a path: a full "http://" or "https://" address unchanged, a path with
    // a leading "/" appended to the base address, any other after a "/". Throws the state
    // error when there is no base address.
    QString resolve(const QString &path) const;

    // One request: the body (when given) as JSON text, the query as written by the HTTP layer.
    // Throws JellyfinException: the state error before anything is sent, or the mapped
    // transport error. Answers of another JSON kind than expected fail as `unknown`, and so do
    // answers longer than the HTTP layer's limit (64 MB), with a message that says so.
    QCoro::Task<JellyfinResponse> request(QString path, std::optional<nlohmann::ordered_json> data = std::nullopt,
                                          QByteArray method = "GET",
                                          std::optional<http::QueryParameters> queryParameters = std::nullopt,
                                          http::JsonShape expected = http::JsonShape::Any,
                                          http::ResponseType responseType = http::ResponseType::Json);

private:
    void rebuildAuthorization();

    JellyfinCredentials m_credentials;
    std::shared_ptr<http::HttpClient> m_http;
    std::optional<QString> m_baseUrl;
    std::optional<QString> m_token;
    std::optional<QString> m_userId;
    std::function<void()> m_sessionRefused;
    // The refusal of the current token, shared with the requests that carry it (any thread).
    std::shared_ptr<std::atomic<bool>> m_tokenRefused = std::make_shared<std::atomic<bool>>(false);
};

} // namespace velmo::jellyfin
