/*
 * Changes what the server stores about an item for a user: favourite, played and other user data.
 * The methods differ only in verb, path and body; a shared coroutine sends them and returns the
 * user data read from the answer, so callers get the server's state and not an echo of what they
 * sent.
 */
#include "app/jellyfin_api/api/jellyfin_user_data_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

namespace {
// The arguments are held by value for the whole request, since the public methods are not
// coroutines and return at once. Without a body, as in the favourite and played calls, the path
// and verb carry the whole meaning.
QCoro::Task<JellyfinUserData> send(std::shared_ptr<JellyfinConnection> connection, QByteArray method, QString path,
                                   std::optional<nlohmann::ordered_json> body)
{
    const auto response = co_await connection->request(path, std::move(body), method, detail::userQuery(*connection),
                                                       http::JsonShape::Object);
    co_return JellyfinUserData::fromJson(response.data);
}
} // namespace

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::markFavorite(QString itemId) const
{
    return send(m_connection, "POST", QStringLiteral("/UserFavoriteItems/") + itemId, std::nullopt);
}

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::unmarkFavorite(QString itemId) const
{
    // The same path as for marking; the verb alone decides whether the flag is set or cleared.
    return send(m_connection, "DELETE", QStringLiteral("/UserFavoriteItems/") + itemId, std::nullopt);
}

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::setFavorite(QString itemId, bool isFavorite) const
{
    return isFavorite ? markFavorite(std::move(itemId)) : unmarkFavorite(std::move(itemId));
}

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::markPlayed(QString itemId) const
{
    return send(m_connection, "POST", QStringLiteral("/UserPlayedItems/") + itemId, std::nullopt);
}

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::markUnplayed(QString itemId) const
{
    return send(m_connection, "DELETE", QStringLiteral("/UserPlayedItems/") + itemId, std::nullopt);
}

QCoro::Task<JellyfinUserData> JellyfinUserDataApi::update(QString itemId, nlohmann::ordered_json data) const
{
    return send(m_connection, "POST", QStringLiteral("/UserItems/") + itemId + QStringLiteral("/UserData"),
                std::move(data));
}

} // namespace velmo::jellyfin
