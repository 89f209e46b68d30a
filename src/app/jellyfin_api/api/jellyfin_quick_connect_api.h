#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::jellyfin {

// Quick Connect: sign-in approved from another signed-in device.
class JellyfinQuickConnectApi {
public:
    explicit JellyfinQuickConnectApi(std::shared_ptr<JellyfinConnection> connection)
        : m_connection(std::move(connection))
    {}

    // GET /QuickConnect/Enabled: true only for the JSON value true.
    QCoro::Task<bool> enabled() const;
    // POST /QuickConnect/Initiate.
    QCoro::Task<JellyfinQuickConnectState> initiate() const;
    // GET /QuickConnect/Connect?secret=… (the server expects the secret in the query).
    QCoro::Task<JellyfinQuickConnectState> state(QString secret) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
