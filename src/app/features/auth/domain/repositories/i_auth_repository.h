#pragma once

#include "app/core/sources/models/auth_response.h"
#include "app/features/auth/domain/models/quick_connect_result.h"
#include "app/features/auth/domain/repositories/i_server_discovery.h"
#include "platform/result/failure.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::auth {

// Talks to a Jellyfin server for the sign-in. Every operation returns a Failure or a value; none
// throws. Each talks to the given address (one trailing "/" removed) through a client of its own.
class IAuthRepository {
public:
    virtual ~IAuthRepository() = default;

    // Whether the address answers as a Jellyfin server (its public information carries an id).
    virtual QCoro::Task<Result<bool>> validateServer(QString url) = 0;
    virtual QCoro::Task<Result<sources::AuthResponse>> login(QString serverUrl, QString username, QString password) = 0;
    virtual QCoro::Task<Result<QuickConnectResult>> initiateQuickConnect(QString url) = 0;
    // "Autenticación pendiente" until another device has approved the code.
    virtual QCoro::Task<Result<sources::AuthResponse>> checkQuickConnect(QString url, QString secret) = 0;
    // A new search for servers on the local network, not yet started.
    virtual std::unique_ptr<IServerDiscovery> discoverServers() = 0;
};

} // namespace velmo::auth
