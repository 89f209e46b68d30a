#pragma once

#include "app/core/sources/jellyfin_client_provider.h"
#include "app/features/auth/data/discovery/server_discovery.h"
#include "app/features/auth/domain/repositories/i_auth_repository.h"
#include "platform/state/container.h"

#include <memory>

namespace velmo::auth {

// The sign-in repository. Every operation talks to the address it is given through a client of
// its own, made for that operation: checking an address or signing in never touches the client of
// the signed-in session, which follows the registry alone. Nothing is stored here; the new source
// reaches the registry (and its token the credential store) through the sign-in controller.
class AuthRepository final : public IAuthRepository {
public:
    explicit AuthRepository(std::shared_ptr<const sources::JellyfinClientFactory> clients,
                            std::shared_ptr<Clock> clock = Clock::system(), DiscoveryOptions discovery = {});

    QCoro::Task<Result<bool>> validateServer(QString url) override;
    QCoro::Task<Result<sources::AuthResponse>> login(QString serverUrl, QString username, QString password) override;
    QCoro::Task<Result<QuickConnectResult>> initiateQuickConnect(QString url) override;
    QCoro::Task<Result<sources::AuthResponse>> checkQuickConnect(QString url, QString secret) override;
    std::unique_ptr<IServerDiscovery> discoverServers() override;

private:
    std::shared_ptr<jellyfin::JellyfinClient> clientFor(const QString &url) const;

    std::shared_ptr<const sources::JellyfinClientFactory> m_clients;
    std::shared_ptr<Clock> m_clock;
    DiscoveryOptions m_discovery;
};

// One trailing "/" removed.
QString withoutTrailingSlash(const QString &url);

// Where discovery sends its probe (tests answer on loopback).
extern const state::Provider<DiscoveryOptions> discoveryOptionsProvider;
extern const state::FutureProvider<std::shared_ptr<IAuthRepository>> authRepositoryProvider;

} // namespace velmo::auth
