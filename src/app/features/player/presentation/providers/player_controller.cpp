// The controller's cell, its subscriptions to the audio handler and the item changes the
// handler makes; the play request, track switching, segments and transport are in
// player_controller_<job>.cpp.
#include "app/features/player/presentation/providers/player_controller.h"

#include "app/features/player/presentation/providers/player_controller_support.h"

namespace velmo::player {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// The cell and its subscriptions

PlayerState PlayerController::build(state::Ref &ref)
{
    const auto handlerValue = ref.watch(audioHandlerProvider);
    m_bufferingWatchdog.reset();
    // Every connection of this build ends with it.
    auto context = std::make_shared<std::unique_ptr<QObject>>(std::make_unique<QObject>());
    // The shared pointer around the unique one keeps this lambda copyable. Destroying the context
    // object makes Qt drop every connection made with it, so no signal from an earlier handler
    // reaches the controller through them.
    ref.onDispose([this, context] {
        context->reset();
        m_bufferingWatchdog.reset();
    });
    // The value can be absent, or present and hold a null handler; subscribing needs a real
    // handler and a provider that is in its data state.
    if (const auto *handler = handlerValue.value(); handler && *handler && handlerValue.isData())
        subscribe(*handler, context->get());
    // Each build starts from a default state; the handler's current values follow through the
    // queued call at the end of subscribe.
    return PlayerState{};
}

// Every connection must name `context` as its receiver object, because the lambdas capture `this`
// and are cut off only when that object goes.
void PlayerController::subscribe(const std::shared_ptr<VelmoAudioHandler> &handler, QObject *context)
{
    IMediaEngine *engine = &handler->engine();
    QObject::connect(handler.get(), &VelmoAudioHandler::playbackStateChanged, context,
                     [this](const media_session::PlaybackState &playback) { onHandlerState(playback); });
    QObject::connect(engine, &IMediaEngine::playingStream, context,
                     [this](bool playing) { update(state().with(&PlayerState::isPlaying, playing)); });
    QObject::connect(engine, &IMediaEngine::bufferingStream, context,
                     [this](bool buffering) { onBuffering(buffering); });
    QObject::connect(engine, &IMediaEngine::positionStream, context,
                     [this](std::chrono::microseconds position) { onPosition(position); });
    QObject::connect(engine, &IMediaEngine::durationStream, context, [this](std::chrono::microseconds duration) {
        update(state().with(&PlayerState::duration, duration));
    });
    QObject::connect(engine, &IMediaEngine::volumeStream, context,
                     [this](double volume) { update(state().with(&PlayerState::volume, volume)); });
    QObject::connect(engine, &IMediaEngine::tracksStream, context,
                     [this](const EngineTracks &tracks) { onTracks(tracks); });
    QObject::connect(engine, &IMediaEngine::trackSelectionStream, context,
                     [this](const EngineTrackSelection &selection) { onSelection(selection); });
    // Completion moves the handler on by itself; the controller follows its now-playing item, and
    // closes the player when nothing follows.
    QObject::connect(handler.get(), &VelmoAudioHandler::nowPlayingChanged, context,
                     [this](const std::optional<media_session::NowPlayingItem> &item) { onNowPlaying(item); });
    QObject::connect(handler.get(), &VelmoAudioHandler::playbackFinished, context, [this] { onPlaybackFinished(); });
    QObject::connect(engine, &IMediaEngine::errorStream, context, [this](const EngineError &error) {
        // An engine error only shows a message and keeps the player open; giving up is left to the
        // other paths, such as the buffering watchdog.
        auto next = state();
        next.statusMessage = shown(QStringLiteral("Problema de reproducción: ") + error.message
                                   + QStringLiteral(". Intentando recuperar..."));
        next.shouldExit = false;
        update(next);
    });
    QObject::connect(engine, &IMediaEngine::audioOutputUnavailable, context, [this] { onAudioOutputUnavailable(); });
    QObject::connect(engine, &IMediaEngine::subtitleTextStream, context, [this](const std::optional<QString> &text) {
        // Comparing first avoids a state change when the engine repeats the same text.
        if (text != state().currentSubtitleText)
            update(state().with(&PlayerState::currentSubtitleText, text));
    });
    // This is a second slot on tracksStream. Qt calls slots in the order they were connected, so
    // onTracks has stored the engine's lists before this one fills gaps in the server's.
    QObject::connect(engine, &IMediaEngine::tracksStream, context,
                     [this](const EngineTracks &tracks) { fillServerTracksFromEngine(tracks); });

    // The handler's two streams give their current value as soon as the state exists.
    std::weak_ptr<VelmoAudioHandler> weak = handler;
    // Queued, because build has not returned its state yet while subscribe runs. Qt drops the call
    // if the context is destroyed first, and the weak pointer keeps the waiting call from holding
    // the handler alive.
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

// All state changes in these listeners go through here, so one that arrives after the controller
// is unmounted is ignored.
void PlayerController::update(PlayerState next)
{
    if (mounted())
        setState(std::move(next));
}

// Null when the controller is unmounted, when the provider has no value yet, or when the value
// itself is a null handler; callers must check.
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
    // The returned reference does not keep the handler alive, so use it at once rather than store
    // it.
    return requireHandler()->engine();
}

void PlayerController::resetSegmentBookkeeping()
{
    // Runs when the handler moves to another item, so that what was recorded about one item's
    // segments is not applied to the next.
    m_disabledSegmentKinds.clear();
    m_lastAutoSkipKind.reset();
    m_lastAutoSkipTarget.reset();
}

void PlayerController::onHandlerState(const media_session::PlaybackState &playback)
{
    // Only the error state matters here; playing, buffering and position come from the engine's
    // own signals. shouldExit is left alone, so an error shows its message without asking the
    // screen to close.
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
    // Every buffering signal drops the running timer, so a repeated "true" starts the 25 seconds
    // again. Nothing is timed while playback is not marked as playing.
    m_bufferingWatchdog.reset();
    if (buffering && state().isPlaying)
        m_bufferingWatchdog = ref().clock()->startTimer(kBufferingWatchdog, [this] { onBufferingWatchdog(); });
}

void PlayerController::onBufferingWatchdog()
{
    // The state is checked again when the timer fires, since buffering may have ended or the
    // controller may be gone by then.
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
    // With no current item the id is "", which still differs from the unset record, so the message
    // is shown once in that case too. Only the last item is remembered: after A, B and A again, A
    // is told a second time.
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
    // One update carries the cleared item and the exit request together, so no listener sees one
    // without the other.
    update(next);
    refreshLibrary();
}

void PlayerController::onPosition(std::chrono::microseconds position)
{
    // The engine reports positions far more finely than the screen needs: a step from 12.1 s to
    // 12.3 s stops here. The segment check below therefore also runs only when the whole second
    // changes, in either direction.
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
    // The audio entry with id "no" is not offered as a track, while the subtitle list is kept
    // whole. The emptiness test above looks at the engine's unfiltered list.
    QList<EngineTrack> audio;
    for (const auto &track : tracks.audio)
        if (track.id != QLatin1String("no"))
            audio.append(track);
    auto next = state();
    next.audioTracks = audio;
    next.subtitleTracks = tracks.subtitle;
    update(next);
    // Comes after the update, so that the check works on the new lists and not on those of the
    // previous file.
    checkAndApplyTrackSelection();
}

void PlayerController::fillServerTracksFromEngine(const EngineTracks &tracks)
{
    const auto audio = streamsFromEngine(tracks.audio, true);
    const auto subtitles = streamsFromEngine(tracks.subtitle, false);
    auto next = state();
    bool changed = false;
    // The engine's tracks are only a stand-by for an empty list: one that the server has filled is
    // never overwritten here. Audio and subtitles are decided separately, so one can come from
    // each side.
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
    // The engine may have selected something other than the chosen stream, so the wanted tracks
    // are checked again after each selection it reports.
    checkAndApplyTrackSelection();
}

void PlayerController::onNowPlaying(const std::optional<media_session::NowPlayingItem> &item)
{
    if (!item)
        return;
    const auto &current = state().currentItem;
    // The same item can be announced again, for example by the queued first call in subscribe;
    // following it twice would reset its position and tracks.
    if (current && current->id == item->id)
        return;
    // The task is not awaited: it runs up to its first wait here and finishes later, handling its
    // own failures.
    syncWithBackgroundItem(item->id);
}

// ---------------------------------------------------------------------------------------------
// Item changes made by the handler

QCoro::Task<void> PlayerController::syncWithBackgroundItem(QString itemId)
{
    // Keeps the controller alive across the waits below. Alive is not the same as mounted, so
    // mounted() is still asked after each wait before the state is touched.
    auto self = shared_from_this();
    // The old item's records are dropped before the first wait, so signals that arrive during the
    // loading do not meet them.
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
            // The state switches to the new item before negotiation, so the screen follows at
            // once. Emptying the server lists also lets fillServerTracksFromEngine fill them if
            // the engine reports its tracks before the server answers.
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
        // The preset of the previous item stays in force; any preset but direct asks the server to
        // transcode.
        negotiation.forceTranscode = preset != QualityProfile::direct;
        const auto info = co_await repository->getPlaybackInfo(item.id, negotiation);
        if (!mounted())
            co_return;
        // Not awaited, so reading the remembered audio choice does not hold back the request for
        // the timestamps below.
        if (info)
            applyBackgroundPlaybackInfo(*info, item);
        fetchIntroTimestamps(repository, item.id);
    } catch (...) {
        // A failure is only logged: playback belongs to the handler and goes on, with whatever
        // part of the state was already set.
        kLog.debug(QStringLiteral("Could not follow the new item: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<void> PlayerController::applyBackgroundPlaybackInfo(media::PlaybackInfo info, MediaItem item)
{
    // The caller does not wait for this task, which is why `info` and `item` are taken by value:
    // references could dangle after the first wait.
    auto self = shared_from_this();
    if (info.mediaSources.isEmpty())
        co_return;
    try {
        // Only the first media source is used; an answer without sources has returned above and
        // leaves the lists as they are.
        const auto streams = streamListFor(item, info.mediaSources.first());
        const auto rememberedText = co_await rememberedAudioText(item);
        const auto remembered = ParsedAudioPreference::parse(rememberedText);
        if (!mounted())
            co_return;
        // Answers for an item that is no longer played are dropped.
        const auto &current = state().currentItem;
        // If the handler moved from A to B during the wait, A's streams would otherwise replace
        // those of B.
        if (!current || current->id != item.id)
            co_return;
        const auto audio = audioStreamsOf(streams);
        const auto subtitles = subtitleStreamsOf(streams);
        // Stays empty when nothing is remembered or no stream has exactly the remembered language;
        // the looser language rule is not tried here.
        std::optional<qint64> chosenIndex;
        if (remembered) {
            if (const auto chosen = chooseAudioStream(streams, *remembered))
                chosenIndex = chosen->index;
        }
        // The index and both lists are set in one update, so the index is never seen beside
        // another item's lists. These lists replace any that the engine had filled in meanwhile.
        auto next = state();
        next.selectedAudioStreamIndex = chosenIndex;
        next.serverAudioTracks = audio;
        next.serverSubtitleTracks = subtitles;
        update(next);
        kLog.info(QStringLiteral("Tracks synced from background: ") + QString::number(audio.size())
                  + QStringLiteral(" audio (selected index: ") + indexText(chosenIndex) + QStringLiteral("), ")
                  + QString::number(subtitles.size()) + QStringLiteral(" subs"));
    } catch (...) {
        kLog.debug(QStringLiteral("Could not follow the new item's streams: ")
                   + describeException(std::current_exception()));
    }
}

const state::NotifierProvider<PlayerController> playerControllerProvider =
    state::notifierProvider<PlayerController>(QStringLiteral("playerControllerProvider"));

} // namespace velmo::player
