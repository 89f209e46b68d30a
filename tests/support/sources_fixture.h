/*
 * Gives tests of the media sources a state container whose storage lives in memory.
 * sourcesTestOverrides() lists the replaced providers, and SourcesFixture owns the stores and
 * builds the container over them. The stores outlast the container, so recreate() can stand for an
 * app restart that finds the saved data again. The accessors read the current container, and the
 * free functions at the end build server records to put into it.
 */
#pragma once

#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/session_provider.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <memory>
#include <vector>

namespace velmo::test {

// The cells a test of the sources replaces: in-memory stores and short client time-outs.
inline std::vector<state::Override> sourcesTestOverrides(std::shared_ptr<storage::PreferenceStore> store,
                                                         std::shared_ptr<storage::ICredentialStore> credentials)
{
    // Three seconds to connect and three to receive keep a test against a silent server short.
    jellyfin::JellyfinHttpSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(3000);
    settings.receiveTimeout = std::chrono::milliseconds(3000);
    return {core::sharedPreferencesProvider.overrideWithValue(std::move(store)),
            core::credentialStoreProvider.overrideWithValue(std::move(credentials)),
            sources::jellyfinHttpSettingsProvider.overrideWithValue(settings)};
}

// A container over in-memory stores and short client time-outs.
struct SourcesFixture {
    // Held by its interface, since a test may pass in a store of its own. The credentials keep
    // their concrete type, so tests can use whatever the in-memory class offers beyond the
    // interface.
    std::shared_ptr<storage::PreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    // Declared after the stores, so it is destroyed before the fixture lets go of them.
    std::unique_ptr<state::Container> container;

    explicit SourcesFixture(std::shared_ptr<storage::PreferenceStore> withStore = {},
                            std::vector<state::Override> extra = {})
    {
        // The given store has to be in place before recreate(), which hands it to the container.
        // Without one, the in-memory default stays.
        if (withStore)
            store = std::move(withStore);
        recreate(std::move(extra));
    }
    virtual ~SourcesFixture() = default;

    // A new container over the same stores: what a restart of the app sees.
    void recreate(std::vector<state::Override> extra = {})
    {
        // The old container goes before the new one is built, so two containers never work on the
        // same stores at once. References and notifiers taken from the old one must be fetched
        // again.
        container.reset();
        auto overrides = sourcesTestOverrides(store, credentials);
        // Extra overrides follow the standard ones and are not remembered. A test that passed some
        // to the constructor must pass them again here if the new container needs them.
        for (auto &o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<state::Container>(std::move(overrides));
    }

    // The reference is good until the next recreate().
    state::Container &c() { return *container; }

    QList<sources::MediaServer> servers() { return awaitTask(c().future(sources::configuredServersProvider)); }
    std::optional<QString> activeId() { return awaitTask(c().future(sources::activeServerIdProvider)); }
    // Gives the notifier itself, for calling its methods, where servers() gives the list it
    // provides.
    std::shared_ptr<sources::ConfiguredServers> registry()
    {
        return c().read(sources::configuredServersProvider.notifier());
    }
    std::shared_ptr<sources::ActiveServerId> active() { return c().read(sources::activeServerIdProvider.notifier()); }
    // The session of the active source once it has settled.
    std::optional<sources::AuthResponse> session() { return awaitTask(c().future(sources::sessionProvider)); }
};

inline sources::MediaServer jellyfinServer(const QString &user, const QString &url, const QString &token)
{
    sources::MediaServer s;
    // User "u" at url "x" gets the id "u@x", so the same user on two servers makes two distinct
    // records. The name and userId are both the plain user.
    s.id = user + QLatin1Char('@') + url;
    s.name = user;
    s.url = url;
    s.token = token;
    s.userId = user;
    s.type = sources::ServerType::jellyfin;
    return s;
}

// A share as the FTP/SFTP form makes it.
inline sources::MediaServer fileShareServer(sources::ServerType type, const QString &host, int port,
                                            const QString &user, const QString &password)
{
    // The type's name is the prefix of both id and url. If it is "sftp", host "nas" and port 22
    // give the id "sftp_nas_22" and the name "SFTP (nas)". The user is not part of the id, so two
    // users of one host and port share it.
    const auto kind = sources::serverTypeName(type);
    sources::MediaServer s;
    s.type = type;
    s.id = kind + QLatin1Char('_') + host + QLatin1Char('_') + QString::number(port);
    s.url = kind + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
    s.name = kind.toUpper() + QStringLiteral(" (") + host + QLatin1Char(')');
    s.userId = user;
    s.username = user;
    s.password = password;
    s.port = port;
    s.rootPath = QStringLiteral("/");
    return s;
}

} // namespace velmo::test
