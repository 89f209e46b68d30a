/*
 * Offers the genre query as a coroutine on a connection that it shares with its creator.
 */
#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::jellyfin {

class JellyfinGenresApi {
public:
    explicit JellyfinGenresApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // GET /Genres?startIndex=0&userId&parentId (bare when none)&fields&sortBy=SortName.
    QCoro::Task<JellyfinQueryResult<JellyfinItem>> browse(std::optional<QString> parentId = std::nullopt) const;

private:
    // Shared ownership lets a running browse() hold the connection on its own.
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
