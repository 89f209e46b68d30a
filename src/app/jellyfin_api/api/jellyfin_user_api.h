#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::jellyfin {

// Sign-in and the signed-in user. None of these operations changes the connection: the caller
// passes a result's token and user id to JellyfinClient::setSession.
class JellyfinUserApi {
public:
    explicit JellyfinUserApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // POST /Users/AuthenticateByName with {"Username", "Pw"}. Fails with `parse` on an empty
    // answer and with `auth` when the answer carries no access token.
    QCoro::Task<JellyfinAuthResult> authenticateByName(QString username, QString password) const;
    // POST /Users/AuthenticateWithQuickConnect with {"Secret"}. Fails with `parse` on an empty
    // answer; a missing token gives an empty accessToken.
    QCoro::Task<JellyfinAuthResult> authenticateWithQuickConnect(QString secret) const;
    // GET /Users/Me.
    QCoro::Task<JellyfinUser> currentUser() const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
