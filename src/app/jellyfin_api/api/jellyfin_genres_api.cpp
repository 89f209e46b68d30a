/*
 * Asks the server for its genres sorted by name, optionally under one parent, and parses the reply
 * into a query result.
 */
#include "app/jellyfin_api/api/jellyfin_genres_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<JellyfinQueryResult<JellyfinItem>> JellyfinGenresApi::browse(std::optional<QString> parentId) const
{
    // The copy in the coroutine keeps the connection alive until the reply, even if this object is
    // destroyed meanwhile.
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    http::QueryParameters query;
    query.set(QStringLiteral("startIndex"), 0);
    if (connection->userId())
        query.set(QStringLiteral("userId"), *connection->userId());
    // The parameter is sent either way, with its value or as a bare name.
    if (parentId)
        query.set(QStringLiteral("parentId"), *parentId);
    else
        query.setBare(QStringLiteral("parentId"));
    query
        .set(QStringLiteral("fields"),
             QStringList{QStringLiteral("PrimaryImageAspectRatio"), QStringLiteral("ItemCounts")})
        .set(QStringLiteral("sortBy"), QStringLiteral("SortName"));
    const auto response = co_await connection->request(QStringLiteral("/Genres"), std::nullopt, "GET", std::move(query),
                                                       http::JsonShape::Object);
    co_return JellyfinQueryResult<JellyfinItem>::fromJson(response.data);
}

} // namespace velmo::jellyfin
