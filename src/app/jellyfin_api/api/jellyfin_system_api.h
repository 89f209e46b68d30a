#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::jellyfin {

// Server information.
class JellyfinSystemApi {
public:
    explicit JellyfinSystemApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // GET /System/Info/Public; an answer without a body reads as an empty object.
    QCoro::Task<JellyfinSystemInfo> publicInfo() const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
