// PlayerController: the play request, its negotiation with the server and the hand-over to
// the audio handler.
#include "app/features/player/presentation/providers/player_controller_support.h"

namespace velmo::player {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// The play request

void PlayerController::requestExit(const QString &message)
{
    // Only the state changes here: the screen reads shouldExit and the message, and nothing is
    // stopped. Stopping playback is left to setExit. The message goes through shown, so an address
    // or token quoted by an error is redacted before it reaches the state.
    auto next = state();
    next.shouldExit = true;
    next.statusMessage = shown(message);
    update(next);
}

void PlayerController::setExit(const QString &message)
{
    // Callers arrive here from catch blocks after a suspension, when the controller may already be
    // unmounted; the state must then not be touched.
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
    // The coroutine frame holds this pointer, so the controller outlives each suspension even if
    // its last outside owner lets go meanwhile.
    auto self = shared_from_this();
    const auto preferences = co_await ref().readFuture(playbackPreferencesServiceProvider);
    const auto serverLanguage = co_await ref().readFuture(sources::audioLanguagePreferenceProvider);
    std::optional<QString> text;
    // The series comes first: an item with a seriesId shares one stored choice with the rest of
    // its series, whatever its type. Without one, only a movie has a stored choice, under its own
    // id. These are the same keys setAudioStreamIndex saves under.
    if (item.seriesId)
        text = preferences->getSeriesPreference(*item.seriesId);
    else if (item.type && item.type->toLower() == QLatin1String("movie"))
        text = preferences->getMoviePreference(item.id);
    // The server's language only fills the gap when nothing is stored for the item. An empty one
    // counts as none, so the result stays null.
    if (!text && serverLanguage && !serverLanguage->isEmpty())
        text = serverLanguage;
    co_return text;
}

QCoro::Task<void> PlayerController::play(MediaItem item, std::optional<std::chrono::microseconds> startPosition,
                                         PlayRequestOptions options)
{
    auto self = shared_from_this();
    const auto start = startPosition.value_or(0us);
    // What was learned about the previous load must not steer this one: skipped segments and the
    // tracks already asked of the engine start afresh. The no-sound mark is dropped only when the
    // item changes, so playing the same item again for another quality or track keeps it.
    resetSegmentBookkeeping();
    m_audioAlignment.reset();
    m_subtitleAlignment.reset();
    if (!state().currentItem || state().currentItem->id != item.id)
        m_noSoundToldFor.reset();
    {
        auto next = state();
        // Stream indexes mean something only within one item, so another item starts without lists
        // or choices. For the same item they must survive: track switches on a transcode,
        // changeQuality and the second request from onNegotiated all set a choice or rely on one
        // and then call play again.
        if (!next.currentItem || next.currentItem->id != item.id) {
            next.serverAudioTracks.clear();
            next.serverSubtitleTracks.clear();
            next.selectedAudioStreamIndex.reset();
            next.selectedSubtitleStreamIndex.reset();
        }
        next.position = start;
        if (options.quality)
            next.currentQuality = *options.quality;
        // Must be set before fetchIntroTimestamps is called below, because its answer is dropped
        // unless the current item still has the requested id.
        next.currentItem = item;
        next.shouldExit = false;
        next.currentTimestamps.reset();
        next.showSkipButton = false;
        update(next);
    }

    // An address given by the caller needs no server: repository, negotiation and remembered audio
    // are all passed over, and the base address stays empty.
    if (options.overrideStreamUrl && !options.overrideStreamUrl->isEmpty()) {
        auto handler = currentHandler();
        if (!handler)
            co_return;
        PlayMediaOptions media;
        media.startPosition = start;
        media.offlineServerId = options.offlineServerId;
        media.offlineTotalTicks = options.offlineTotalTicks;
        const QString noBase;
        const auto played =
            co_await handler->playMedia(*options.overrideStreamUrl, item, noBase, options.quality, media);
        // On this path a failed load is thrown to the caller as well. A real load failure also
        // closes the player with the handler's own text, while a refusal leaves the screen alone
        // and is reported by the exception only.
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
    // A server that cannot transcode gets direct, even if another quality was asked for and
    // written to the state above. Otherwise the requested quality wins, and without one the
    // current quality stays.
    const QualityProfile preset = !repository->capabilities().supportsServerTranscoding
        ? QualityProfile::direct
        : options.quality.value_or(state().currentQuality);
    // The preset really in use has to be in the state, since the track switches read it to choose
    // between an engine switch and a new negotiation.
    update(state().with(&PlayerState::currentQuality, preset));

    std::optional<ParsedAudioPreference> remembered;
    // Empty until the server has answered. The paths that leave it empty return from inside the
    // try or its catch, so it can be dereferenced after them.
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
        // Choosing from the item's own first source lets the first negotiation already carry the
        // remembered audio and saves the second request in onNegotiated. A choice already in the
        // state is never replaced.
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
        // Any preset but direct insists on a transcode, even where the server could send the file
        // as it is.
        negotiation.forceTranscode = preset != QualityProfile::direct;
        negotiation.toPlay = true;
        auto answer = co_await repository->getPlaybackInfo(item.id, negotiation);
        negotiated.emplace(std::move(answer));
        if (!mounted())
            co_return;
    } catch (...) {
        // Exceptions end here and close the player. An error returned by getPlaybackInfo does not:
        // it is kept in negotiated and goes to onNegotiationFailure, which still tries a plain
        // stream address.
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

QCoro::Task<void> PlayerController::onNegotiated(media::PlaybackInfo info, MediaItem item,
                                                 std::chrono::microseconds start, QualityProfile preset,
                                                 std::optional<ParsedAudioPreference> remembered,
                                                 std::shared_ptr<catalog::IMediaRepository> repository)
{
    auto self = shared_from_this();
    try {
        // An answer without sources is no failure: the repository is asked for an address by item
        // and preset instead.
        if (info.mediaSources.isEmpty()) {
            const QString address = co_await repository->getStreamUrl(item.id, preset);
            if (!mounted())
                co_return;
            // A provider without a value and a value without a server fold into one empty
            // optional, which leaves the base address empty.
            const auto server = ref().read(sources::activeServerDetailsProvider).valueOrNone().value_or(std::nullopt);
            const QString base = server ? server->url : QString();
            co_await handOver(address, item, base, preset, start, repository);
            co_return;
        }

        const media::MediaSource source = info.mediaSources.first();
        const auto streams = streamListFor(item, source);
        {
            // The lists must be in the state before the remembered audio is matched below, and
            // later switches look up engine tracks in them.
            auto next = state();
            next.serverAudioTracks = audioStreamsOf(streams);
            next.serverSubtitleTracks = subtitleStreamsOf(streams);
            update(next);
        }

        if (!state().selectedAudioStreamIndex && remembered) {
            const auto chosen = chooseAudioStream(state().serverAudioTracks, *remembered);
            if (chosen && chosen->index) {
                // This index also ends the recursion: play keeps the choice for the same item, so
                // the second pass finds it set and skips this branch. Hence the test that the
                // chosen stream has an index.
                update(state().with(&PlayerState::selectedAudioStreamIndex, chosen->index));
                // The server negotiated without the remembered audio stream: a transcode carries
                // its audio in the address, so the request is made once more with it chosen.
                PlayRequestOptions again;
                again.quality = preset;
                co_await play(item, start, again);
                co_return;
            }
        }

        // With no subtitle chosen, the engine is told so before the new address is handed over.
        // The result is not looked at, so an error returned here does not hold up playback.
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
        // No address raises a plain Error, which the last handler below shows with its general
        // prefix.
        const auto address = streamAddressFor(addressing);
        if (!address)
            throw Error(QStringLiteral("Exception: Could not determine stream URL"));
        co_await handOver(*address, item, addressing.baseUrl, preset, start, repository);
    } catch (const LoadFailure &failure) {
        // LoadFailure derives from Error and so needs its handler first. Its text is already meant
        // for the screen and gets no prefix.
        kLog.error(QStringLiteral("Error preparing playback: ") + failure.message());
        setExit(failure.message());
    } catch (...) {
        const QString why = describeException(std::current_exception());
        kLog.error(QStringLiteral("Error preparing playback: ") + why);
        setExit(QStringLiteral("Error al preparar la reproducción: ") + why);
    }
}

QCoro::Task<void> PlayerController::onNegotiationFailure(Failure failure, MediaItem item,
                                                         std::chrono::microseconds start, QualityProfile preset,
                                                         std::shared_ptr<catalog::IMediaRepository> repository)
{
    auto self = shared_from_this();
    kLog.warning(QStringLiteral("Playback negotiation failed: ") + failure.message());
    try {
        // Without a negotiated source there is still a chance to play: the repository can name an
        // address from item and preset alone.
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
        // The log gets the error of this second attempt, while the screen gets the negotiation
        // failure that led to it.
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
    // Set before playMedia, so the handler already holds the repository of this request when the
    // load begins.
    handler->setRepository(std::move(repository));
    kLog.info(QStringLiteral("Playing ") + security::redact(address));
    PlayMediaOptions media;
    media.startPosition = start;
    const auto played = co_await handler->playMedia(address, item, baseUrl, preset, media);
    // The two kinds of error part here: a load failure travels as LoadFailure with text for the
    // screen, a refusal as a plain Error with a redacted message.
    if (!played && !VelmoAudioHandler::isRefusal(played.error()))
        throw LoadFailure(VelmoAudioHandler::loadFailureText(played.error()));
    if (!played)
        throw Error(security::redact(played.error().message()));
}

} // namespace velmo::player
