#pragma once

#include "app/jellyfin_api/jellyfin_client.h"
#include "platform/state/container.h"

#include <memory>

namespace velmo::sources {

// Time-outs of the media-server client (tests shorten them).
extern const state::Provider<jellyfin::JellyfinHttpSettings> jellyfinHttpSettingsProvider;

// The one media-server client, bound to the active source: its address and, for a Jellyfin
// source, its token and user id. Kept for the whole run; rebuilt when the active source changes.
extern const state::FutureProvider<std::shared_ptr<jellyfin::JellyfinClient>> jellyfinClientProvider;

} // namespace velmo::sources
