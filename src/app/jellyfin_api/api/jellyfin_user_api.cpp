/*
 * Signs a user in, by name and password or by a Quick Connect secret, and reads the signed-in
 * user. Both sign-ins post a JSON object and turn the answer into the same result type, but they
 * differ in how strictly they check it.
 */
#include "app/jellyfin_api/api/jellyfin_user_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<JellyfinAuthResult> JellyfinUserApi::authenticateByName(QString username, QString password) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    nlohmann::ordered_json body;
    body["Username"] = username.toStdString();
    body["Pw"] = password.toStdString();
    const auto response = co_await connection->request(QStringLiteral("/Users/AuthenticateByName"), std::move(body),
                                                       "POST", std::nullopt, http::JsonShape::Object);
    // The body is checked before reading, because the reader would otherwise turn a missing one
    // into an empty result, and the failure would show up below as a missing token instead of a
    // parse error.
    if (!response.hasBody())
        throw JellyfinException(QStringLiteral("Empty response from /Users/AuthenticateByName"),
                                JellyfinErrorType::parse);
    auto result = JellyfinAuthResult::fromJson(response.data);
    // Past this point a caller can rely on the token being non-empty.
    if (result.accessToken.isEmpty())
        throw JellyfinException(QStringLiteral("Authentication succeeded but no AccessToken was returned"),
                                JellyfinErrorType::auth);
    co_return result;
}

// Only a missing body is an error here. The token is not checked, so callers must test it
// themselves before using the result for a session.
QCoro::Task<JellyfinAuthResult> JellyfinUserApi::authenticateWithQuickConnect(QString secret) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    nlohmann::ordered_json body;
    body["Secret"] = secret.toStdString();
    const auto response = co_await connection->request(QStringLiteral("/Users/AuthenticateWithQuickConnect"),
                                                       std::move(body), "POST", std::nullopt, http::JsonShape::Object);
    if (!response.hasBody())
        throw JellyfinException(QStringLiteral("Empty response from /Users/AuthenticateWithQuickConnect"),
                                JellyfinErrorType::parse);
    co_return JellyfinAuthResult::fromJson(response.data);
}

QCoro::Task<JellyfinUser> JellyfinUserApi::currentUser() const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const auto response = co_await connection->request(QStringLiteral("/Users/Me"), std::nullopt, "GET", std::nullopt,
                                                       http::JsonShape::Object);
    // No check for a body here, unlike in the sign-ins: the answer goes to the reader as it came.
    co_return JellyfinUser::fromJson(response.data);
}

} // namespace velmo::jellyfin
