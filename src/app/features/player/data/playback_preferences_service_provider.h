#pragma once

#include "app/features/player/data/playback_preferences_service.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmo::player {

QCoro::Task<std::shared_ptr<PlaybackPreferencesService>> buildPlaybackPreferencesService(state::Ref ref);

// The service over the preference store: waits for the store and lives for the whole run; it is
// rebuilt only when the store cell changes.
extern const state::FutureProvider<std::shared_ptr<PlaybackPreferencesService>> playbackPreferencesServiceProvider;

} // namespace velmo::player
