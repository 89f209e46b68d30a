#include "app/features/player/data/handler/velmo_audio_handler.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "platform/logging/logger.h"

namespace velmo::player {

namespace {

const QString kTag = QStringLiteral("[AudioHandler] ");

using CatalogValue = state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>>;

QCoro::Task<std::shared_ptr<VelmoAudioHandler>> createAudioHandler(state::Ref ref)
{
    const auto store = ref.read(core::sharedPreferencesProvider).requireValue();
    const bool hardware = store->getBool(QStringLiteral("hardware_acceleration")).value_or(true);
    auto handler = std::make_shared<VelmoAudioHandler>(hardware);

    // The hand-over of the active source's catalogue, now and after every change of source. A
    // catalogue that cannot be made is logged and left out: playback then fails on its own.
    std::weak_ptr<VelmoAudioHandler> weak = handler;
    ref.listen(
        catalog::mediaRepositoryProvider,
        [weak](const CatalogValue &value) {
            auto target = weak.lock();
            if (!target || value.isLoading())
                return;
            if (value.isError()) {
                logger().warning(kTag + QStringLiteral("The catalogue of the active source is not available: ")
                                 + value.error()->message());
                return;
            }
            target->setCatalog(*value.value());
        },
        true);
    try {
        handler->setPlaybackPreferences(co_await ref.readFuture(playbackPreferencesServiceProvider));
    } catch (...) {
        logger().warning(kTag + QStringLiteral("The remembered audio choices are not available: ")
                         + describeException(std::current_exception()));
    }
    co_return handler;
}

} // namespace

const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider =
    state::futureProvider<std::shared_ptr<VelmoAudioHandler>>(QStringLiteral("audioHandlerProvider"), &createAudioHandler)
        .noRetry();

} // namespace velmo::player
