#pragma once

#include "app/core/device/device_info_provider.h"
#include "app/jellyfin_api/jellyfin_client.h"
#include "platform/state/container.h"

#include <memory>
#include <optional>

namespace velmo::sources {

// Makes media-server clients that speak as this installation: the client name "Korvel Velmo",
// this device's name and id, and the version "1.0.10".
class JellyfinClientFactory {
public:
    JellyfinClientFactory(core::DeviceInfo device, jellyfin::JellyfinHttpSettings settings);

    // A client for `baseUrl` (none: a client without a server, whose requests fail).
    std::shared_ptr<jellyfin::JellyfinClient> make(std::optional<QString> baseUrl) const;

private:
    jellyfin::JellyfinCredentials m_credentials;
    jellyfin::JellyfinHttpSettings m_settings;
};

// Time-outs of the media-server client (tests shorten them).
extern const state::Provider<jellyfin::JellyfinHttpSettings> jellyfinHttpSettingsProvider;

// The one factory of media-server clients; the sign-in uses it for short-lived clients of the
// addresses it tries, so the signed-in session's client is never re-pointed.
extern const state::FutureProvider<std::shared_ptr<const JellyfinClientFactory>> jellyfinClientFactoryProvider;

// The media-server client bound to the active source: its address and, for a Jellyfin source, its
// token and user id. Rebuilt whenever the active source changes (it watches it); kept for the run.
// When the server refuses the token (401 or 403), refusedSignInsProvider is told.
extern const state::FutureProvider<std::shared_ptr<jellyfin::JellyfinClient>> jellyfinClientProvider;

} // namespace velmo::sources
