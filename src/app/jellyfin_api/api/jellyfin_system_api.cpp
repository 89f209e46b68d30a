/*
 * Reads the server's public information with a plain GET; no user id is asked for, so it does not
 * depend on a session having a user.
 */
#include "app/jellyfin_api/api/jellyfin_system_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<JellyfinSystemInfo> JellyfinSystemApi::publicInfo() const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    const auto response = co_await connection->request(QStringLiteral("/System/Info/Public"), std::nullopt, "GET",
                                                       std::nullopt, http::JsonShape::Object);
    co_return JellyfinSystemInfo::fromJson(response.data);
}

} // namespace velmo::jellyfin
