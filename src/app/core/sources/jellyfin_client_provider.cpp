#include "app/core/sources/jellyfin_client_provider.h"

#include "app/core/device/device_info_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/source_bound_cells.h"

namespace velmo::sources {

namespace {

QCoro::Task<std::shared_ptr<jellyfin::JellyfinClient>> buildClient(state::Ref ref)
{
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    const auto device = co_await ref.watchFuture(core::deviceInfoProvider);
    const auto settings = ref.watch(jellyfinHttpSettingsProvider);
    const jellyfin::JellyfinCredentials credentials{QStringLiteral("Korvel Velmo"), device.deviceName, device.deviceId,
                                                    QStringLiteral("1.0.10")};
    auto client = std::make_shared<jellyfin::JellyfinClient>(
        server ? std::optional<QString>(server->url) : std::nullopt, credentials, settings);
    if (server && server->isJellyfin())
        client->setSession(server->token, server->userId);
    co_return client;
}

const bool registered = [] {
    registerSourceBoundCell(10, [](state::Container &c) { c.invalidate(jellyfinClientProvider); });
    return true;
}();

} // namespace

const state::Provider<jellyfin::JellyfinHttpSettings> jellyfinHttpSettingsProvider =
    state::provider<jellyfin::JellyfinHttpSettings>(QStringLiteral("jellyfinHttpSettingsProvider"),
                                                    [](state::Ref &) { return jellyfin::JellyfinHttpSettings{}; });

const state::FutureProvider<std::shared_ptr<jellyfin::JellyfinClient>> jellyfinClientProvider =
    state::futureProvider<std::shared_ptr<jellyfin::JellyfinClient>>(QStringLiteral("jellyfinClientProvider"),
                                                                       &buildClient);

} // namespace velmo::sources
