/*
 * Builds the audio handler that playback runs on and publishes it through an asynchronous
 * provider. A platform record supplies factories for the engine, media session, audio session and
 * wake lock; the creation coroutine calls them, moves the results into the handler, then ties the
 * handler to the active catalogue and the remembered audio choices. Missing media controls,
 * catalogue or remembered choices are logged and do not stop the handler from being returned.
 */
#include "app/features/player/data/handler/audio_handler_provider.h"

#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "platform/logging/log_category.h"
#include "platform/media_session/mpris_media_session.h"

#include <QDBusConnection>

namespace velmo::player {

namespace {

const LogCategory kLog{QStringLiteral("AudioHandler")};

using CatalogValue = state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>>;

media_session::MediaSessionConfig sessionConfig()
{
    media_session::MediaSessionConfig config;
    config.identity = QStringLiteral("Korvel Velmo");
    config.channelId = QStringLiteral("com.korvelworks.velmo.channel.audio");
    config.channelName = QStringLiteral("Korvel Velmo Playback");
    config.fastForwardInterval = std::chrono::seconds(10);
    config.rewindInterval = std::chrono::seconds(10);
    return config;
}

// Returns null when registration on the session bus fails, so playback has to work without a media
// session.
std::shared_ptr<media_session::IMediaSession> systemMediaSession()
{
    auto session = media_session::MprisMediaSession::create(QDBusConnection::sessionBus(), sessionConfig());
    if (!session) {
        kLog.warning(QStringLiteral("Running without system media controls: ") + session.error().message());
        return nullptr;
    }
    // Logged before the return because the next line moves the session out.
    kLog.info(QStringLiteral("Media controls registered as ") + (*session)->serviceName());
    return std::shared_ptr<media_session::IMediaSession>(std::move(*session));
}

// Fills in factories only; nothing is created until createAudioHandler calls them.
AudioHandlerPlatform desktopPlatform(state::Ref &)
{
    AudioHandlerPlatform platform;
    platform.makeEngine = [](bool hardware) -> std::shared_ptr<IMediaEngine> {
        return std::make_shared<MpvEngine>(hardware);
    };
    platform.makeMediaSession = &systemMediaSession;
    platform.makeAudioSession = [] { return std::make_shared<media_session::ReportingAudioSession>(); };
    platform.makeWakeLock = [] { return std::make_shared<power::ScreenSaverWakeLock>(); };
    return platform;
}

// Takes `ref` by value so that the coroutine keeps its own copy across the co_await below.
QCoro::Task<std::shared_ptr<VelmoAudioHandler>> createAudioHandler(state::Ref ref)
{
    // Read without awaiting, so the preferences must already be loaded when this provider is first
    // read.
    const auto store = ref.read(core::sharedPreferencesProvider).requireValue();
    // Hardware acceleration is on unless it was stored as off: with no stored value, makeEngine
    // receives true.
    const bool hardware = store->getBool(QStringLiteral("hardware_acceleration")).value_or(true);
    const auto platform = ref.read(audioHandlerPlatformProvider);

    VelmoAudioHandler::Parts parts;
    // The engine factory is called unchecked and must be set; the other three may be empty, which
    // leaves their part null.
    parts.engine = platform.makeEngine(hardware);
    parts.mediaSession = platform.makeMediaSession ? platform.makeMediaSession() : nullptr;
    if (platform.makeAudioSession)
        parts.audioSession = platform.makeAudioSession();
    if (platform.makeWakeLock)
        parts.wakeLock = platform.makeWakeLock();
    parts.localProgress = ref.read(catalog::localPlaybackProgressRepositoryProvider);
    parts.clock = ref.clock();
    auto handler = std::make_shared<VelmoAudioHandler>(std::move(parts));
    // Not awaited: the engine finishes on its own thread, and its destruction waits for that.
    ref.onDispose([engine = handler->sharedEngine()] { engine->dispose(); });

    // The active source's catalogue, now and after every change of source. One that cannot be
    // made is logged and left out: playback then fails on its own.
    std::weak_ptr<VelmoAudioHandler> weak = handler;
    // The listener holds the handler weakly, so the subscription does not keep it alive. It is
    // registered before the co_await, so source changes are followed even while the preferences
    // are still loading.
    ref.listen(
        catalog::mediaRepositoryProvider,
        [weak](const CatalogValue &value) {
            auto target = weak.lock();
            // While a new source loads, the handler keeps the repository it had.
            if (!target || value.isLoading())
                return;
            if (value.isError()) {
                kLog.warning(QStringLiteral("The catalogue of the active source is not available: ")
                             + value.error()->message());
                // An error also leaves the previous repository in place, if there was one.
                return;
            }
            target->setRepository(*value.value());
        },
        true);
    // The await is inside the try so that a failed preferences service costs only the remembered
    // choices; the handler is still returned.
    try {
        handler->setPreferencesService(co_await ref.readFuture(playbackPreferencesServiceProvider));
    } catch (...) {
        kLog.warning(QStringLiteral("The remembered audio choices are not available: ")
                     + describeException(std::current_exception()));
    }
    co_return handler;
}

} // namespace

// createAudioHandler gets its factories through this provider instead of calling desktopPlatform
// directly, so replacing the provider's value changes every part it builds.
const state::Provider<AudioHandlerPlatform> audioHandlerPlatformProvider =
    state::provider<AudioHandlerPlatform>(QStringLiteral("audioHandlerPlatformProvider"), &desktopPlatform);

const state::FutureProvider<std::shared_ptr<VelmoAudioHandler>> audioHandlerProvider =
    state::futureProvider<std::shared_ptr<VelmoAudioHandler>>(QStringLiteral("audioHandlerProvider"),
                                                              &createAudioHandler)
        .noRetry();

} // namespace velmo::player
