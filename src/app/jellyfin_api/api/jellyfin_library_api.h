#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace velmo::jellyfin {

// The user's libraries.
class JellyfinLibraryApi {
public:
    explicit JellyfinLibraryApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // GET /UserViews?userId=…; needs a user id.
    QCoro::Task<std::vector<JellyfinView>> userViews() const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
