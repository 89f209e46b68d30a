#include "app/features/player/presentation/providers/player_controller.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/sources/user_repository.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/data/playback_preferences_service_provider.h"
#include "app/features/player/domain/playback/audio_stream_choice.h"
#include "app/features/player/domain/playback/engine_track_ids.h"
#include "app/features/player/domain/playback/stream_address_rules.h"
#include "app/features/player/presentation/providers/player_refresh_targets.h"
#include "platform/logging/log_category.h"
#include "platform/security/redactor.h"

#include <QObject>

#include <algorithm>
#include <cmath>

namespace velmo::player {

using media::MediaItem;
using media::MediaStream;
using settings::QualityProfile;
using namespace std::chrono_literals;

namespace {

const LogCategory kLog{QStringLiteral("PlayerController")};

// A message for the screen: whatever it quotes, never a secret.
QString shown(const QString &text)
{
    return security::redact(text);
}

QString displayName(const std::optional<MediaStream> &stream)
{
    if (stream && stream->displayTitle)
        return *stream->displayTitle;
    if (stream && stream->language)
        return stream->language->toUpper();
    return QStringLiteral("Desconocido");
}

std::optional<MediaStream> streamWithIndex(const QList<MediaStream> &streams, std::optional<qint64> index)
{
    for (const auto &stream : streams)
        if (stream.index == index)
            return stream;
    return std::nullopt;
}

bool hasTrack(const QList<EngineTrack> &tracks, const QString &id)
{
    return std::any_of(tracks.begin(), tracks.end(), [&](const EngineTrack &t) { return t.id == id; });
}

EngineTrack offTrack()
{
    return EngineTrack{QStringLiteral("no"), QStringLiteral("None"), std::nullopt, QStringLiteral("unknown"), std::nullopt};
}

EngineTrack trackRequest(const QString &id, const QString &type, std::optional<qint64> index)
{
    return EngineTrack{id, std::nullopt, std::nullopt, type,
                       index ? std::optional<int>(int(*index)) : std::nullopt};
}

QString indexText(std::optional<qint64> index)
{
    return index ? QString::number(*index) : QStringLiteral("null");
}

qint64 wholeSeconds(std::chrono::microseconds position)
{
    return position.count() / 1'000'000;
}

// The segment rules' time of a position: its whole milliseconds, in seconds.
double segmentTime(std::chrono::microseconds position)
{
    return double(position.count() / 1000) / 1000.0;
}

std::chrono::microseconds fromSegmentSeconds(double seconds)
{
    return std::chrono::microseconds(qint64(std::trunc(seconds * 1000.0)) * 1000);
}

struct CoveringSegment {
    QString kind;
    media::SkippableSegment segment;
};

std::optional<CoveringSegment> segmentCovering(const media::IntroTimestamps &timestamps, double t)
{
    for (const auto &[kind, segment] : timestamps.segments) {
        if (segment.valid && segment.start <= t && t < segment.end)
            return CoveringSegment{kind, segment};
    }
    return std::nullopt;
}

// The item's own media source with the negotiated id, when it lists streams; else the
// negotiated source's streams.
QList<MediaStream> streamListFor(const MediaItem &item, const media::MediaSource &negotiated)
{
    if (item.mediaSources) {
        for (const auto &own : *item.mediaSources) {
            if (own.id == negotiated.id && own.mediaStreams && !own.mediaStreams->isEmpty())
                return *own.mediaStreams;
        }
    }
    return negotiated.mediaStreams.value_or(QList<MediaStream>{});
}

QList<MediaStream> streamsFromEngine(const QList<EngineTrack> &tracks, bool audio)
{
    QList<MediaStream> out;
    for (qsizetype p = 0; p < tracks.size(); ++p) {
        const auto &track = tracks[p];
        bool numeric = false;
        const qint64 id = track.id.toLongLong(&numeric);
        MediaStream stream;
        stream.index = numeric ? id : qint64(p + 1);
        stream.language = track.language;
        stream.type = audio ? QStringLiteral("Audio") : QStringLiteral("Subtitle");
        if (track.title && !track.title->isEmpty())
            stream.displayTitle = *track.title;
        else if (track.language)
            stream.displayTitle = track.language->toUpper();
        else
            stream.displayTitle = (audio ? QStringLiteral("Audio ") : QStringLiteral("Subtítulo ")) +
                                  QString::number(*stream.index);
        out.append(stream);
    }
    return out;
}

// The handler could not open the address: the player closes with the handler's own message.
class LoadFailure final : public Error {
public:
    using Error::Error;
};

// Engine requests made from listeners are not waited for; their failures are the engine's to log.
QCoro::Task<void> request(QCoro::Task<Result<void>> task)
{
    co_await std::move(task);
}

QCoro::Task<void> fetchTimestamps(std::weak_ptr<PlayerController> weak,
                                  std::shared_ptr<catalog::IMediaRepository> repository, QString itemId)
{
    const auto answer = co_await repository->getIntroTimestamps(itemId);
    auto self = weak.lock();
    if (!answer || !self || !self->mounted())
        co_return;
    // An answer for an item that is no longer played is dropped.
    const auto &now = self->state();
    if (!now.currentItem || now.currentItem->id != itemId)
        co_return;
    self->setState(now.with(&PlayerState::currentTimestamps, *answer));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cell and its subscriptions

PlayerState PlayerController::build(state::Ref &ref)
{
    const auto handlerValue = ref.watch(audioHandlerProvider);
    m_bufferingWatchdog.reset();
    // Every connection of this build ends with it.
    auto context = std::make_shared<std::unique_ptr<QObject>>(std::make_unique<QObject>());
    ref.onDispose([this, context] {
        context->reset();
        m_bufferingWatchdog.reset();
    });
    if (const auto *handler = handlerValue.value(); handler && *handler && handlerValue.isData())
        subscribe(*handler, context->get());
    return PlayerState{};
}

void PlayerController::subscribe(const std::shared_ptr<VelmoAudioHandler> &handler, QObject *context)
{
    IMediaEngine *engine = &handler->engine();
    QObject::connect(handler.get(), &VelmoAudioHandler::playbackStateChanged, context,
                     [this](const media_session::PlaybackState &playback) { onHandlerState(playback); });
    QObject::connect(engine, &IMediaEngine::playingStream, context,
                     [this](bool playing) { update(state().with(&PlayerState::isPlaying, playing)); });
    QObject::connect(engine, &IMediaEngine::bufferingStream, context, [this](bool buffering) { onBuffering(buffering); });
    QObject::connect(engine, &IMediaEngine::positionStream, context,
                     [this](std::chrono::microseconds position) { onPosition(position); });
    QObject::connect(engine, &IMediaEngine::durationStream, context, [this](std::chrono::microseconds duration) {
        update(state().with(&PlayerState::duration, duration));
    });
    QObject::connect(engine, &IMediaEngine::volumeStream, context,
                     [this](double volume) { update(state().with(&PlayerState::volume, volume)); });
    QObject::connect(engine, &IMediaEngine::tracksStream, context, [this](const EngineTracks &tracks) { onTracks(tracks); });
    QObject::connect(engine, &IMediaEngine::trackSelectionStream, context,
                     [this](const EngineTrackSelection &selection) { onSelection(selection); });
    // Completion moves the handler on by itself; the controller follows its now-playing item, and
    // closes the player when nothing follows.
    QObject::connect(handler.get(), &VelmoAudioHandler::nowPlayingChanged, context,
                     [this](const std::optional<media_session::NowPlayingItem> &item) { onNowPlaying(item); });
    QObject::connect(handler.get(), &VelmoAudioHandler::playbackFinished, context, [this] { onPlaybackFinished(); });
    QObject::connect(engine, &IMediaEngine::errorStream, context, [this](const EngineError &error) {
        auto next = state();
        next.statusMessage =
            shown(QStringLiteral("Problema de reproducción: ") + error.message + QStringLiteral(". Intentando recuperar..."));
        next.shouldExit = false;
        update(next);
    });
    QObject::connect(engine, &IMediaEngine::audioOutputUnavailable, context, [this] { onAudioOutputUnavailable(); });
    QObject::connect(engine, &IMediaEngine::subtitleTextStream, context, [this](const std::optional<QString> &text) {
        if (text != state().currentSubtitleText)
            update(state().with(&PlayerState::currentSubtitleText, text));
    });
    QObject::connect(engine, &IMediaEngine::tracksStream, context,
                     [this](const EngineTracks &tracks) { fillServerTracksFromEngine(tracks); });

    // The handler's two streams give their current value as soon as the state exists.
    std::weak_ptr<VelmoAudioHandler> weak = handler;
    QMetaObject::invokeMethod(
        context,
        [this, weak] {
            if (auto current = weak.lock(); current && mounted()) {
                onHandlerState(current->playbackState());
                onNowPlaying(current->nowPlaying());
            }
        },
        Qt::QueuedConnection);
}

void PlayerController::update(PlayerState next)
{
    if (mounted())
        setState(std::move(next));
}

std::shared_ptr<VelmoAudioHandler> PlayerController::currentHandler() const
{
    if (!mounted())
        return nullptr;
    const auto value = ref().container().read(audioHandlerProvider);
    const auto *handler = value.value();
    return handler ? *handler : nullptr;
}

std::shared_ptr<VelmoAudioHandler> PlayerController::requireHandler() const
{
    auto handler = currentHandler();
    if (!handler)
        throw StateError(kNoHandler);
    return handler;
}

IMediaEngine &PlayerController::engine() const
{
    return requireHandler()->engine();
}

void PlayerController::resetSegmentBookkeeping()
{
    m_disabledSegmentKinds.clear();
    m_lastAutoSkipKind.reset();
    m_lastAutoSkipTarget.reset();
}

void PlayerController::onHandlerState(const media_session::PlaybackState &playback)
{
    if (playback.processingState != media_session::ProcessingState::error)
        return;
    auto next = state();
    next.isPlaying = false;
    next.isBuffering = false;
    next.statusMessage = shown(playback.errorMessage.value_or(QStringLiteral("No se pudo cargar el video.")));
    update(next);
}

void PlayerController::onBuffering(bool buffering)
{
    update(state().with(&PlayerState::isBuffering, buffering));
    m_bufferingWatchdog.reset();
    if (buffering && state().isPlaying)
        m_bufferingWatchdog = ref().clock()->startTimer(kBufferingWatchdog, [this] { onBufferingWatchdog(); });
}

void PlayerController::onBufferingWatchdog()
{
    if (!mounted() || !state().isBuffering)
        return;
    kLog.warning(QStringLiteral("Still buffering after 25 s: giving up on the stream"));
    // Through the handler, so the stop report and the handler's state agree with the exit.
    if (auto handler = currentHandler())
        handler->stop();
    requestExit(QStringLiteral("Error de red: La conexión con el servidor se ha perdido o es demasiado lenta."));
}

void PlayerController::onAudioOutputUnavailable()
{
    const auto &item = state().currentItem;
    const QString id = item ? item->id : QString();
    if (m_noSoundToldFor == id)
        return;
    m_noSoundToldFor = id;
    update(state().with(&PlayerState::statusMessage,
                        std::optional<QString>(QStringLiteral("Sin sonido: no se pudo abrir la salida de audio."))));
}

void PlayerController::onPlaybackFinished()
{
    // The handler stopped at the end with nothing to follow: the player closes as after a stop.
    auto next = state();
    next.isPlaying = false;
    next.currentItem.reset();
    next.shouldExit = true;
    next.statusMessage.reset();
    update(next);
    refreshLibrary();
}

void PlayerController::onPosition(std::chrono::microseconds position)
{
    if (wholeSeconds(position) == wholeSeconds(state().position))
        return;
    update(state().with(&PlayerState::position, position));
    checkSkippableSegments(position);
}

void PlayerController::onTracks(const EngineTracks &tracks)
{
    // No tracks: between two files. The next file's tracks are asked for anew.
    if (tracks.audio.isEmpty())
        m_audioAlignment.reset();
    if (tracks.subtitle.isEmpty())
        m_subtitleAlignment.reset();
    QList<EngineTrack> audio;
    for (const auto &track : tracks.audio)
        if (track.id != QLatin1String("no"))
            audio.append(track);
    auto next = state();
    next.audioTracks = audio;
    next.subtitleTracks = tracks.subtitle;
    update(next);
    checkAndApplyTrackSelection();
}

void PlayerController::fillServerTracksFromEngine(const EngineTracks &tracks)
{
    const auto audio = streamsFromEngine(tracks.audio, true);
    const auto subtitles = streamsFromEngine(tracks.subtitle, false);
    auto next = state();
    bool changed = false;
    if (next.serverAudioTracks.isEmpty() && !audio.isEmpty()) {
        next.serverAudioTracks = audio;
        changed = true;
    }
    if (next.serverSubtitleTracks.isEmpty() && !subtitles.isEmpty()) {
        next.serverSubtitleTracks = subtitles;
        changed = true;
    }
    if (changed)
        update(next);
}

void PlayerController::onSelection(const EngineTrackSelection &selection)
{
    auto next = state();
    next.selectedAudioTrack = selection.audio;
    next.selectedSubtitleTrack = selection.subtitle;
    update(next);
    checkAndApplyTrackSelection();
}

void PlayerController::onNowPlaying(const std::optional<media_session::NowPlayingItem> &item)
{
    if (!item)
        return;
    const auto &current = state().currentItem;
    if (current && current->id == item->id)
        return;
    syncWithBackgroundItem(item->id);
}

// ---------------------------------------------------------------------------------------------
// Segments

void PlayerController::checkSkippableSegments(std::chrono::microseconds position)
{
    const auto now = state();
    const auto mode = ref().read(settings::settingsProvider).skipIntroMode;
    if (!now.currentTimestamps || mode == settings::SkipMode::disabled)
        return;
    const double t = segmentTime(position);
    const auto covering = segmentCovering(*now.currentTimestamps, t);
    if (!covering) {
        if (now.showSkipButton) {
            auto next = now;
            next.showSkipButton = false;
            next.activeSkippableSegment.reset();
            update(next);
        }
        return;
    }
    const QString &kind = covering->kind;
    const double end = covering->segment.end;
    if (mode == settings::SkipMode::auto_) {
        if (m_disabledSegmentKinds.contains(kind))
            return;
        if (m_lastAutoSkipKind == kind && m_lastAutoSkipTarget && t < *m_lastAutoSkipTarget - 2) {
            kLog.warning(QStringLiteral("Auto-skip failed for ") + kind + QStringLiteral(" (still at ") +
                             QString::number(t) + QStringLiteral(", target was ") +
                             QString::number(*m_lastAutoSkipTarget) + QStringLiteral("). Disabling for this item."));
            m_disabledSegmentKinds.insert(kind);
            update(now.with(&PlayerState::showSkipButton, false));
            return;
        }
        kLog.info(QStringLiteral("Auto-skipping ") + kind + QStringLiteral(" to ") + QString::number(end) +
                      QStringLiteral("s"));
        m_lastAutoSkipKind = kind;
        m_lastAutoSkipTarget = end;
        if (auto handler = currentHandler())
            request(handler->engine().seek(fromSegmentSeconds(end)));
        auto next = now;
        next.statusMessage = QStringLiteral("Saltando ") + kind + QStringLiteral("...");
        next.showSkipButton = false;
        update(next);
        return;
    }
    if (now.showSkipButton && now.activeSkippableSegment == kind)
        return;
    auto next = now;
    next.showSkipButton = true;
    next.activeSkippableSegment = kind;
    update(next);
}

QCoro::Task<void> PlayerController::skipCurrentSegment()
{
    auto self = shared_from_this();
    const auto now = state();
    if (!now.currentTimestamps)
        co_return;
    const auto covering = segmentCovering(*now.currentTimestamps, segmentTime(now.position));
    if (!covering)
        co_return;
    const auto target = fromSegmentSeconds(covering->segment.end);
    co_await engine().seek(target);
    update(state().with(&PlayerState::showSkipButton, false));
}

// ---------------------------------------------------------------------------------------------
// The play request

void PlayerController::requestExit(const QString &message)
{
    auto next = state();
    next.shouldExit = true;
    next.statusMessage = shown(message);
    update(next);
}

void PlayerController::setExit(const QString &message)
{
    if (!mounted())
        return;
    requestExit(message);
    // The player closes: what still plays stops, with its stop report and the media controls
    // told (a request that never started playback has nothing to report). A transition that
    // runs belongs to another request, which goes on.
    if (auto handler = currentHandler(); handler && !handler->isTransitioning())
        handler->stop();
}

void PlayerController::fetchIntroTimestamps(std::shared_ptr<catalog::IMediaRepository> repository, QString itemId)
{
    fetchTimestamps(weak_from_this(), std::move(repository), std::move(itemId));
}

QCoro::Task<std::optional<QString>> PlayerController::rememberedAudioText(MediaItem item)
{
    auto self = shared_from_this();
    const auto preferences = co_await ref().readFuture(playbackPreferencesServiceProvider);
    const auto serverLanguage = co_await ref().readFuture(sources::audioLanguagePreferenceProvider);
    std::optional<QString> text;
    if (item.seriesId)
        text = preferences->getSeriesPreference(*item.seriesId);
    else if (item.type && item.type->toLower() == QLatin1String("movie"))
        text = preferences->getMoviePreference(item.id);
    if (!text && serverLanguage && !serverLanguage->isEmpty())
        text = serverLanguage;
    co_return text;
}

QCoro::Task<void> PlayerController::play(MediaItem item, std::optional<std::chrono::microseconds> startPosition,
                                         PlayRequestOptions options)
{
    auto self = shared_from_this();
    const auto start = startPosition.value_or(0us);
    resetSegmentBookkeeping();
    m_audioAlignment.reset();
    m_subtitleAlignment.reset();
    if (!state().currentItem || state().currentItem->id != item.id)
        m_noSoundToldFor.reset();
    {
        auto next = state();
        if (!next.currentItem || next.currentItem->id != item.id) {
            next.serverAudioTracks.clear();
            next.serverSubtitleTracks.clear();
            next.selectedAudioStreamIndex.reset();
            next.selectedSubtitleStreamIndex.reset();
        }
        next.position = start;
        if (options.quality)
            next.currentQuality = *options.quality;
        next.currentItem = item;
        next.shouldExit = false;
        next.currentTimestamps.reset();
        next.showSkipButton = false;
        update(next);
    }

    if (options.overrideStreamUrl && !options.overrideStreamUrl->isEmpty()) {
        auto handler = currentHandler();
        if (!handler)
            co_return;
        PlayMediaOptions media;
        media.startPosition = start;
        media.offlineServerId = options.offlineServerId;
        media.offlineTotalTicks = options.offlineTotalTicks;
        const QString noBase;
        const auto played = co_await handler->playMedia(*options.overrideStreamUrl, item, noBase, options.quality, media);
        if (!played) {
            if (!VelmoAudioHandler::isRefusal(played.error()))
                setExit(VelmoAudioHandler::loadFailureText(played.error()));
            throw Error(security::redact(played.error().message()));
        }
        co_return;
    }

    auto repository = co_await ref().readFuture(catalog::mediaRepositoryProvider);
    if (!mounted())
        co_return;
    const QualityProfile preset = !repository->capabilities().supportsServerTranscoding
                                      ? QualityProfile::direct
                                      : options.quality.value_or(state().currentQuality);
    update(state().with(&PlayerState::currentQuality, preset));

    std::optional<ParsedAudioPreference> remembered;
    std::optional<Result<media::PlaybackInfo>> negotiated;
    try {
        repository = co_await ref().readFuture(catalog::mediaRepositoryProvider);
        if (!mounted())
            co_return;
        fetchIntroTimestamps(repository, item.id);
        const qint64 bitrate = settings::maxStreamingBitrateOrUnlimited(preset);

        const auto rememberedText = co_await rememberedAudioText(item);
        remembered = ParsedAudioPreference::parse(rememberedText);
        if (!mounted())
            co_return;
        if (!state().selectedAudioStreamIndex && remembered && item.mediaSources && !item.mediaSources->isEmpty()) {
            const auto &own = item.mediaSources->first();
            if (own.mediaStreams) {
                if (const auto chosen = chooseAudioStream(*own.mediaStreams, *remembered))
                    update(state().with(&PlayerState::selectedAudioStreamIndex, chosen->index));
            }
        }

        catalog::PlaybackInfoOptions negotiation;
        negotiation.maxStreamingBitrate = bitrate;
        negotiation.audioStreamIndex = state().selectedAudioStreamIndex;
        negotiation.subtitleStreamIndex = state().selectedSubtitleStreamIndex;
        negotiation.forceTranscode = preset != QualityProfile::direct;
        auto answer = co_await repository->getPlaybackInfo(item.id, negotiation);
        negotiated.emplace(std::move(answer));
        if (!mounted())
            co_return;
    } catch (...) {
        const QString why = describeException(std::current_exception());
        kLog.error(QStringLiteral("Error playing media: ") + why);
        setExit(QStringLiteral("Error al preparar la reproducción: ") + why);
        co_return;
    }

    if (*negotiated)
        co_await onNegotiated(**negotiated, item, start, preset, remembered, repository);
    else
        co_await onNegotiationFailure(negotiated->error(), item, start, preset, repository);
}

QCoro::Task<void> PlayerController::onNegotiated(media::PlaybackInfo info, MediaItem item, std::chrono::microseconds start,
                                                 QualityProfile preset, std::optional<ParsedAudioPreference> remembered,
                                                 std::shared_ptr<catalog::IMediaRepository> repository)
{
    auto self = shared_from_this();
    try {
        if (info.mediaSources.isEmpty()) {
            const QString address = co_await repository->getStreamUrl(item.id, preset);
            if (!mounted())
                co_return;
            const auto server = ref().read(sources::activeServerDetailsProvider).valueOrNone().value_or(std::nullopt);
            const QString base = server ? server->url : QString();
            co_await handOver(address, item, base, preset, start, repository);
            co_return;
        }

        const media::MediaSource source = info.mediaSources.first();
        const auto streams = streamListFor(item, source);
        {
            auto next = state();
            next.serverAudioTracks = audioStreamsOf(streams);
            next.serverSubtitleTracks = subtitleStreamsOf(streams);
            update(next);
        }

        if (!state().selectedAudioStreamIndex && remembered) {
            const auto chosen = chooseAudioStream(state().serverAudioTracks, *remembered);
            if (chosen && chosen->index) {
                update(state().with(&PlayerState::selectedAudioStreamIndex, chosen->index));
                PlayRequestOptions again;
                again.quality = preset;
                co_await play(item, start, again);
                co_return;
            }
        }

        if (!state().selectedSubtitleStreamIndex) {
            const auto off = offTrack();
            co_await engine().setSubtitleTrack(off);
            if (!mounted())
                co_return;
        }

        const auto server = ref().read(sources::activeServerDetailsProvider).valueOrNone().value_or(std::nullopt);
        StreamAddressRequest addressing;
        addressing.source = source;
        addressing.itemId = item.id;
        addressing.preset = preset;
        addressing.audioStreamIndex = state().selectedAudioStreamIndex;
        addressing.subtitleStreamIndex = state().selectedSubtitleStreamIndex;
        addressing.baseUrl = server ? server->url : QString();
        addressing.token = server ? server->token : QString();
        const auto address = streamAddressFor(addressing);
        if (!address)
            throw Error(QStringLiteral("Exception: Could not determine stream URL"));
        co_await handOver(*address, item, addressing.baseUrl, preset, start, repository);
    } catch (const LoadFailure &failure) {
        kLog.error(QStringLiteral("Error preparing playback: ") + failure.message());
        setExit(failure.message());
    } catch (...) {
        const QString why = describeException(std::current_exception());
        kLog.error(QStringLiteral("Error preparing playback: ") + why);
        setExit(QStringLiteral("Error al preparar la reproducción: ") + why);
    }
}

QCoro::Task<void> PlayerController::onNegotiationFailure(Failure failure, MediaItem item, std::chrono::microseconds start,
                                                         QualityProfile preset,
                                                         std::shared_ptr<catalog::IMediaRepository> repository)
{
    auto self = shared_from_this();
    kLog.warning(QStringLiteral("Playback negotiation failed: ") + failure.message());
    try {
        const QString address = co_await repository->getStreamUrl(item.id, preset);
        if (!mounted())
            co_return;
        const auto server = ref().read(sources::activeServerDetailsProvider).valueOrNone().value_or(std::nullopt);
        const QString base = server ? server->url : QString();
        co_await handOver(address, item, base, preset, start, repository);
    } catch (const LoadFailure &loading) {
        kLog.error(QStringLiteral("Error getting the stream: ") + loading.message());
        setExit(loading.message());
    } catch (...) {
        kLog.error(QStringLiteral("Error getting the stream: ") + describeException(std::current_exception()));
        setExit(QStringLiteral("Error al obtener stream: ") + failure.message());
    }
}

QCoro::Task<void> PlayerController::handOver(QString address, MediaItem item, QString baseUrl, QualityProfile preset,
                                             std::chrono::microseconds start,
                                             std::shared_ptr<catalog::IMediaRepository> repository)
{
    auto self = shared_from_this();
    auto handler = requireHandler();
    handler->setRepository(std::move(repository));
    kLog.info(QStringLiteral("Playing ") + security::redact(address));
    PlayMediaOptions media;
    media.startPosition = start;
    const auto played = co_await handler->playMedia(address, item, baseUrl, preset, media);
    if (!played && !VelmoAudioHandler::isRefusal(played.error()))
        throw LoadFailure(VelmoAudioHandler::loadFailureText(played.error()));
    if (!played)
        throw Error(security::redact(played.error().message()));
}

// ---------------------------------------------------------------------------------------------
// Track and quality switching

QCoro::Task<void> PlayerController::setAudioStreamIndex(std::optional<qint64> index)
{
    auto self = shared_from_this();
    const auto before = state();
    if (index == before.selectedAudioStreamIndex)
        co_return;
    const auto stream = streamWithIndex(before.serverAudioTracks, index);
    const QString name = displayName(stream);
    kLog.info(QStringLiteral("setAudioStreamIndex: ") + indexText(index) + QStringLiteral(" (") + name +
                  QStringLiteral("). Current Quality: ") + settings::label(before.currentQuality));
    m_audioAlignment.reset();
    {
        auto next = before;
        next.selectedAudioStreamIndex = index;
        next.statusMessage = QStringLiteral("Cambiando audio: ") + name;
        update(next);
    }

    if (before.currentItem && index && stream && stream->language) {
        const auto &item = *before.currentItem;
        const auto choice = rememberedAudioChoice(before.serverAudioTracks, *stream);
        const auto preferences = co_await ref().readFuture(playbackPreferencesServiceProvider);
        Result<void> stored;
        if (item.seriesId)
            stored = co_await preferences->saveSeriesPreference(*item.seriesId, *choice);
        else if (item.type && item.type->toLower() == QLatin1String("movie"))
            stored = co_await preferences->saveMoviePreference(item.id, *choice);
        if (!stored)
            throw Error(stored.error().message());
        if (!mounted())
            co_return;
    }

    const auto now = state();
    if (now.currentQuality == QualityProfile::direct) {
        if (!index)
            co_return;
        // An engine that does not list the stream at its place gets the server's index as the id.
        const auto place = engineTrackOf(now.serverAudioTracks, index);
        QString id = QString::number(*index);
        if (place && hasTrack(now.audioTracks, place->engineId)) {
            id = place->engineId;
            kLog.info(QStringLiteral("Internal track switch: Mapping Jellyfin index ") + indexText(index) +
                          QStringLiteral(" to relative track position ") + QString::number(place->position) +
                          QStringLiteral(" (mpv ID: ") + id + QStringLiteral(")"));
        }
        const auto track = trackRequest(id, QStringLiteral("audio"), index);
        const auto chosen = co_await engine().setAudioTrack(track);
        if (!chosen)
            throw Error(chosen.error().message());
        co_return;
    }
    if (now.currentItem)
        co_await play(*now.currentItem, now.position);
}

QCoro::Task<void> PlayerController::setSubtitleStreamIndex(std::optional<qint64> index)
{
    auto self = shared_from_this();
    const auto before = state();
    if (index == before.selectedSubtitleStreamIndex)
        co_return;
    const QString name =
        index ? displayName(streamWithIndex(before.serverSubtitleTracks, index)) : QStringLiteral("Desactivados");
    kLog.info(QStringLiteral("setSubtitleStreamIndex: ") + indexText(index) + QStringLiteral(" (") + name +
                  QStringLiteral("). Current Quality: ") + settings::label(before.currentQuality));
    m_subtitleAlignment.reset();
    {
        auto next = before;
        next.selectedSubtitleStreamIndex = index;
        next.statusMessage = QStringLiteral("Cambiando subtítulos: ") + name;
        update(next);
    }

    if (before.currentQuality == QualityProfile::direct) {
        if (!index) {
            const auto track = offTrack();
            const auto off = co_await engine().setSubtitleTrack(track);
            if (!off)
                throw Error(off.error().message());
            co_return;
        }
        const auto place = engineTrackOf(before.serverSubtitleTracks, index);
        QString id = QString::number(*index);
        if (place && hasTrack(before.subtitleTracks, place->engineId)) {
            id = place->engineId;
            kLog.info(QStringLiteral("Internal track switch: Mapping Jellyfin subtitle index ") +
                          indexText(index) + QStringLiteral(" to relative position ") + QString::number(place->position) +
                          QStringLiteral(" (mpv ID: ") + id + QStringLiteral(")"));
        }
        const auto track = trackRequest(id, QStringLiteral("subtitle"), index);
        const auto chosen = co_await engine().setSubtitleTrack(track);
        if (!chosen)
            throw Error(chosen.error().message());
        co_return;
    }
    if (before.currentItem)
        co_await play(*before.currentItem, before.position);
}

QCoro::Task<void> PlayerController::rotateAudioTrack()
{
    auto self = shared_from_this();
    const auto now = state();
    const auto &streams = now.serverAudioTracks;
    if (streams.isEmpty())
        co_return;
    const auto place = engineTrackOf(streams, now.selectedAudioStreamIndex);
    qsizetype current = place ? place->position : -1;
    if (current < 0) {
        const auto isDefault = std::find_if(streams.begin(), streams.end(),
                                            [](const MediaStream &s) { return s.isDefault.value_or(false); });
        current = isDefault == streams.end() ? 0 : qsizetype(isDefault - streams.begin());
    }
    co_await setAudioStreamIndex(streams[(current + 1) % streams.size()].index);
}

QCoro::Task<void> PlayerController::rotateSubtitleTrack()
{
    auto self = shared_from_this();
    const auto now = state();
    QList<std::optional<qint64>> choices{std::nullopt};
    for (const auto &stream : now.serverSubtitleTracks)
        choices.append(stream.index);
    qsizetype current = 0;
    if (now.selectedSubtitleStreamIndex) {
        current = std::max<qsizetype>(0, choices.indexOf(now.selectedSubtitleStreamIndex));
    }
    co_await setSubtitleStreamIndex(choices[(current + 1) % choices.size()]);
}

QCoro::Task<void> PlayerController::changeQuality(MediaItem item, QualityProfile preset)
{
    auto self = shared_from_this();
    const auto now = state();
    if (preset == now.currentQuality)
        co_return;
    PlayRequestOptions options;
    options.quality = preset;
    co_await play(std::move(item), now.position, options);
}

QCoro::Task<void> PlayerController::rotateQuality(MediaItem item)
{
    auto self = shared_from_this();
    const auto repository = co_await ref().readFuture(catalog::mediaRepositoryProvider);
    if (!mounted() || !repository->capabilities().supportsServerTranscoding)
        co_return;
    const auto &order = settings::kAllQualityProfiles;
    const auto at = std::find(order.begin(), order.end(), state().currentQuality);
    const auto next = at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
    co_await changeQuality(std::move(item), next);
}

void PlayerController::checkAndApplyTrackSelection()
{
    auto handler = currentHandler();
    if (!handler)
        return;
    IMediaEngine &player = handler->engine();
    const auto now = state();

    if (now.selectedAudioStreamIndex && !now.audioTracks.isEmpty()) {
        if (const auto place = engineTrackOf(now.serverAudioTracks, now.selectedAudioStreamIndex)) {
            const QString &wanted = place->engineId;
            const bool selected = now.selectedAudioTrack && now.selectedAudioTrack->id == wanted;
            if (!selected && hasTrack(now.audioTracks, wanted) &&
                !m_audioAlignment.engineDropped(wanted, now.selectedAudioTrack)) {
                kLog.info(QStringLiteral("Auto-applying audio track ") + wanted +
                              QStringLiteral(" to match selection index ") + indexText(now.selectedAudioStreamIndex));
                m_audioAlignment.asked(wanted);
                request(player.setAudioTrack(trackRequest(wanted, QStringLiteral("audio"), now.selectedAudioStreamIndex)));
            }
        }
    }

    if (!now.selectedSubtitleStreamIndex || now.subtitleTracks.isEmpty()) {
        if (!now.selectedSubtitleStreamIndex && now.selectedSubtitleTrack &&
            now.selectedSubtitleTrack->id != QLatin1String("no"))
            request(player.setSubtitleTrack(offTrack()));
        return;
    }
    const auto place = engineTrackOf(now.serverSubtitleTracks, now.selectedSubtitleStreamIndex);
    if (!place)
        return;
    const QString &wanted = place->engineId;
    const bool selected = now.selectedSubtitleTrack && now.selectedSubtitleTrack->id == wanted;
    if (!selected && hasTrack(now.subtitleTracks, wanted) &&
        !m_subtitleAlignment.engineDropped(wanted, now.selectedSubtitleTrack)) {
        kLog.info(QStringLiteral("Auto-applying subtitle track ") + wanted +
                      QStringLiteral(" to match selection index ") + indexText(now.selectedSubtitleStreamIndex));
        m_subtitleAlignment.asked(wanted);
        request(player.setSubtitleTrack(trackRequest(wanted, QStringLiteral("subtitle"), now.selectedSubtitleStreamIndex)));
    }
}

// ---------------------------------------------------------------------------------------------
// Item changes made by the handler

QCoro::Task<void> PlayerController::syncWithBackgroundItem(QString itemId)
{
    auto self = shared_from_this();
    resetSegmentBookkeeping();
    m_audioAlignment.reset();
    m_subtitleAlignment.reset();
    try {
        auto repository = co_await ref().readFuture(catalog::mediaRepositoryProvider);
        if (!mounted())
            co_return;
        const auto found = co_await repository->getItem(itemId);
        if (!found || !mounted())
            co_return;
        const MediaItem item = *found;
        {
            auto next = state();
            next.currentItem = item;
            next.position = 0us;
            next.duration = 0us;
            next.shouldExit = false;
            next.serverAudioTracks.clear();
            next.serverSubtitleTracks.clear();
            next.selectedAudioStreamIndex.reset();
            next.selectedSubtitleStreamIndex.reset();
            next.statusMessage.reset();
            next.currentTimestamps.reset();
            update(next);
        }
        const auto preset = state().currentQuality;
        catalog::PlaybackInfoOptions negotiation;
        negotiation.maxStreamingBitrate = settings::maxStreamingBitrateOrUnlimited(preset);
        negotiation.forceTranscode = preset != QualityProfile::direct;
        const auto info = co_await repository->getPlaybackInfo(item.id, negotiation);
        if (!mounted())
            co_return;
        if (info)
            applyBackgroundPlaybackInfo(*info, item);
        fetchIntroTimestamps(repository, item.id);
    } catch (...) {
        kLog.debug(QStringLiteral("Could not follow the new item: ") +
                       describeException(std::current_exception()));
    }
}

QCoro::Task<void> PlayerController::applyBackgroundPlaybackInfo(media::PlaybackInfo info, MediaItem item)
{
    auto self = shared_from_this();
    if (info.mediaSources.isEmpty())
        co_return;
    try {
        const auto streams = streamListFor(item, info.mediaSources.first());
        const auto rememberedText = co_await rememberedAudioText(item);
        const auto remembered = ParsedAudioPreference::parse(rememberedText);
        if (!mounted())
            co_return;
        // Answers for an item that is no longer played are dropped.
        const auto &current = state().currentItem;
        if (!current || current->id != item.id)
            co_return;
        const auto audio = audioStreamsOf(streams);
        const auto subtitles = subtitleStreamsOf(streams);
        std::optional<qint64> chosenIndex;
        if (remembered) {
            if (const auto chosen = chooseAudioStream(streams, *remembered))
                chosenIndex = chosen->index;
        }
        auto next = state();
        next.selectedAudioStreamIndex = chosenIndex;
        next.serverAudioTracks = audio;
        next.serverSubtitleTracks = subtitles;
        update(next);
        kLog.info(QStringLiteral("Tracks synced from background: ") + QString::number(audio.size()) +
                      QStringLiteral(" audio (selected index: ") + indexText(chosenIndex) + QStringLiteral("), ") +
                      QString::number(subtitles.size()) + QStringLiteral(" subs"));
    } catch (...) {
        kLog.debug(QStringLiteral("Could not follow the new item's streams: ") +
                       describeException(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------------------------
// Transport and stop

QCoro::Task<void> PlayerController::togglePlay()
{
    auto self = shared_from_this();
    auto handler = requireHandler();
    if (handler->engine().isPlaying())
        co_await handler->pause();
    else
        co_await handler->play();
}

QCoro::Task<void> PlayerController::seek(std::chrono::microseconds position)
{
    auto self = shared_from_this();
    auto handler = requireHandler();
    co_await handler->engine().seek(position);
}

QCoro::Task<void> PlayerController::stepForward()
{
    co_await seek(state().position + 30s);
}

QCoro::Task<void> PlayerController::stepBackward()
{
    co_await seek(state().position - 10s);
}

void PlayerController::setVolume(double volume)
{
    request(engine().setVolume(std::clamp(volume, 0.0, 100.0)));
}

void PlayerController::adjustVolume(double step)
{
    setVolume(state().volume + step);
}

QCoro::Task<void> PlayerController::skipNext()
{
    auto self = shared_from_this();
    if (auto handler = currentHandler())
        co_await handler->skipToNext();
}

QCoro::Task<void> PlayerController::skipPrevious()
{
    auto self = shared_from_this();
    if (auto handler = currentHandler())
        co_await handler->skipToPrevious();
}

QCoro::Task<void> PlayerController::stop()
{
    auto self = shared_from_this();
    if (auto handler = currentHandler())
        co_await handler->stop();
    if (!mounted())
        co_return;
    auto next = state();
    next.isPlaying = false;
    next.currentItem.reset();
    update(next);
    refreshLibrary();
}

void PlayerController::refreshLibrary()
{
    if (!mounted())
        return;
    for (const auto &target : ref().read(playerRefreshTargetsProvider)) {
        if (const auto *family = std::get_if<state::FamilyBase>(&target))
            ref().invalidateFamily(*family);
        else
            ref().invalidate(std::get<state::CellBase>(target));
    }
}

const state::NotifierProvider<PlayerController> playerControllerProvider =
    state::notifierProvider<PlayerController>(QStringLiteral("playerControllerProvider"));

} // namespace velmo::player
