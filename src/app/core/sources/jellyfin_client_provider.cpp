/*
 * Builds the media-server client of the active source from cells that depend on one another: the
 * time-outs and the device record feed a factory, and the factory and the active source's details
 * feed the client. A change of source therefore gives a new client instead of altering the old
 * one. Refused sign-ins travel the other way, from the client through a queued call to the
 * notifier that records them.
 */
#include "app/core/sources/jellyfin_client_provider.h"

#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/session_provider.h"

#include <QCoreApplication>

namespace velmo::sources {

JellyfinClientFactory::JellyfinClientFactory(core::DeviceInfo device, jellyfin::JellyfinHttpSettings settings)
    // The client name and version are fixed texts, not the device record's (they hold the same).
    : m_credentials{QStringLiteral("Korvel Velmo"), device.deviceName, device.deviceId, QStringLiteral("1.0.10")},
      m_settings(std::move(settings))
{}

std::shared_ptr<jellyfin::JellyfinClient> JellyfinClientFactory::make(std::optional<QString> baseUrl) const
{
    // Every call gives a separate client, so a session set on one does not reach another.
    return std::make_shared<jellyfin::JellyfinClient>(std::move(baseUrl), m_credentials, m_settings);
}

namespace {

QCoro::Task<std::shared_ptr<const JellyfinClientFactory>> buildFactory(state::Ref ref)
{
    const auto device = co_await ref.watchFuture(core::deviceInfoProvider);
    // The time-outs are watched too: replacing them makes a new factory and, through it, a new
    // client.
    co_return std::make_shared<const JellyfinClientFactory>(device, ref.watch(jellyfinHttpSettingsProvider));
}

QCoro::Task<std::shared_ptr<jellyfin::JellyfinClient>> buildClient(state::Ref ref)
{
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    const auto factory = co_await ref.watchFuture(jellyfinClientFactoryProvider);
    // Without an active source a client is still made, so those waiting for this cell get an
    // object and not null.
    auto client = factory->make(server ? std::optional<QString>(server->url) : std::nullopt);
    // Only a Jellyfin source has a session; file shares (and kinds never created) get none.
    if (server && server->isJellyfin()) {
        client->setSession(server->token, server->userId);
        // Read and not watched, so that a recorded refusal does not rebuild the client. The weak
        // pointer keeps the observer stored in the client from holding the notifier alive.
        const std::weak_ptr<RefusedSignIns> refusals = ref.read(refusedSignInsProvider.notifier());
        // The id and token are copies of what this client signed in with; the refusal still names
        // that session when another source has become active before the queued call runs.
        client->setSessionRefusedObserver([refusals, id = server->id, token = server->token] {
            // Told from the event loop, once the failed request has unwound: the sign-in state
            // it changes takes the user to the login.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [refusals, id, token] {
                    if (const auto alive = refusals.lock())
                        alive->refuse(id, token);
                },
                Qt::QueuedConnection);
        });
    }
    co_return client;
}

} // namespace

const state::Provider<jellyfin::JellyfinHttpSettings> jellyfinHttpSettingsProvider =
    state::provider<jellyfin::JellyfinHttpSettings>(QStringLiteral("jellyfinHttpSettingsProvider"),
                                                    [](state::Ref &) { return jellyfin::JellyfinHttpSettings{}; });

const state::FutureProvider<std::shared_ptr<const JellyfinClientFactory>> jellyfinClientFactoryProvider =
    state::futureProvider<std::shared_ptr<const JellyfinClientFactory>>(QStringLiteral("jellyfinClientFactoryProvider"),
                                                                        &buildFactory);

const state::FutureProvider<std::shared_ptr<jellyfin::JellyfinClient>> jellyfinClientProvider =
    state::futureProvider<std::shared_ptr<jellyfin::JellyfinClient>>(QStringLiteral("jellyfinClientProvider"),
                                                                     &buildClient);

} // namespace velmo::sources
