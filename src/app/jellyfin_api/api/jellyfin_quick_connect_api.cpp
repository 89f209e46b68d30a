/*
 * Covers the steps of Quick Connect before the sign-in itself: asking whether the server offers
 * it, opening a request, and asking for that request's state by its secret. The last two read the
 * same state object, so a caller can repeat the state call and compare answers. Nothing is kept
 * here between calls.
 */
#include "app/jellyfin_api/api/jellyfin_quick_connect_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<bool> JellyfinQuickConnectApi::enabled() const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    // No object shape is asked for here, unlike in the other two calls, because the answer is a
    // bare JSON boolean.
    const auto response = co_await connection->request(QStringLiteral("/QuickConnect/Enabled"));
    co_return response.data.view().boolean();
}

QCoro::Task<JellyfinQuickConnectState> JellyfinQuickConnectApi::initiate() const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const auto response = co_await connection->request(QStringLiteral("/QuickConnect/Initiate"), std::nullopt, "POST",
                                                       std::nullopt, http::JsonShape::Object);
    co_return JellyfinQuickConnectState::fromJson(response.data);
}

QCoro::Task<JellyfinQuickConnectState> JellyfinQuickConnectApi::state(QString secret) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const auto response = co_await connection->request(QStringLiteral("/QuickConnect/Connect"), std::nullopt, "GET",
                                                       http::QueryParameters().set(QStringLiteral("secret"), secret),
                                                       http::JsonShape::Object);
    co_return JellyfinQuickConnectState::fromJson(response.data);
}

} // namespace velmo::jellyfin
