#pragma once

#include "app/features/auth/data/discovery/server_discovery.h"
#include "app/features/auth/domain/repositories/i_auth_repository.h"
#include "app/jellyfin_api/jellyfin_client.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <memory>

namespace velmo::auth {

// The sign-in repository over the shared media-server client.
class AuthRepository final : public IAuthRepository {
public:
    AuthRepository(std::shared_ptr<jellyfin::JellyfinClient> client, std::shared_ptr<storage::PreferenceStore> store,
                   std::shared_ptr<Clock> clock = Clock::system(), DiscoveryOptions discovery = {});

    QCoro::Task<Result<bool>> validateServer(QString url) override;
    QCoro::Task<Result<sources::AuthResponse>> login(QString serverUrl, QString username, QString password) override;
    QCoro::Task<Result<QuickConnectResult>> initiateQuickConnect(QString url) override;
    QCoro::Task<Result<sources::AuthResponse>> checkQuickConnect(QString url, QString secret) override;
    std::unique_ptr<IServerDiscovery> discoverServers() override;

private:
    // Remembers who signed in where; the token itself goes to the credential store with the source.
    QCoro::Task<> rememberSignIn(QString url, QString userId);

    std::shared_ptr<jellyfin::JellyfinClient> m_client;
    std::shared_ptr<storage::PreferenceStore> m_store;
    std::shared_ptr<Clock> m_clock;
    DiscoveryOptions m_discovery;
};

// One trailing "/" removed.
QString withoutTrailingSlash(const QString &url);

// Where discovery sends its probe (tests answer on loopback).
extern const state::Provider<DiscoveryOptions> discoveryOptionsProvider;
extern const state::FutureProvider<std::shared_ptr<IAuthRepository>> authRepositoryProvider;

} // namespace velmo::auth
