#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <memory>

namespace velmo::jellyfin {

// Favourite, played and the rest of the user's data of an item; "userId" is the only query
// parameter, sent when the connection has one.
class JellyfinUserDataApi {
public:
    explicit JellyfinUserDataApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection))
    {}

    QCoro::Task<JellyfinUserData> markFavorite(QString itemId) const;   // POST /UserFavoriteItems/<id>
    QCoro::Task<JellyfinUserData> unmarkFavorite(QString itemId) const; // DELETE /UserFavoriteItems/<id>
    QCoro::Task<JellyfinUserData> setFavorite(QString itemId, bool isFavorite) const;
    QCoro::Task<JellyfinUserData> markPlayed(QString itemId) const;   // POST /UserPlayedItems/<id>
    QCoro::Task<JellyfinUserData> markUnplayed(QString itemId) const; // DELETE /UserPlayedItems/<id>
    // POST /UserItems/<id>/UserData with the caller's object sent unchanged.
    QCoro::Task<JellyfinUserData> update(QString itemId, nlohmann::ordered_json data) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
