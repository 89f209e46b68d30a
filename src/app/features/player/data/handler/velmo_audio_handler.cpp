#include "app/features/player/data/handler/velmo_audio_handler.h"

#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::player {

namespace {

QCoro::Task<std::shared_ptr<VelmoAudioHandler>> createAudioHandler(state::Ref ref)
{
    const auto store = ref.read(core::sharedPreferencesProvider).requireValue();
    const bool hardware = store->getBool(QStringLiteral("hardware_acceleration")).value_or(true);
    co_return std::make_shared<VelmoAudioHandler>(hardware);
}

} // namespace

const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider =
    state::futureProvider<std::shared_ptr<VelmoAudioHandler>>(QStringLiteral("audioHandlerProvider"), &createAudioHandler)
        .noRetry();

} // namespace velmo::player
