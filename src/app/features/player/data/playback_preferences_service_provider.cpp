/*
 * Defines the provider that builds the preferences service once the preference store is ready.
 */
#include "app/features/player/data/playback_preferences_service_provider.h"

#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::player {

QCoro::Task<std::shared_ptr<PlaybackPreferencesService>> buildPlaybackPreferencesService(state::Ref ref)
{
    auto store = co_await ref.watchFuture(core::sharedPreferencesProvider);
    // The service keeps this pointer, so the store lives at least as long as the service does.
    co_return std::make_shared<PlaybackPreferencesService>(std::move(store));
}

const state::FutureProvider<std::shared_ptr<PlaybackPreferencesService>> playbackPreferencesServiceProvider =
    state::futureProvider<std::shared_ptr<PlaybackPreferencesService>>(
        QStringLiteral("playbackPreferencesServiceProvider"), &buildPlaybackPreferencesService)
        .noRetry();

} // namespace velmo::player
