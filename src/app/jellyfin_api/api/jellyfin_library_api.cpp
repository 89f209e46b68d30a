/*
 * Fetches the libraries of the connection's user. The user id is required up front, and only the
 * item list of the answered page is passed on.
 */
#include "app/jellyfin_api/api/jellyfin_library_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<std::vector<JellyfinView>> JellyfinLibraryApi::userViews() const
{
    // This copy in the coroutine's frame keeps the connection alive while the request is
    // suspended.
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const QString userId = detail::requireUser(*connection);
    const auto response = co_await connection->request(QStringLiteral("/UserViews"), std::nullopt, "GET",
                                                       http::QueryParameters().set(QStringLiteral("userId"), userId),
                                                       http::JsonShape::Object);
    co_return JellyfinQueryResult<JellyfinView>::fromJson(response.data).items;
}

} // namespace velmo::jellyfin
