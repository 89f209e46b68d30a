// PlayerController: switching audio and subtitle tracks and the quality preset.
#include "app/features/player/presentation/providers/player_controller_support.h"

namespace velmo::player {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Track and quality switching

QCoro::Task<void> PlayerController::setAudioStreamIndex(std::optional<qint64> index)
{
    auto self = shared_from_this();
    const auto before = state();
    // Two nulls are equal too, so asking for no stream when none is chosen also ends here.
    if (index == before.selectedAudioStreamIndex)
        co_return;
    const auto stream = streamWithIndex(before.serverAudioTracks, index);
    const QString name = displayName(stream);
    kLog.info(QStringLiteral("setAudioStreamIndex: ") + indexText(index) + QStringLiteral(" (") + name
              + QStringLiteral("). Current Quality: ") + settings::label(before.currentQuality));
    // A new choice wipes what was noted about earlier requests, so checkAndApplyTrackSelection may
    // ask the engine for this track even if it dropped it before.
    m_audioAlignment.reset();
    {
        // The new index goes into the state before the engine is asked.
        // checkAndApplyTrackSelection compares the engine with the state, and with the old index
        // still there it would switch back to the old track.
        auto next = before;
        next.selectedAudioStreamIndex = index;
        next.statusMessage = QStringLiteral("Cambiando audio: ") + name;
        update(next);
    }

    // Only a stream with a language is remembered. The choice is saved before the switch, by
    // series or by movie id, where rememberedAudioText looks for it at the next play.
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

    // Saving may have suspended, and quality, position or engine tracks may have moved on since,
    // so the state is read again rather than taken from the first snapshot.
    const auto now = state();
    if (now.currentQuality == QualityProfile::direct) {
        // Audio has no off track here: clearing the choice changes the state and asks nothing of
        // the engine.
        if (!index)
            co_return;
        // An engine that does not list the stream at its place gets the server's index as the id.
        const auto place = engineTrackOf(now.serverAudioTracks, index);
        // The server's index and the engine's id are different numberings. Index 5, for instance,
        // is sent as "5" unless engineTrackOf finds its place and the engine lists the id of that
        // place, which then replaces it.
        QString id = QString::number(*index);
        if (place && hasTrack(now.audioTracks, place->engineId)) {
            id = place->engineId;
            kLog.info(QStringLiteral("Internal track switch: Mapping Jellyfin index ") + indexText(index)
                      + QStringLiteral(" to relative track position ") + QString::number(place->position)
                      + QStringLiteral(" (mpv ID: ") + id + QStringLiteral(")"));
        }
        const auto track = trackRequest(id, QStringLiteral("audio"), index);
        const auto chosen = co_await engine().setAudioTrack(track);
        if (!chosen)
            throw Error(chosen.error().message());
        co_return;
    }
    // A transcode carries its streams in the address: another choice is a new negotiation, so the
    // item is played again from where it is.
    if (now.currentItem)
        co_await play(*now.currentItem, now.position);
}

QCoro::Task<void> PlayerController::setSubtitleStreamIndex(std::optional<qint64> index)
{
    auto self = shared_from_this();
    const auto before = state();
    // Null means subtitles off, so turning them off twice does nothing.
    if (index == before.selectedSubtitleStreamIndex)
        co_return;
    const QString name =
        index ? displayName(streamWithIndex(before.serverSubtitleTracks, index)) : QStringLiteral("Desactivados");
    kLog.info(QStringLiteral("setSubtitleStreamIndex: ") + indexText(index) + QStringLiteral(" (") + name
              + QStringLiteral("). Current Quality: ") + settings::label(before.currentQuality));
    // As for audio, a fresh choice may be asked of the engine again.
    m_subtitleAlignment.reset();
    {
        auto next = before;
        next.selectedSubtitleStreamIndex = index;
        next.statusMessage = QStringLiteral("Cambiando subtítulos: ") + name;
        update(next);
    }

    // Nothing is awaited between the snapshot and this test, so the first snapshot still serves,
    // unlike in setAudioStreamIndex, which may save a preference first.
    if (before.currentQuality == QualityProfile::direct) {
        // Unlike audio, no index is a real choice here and is sent to the engine as the track with
        // the id "no".
        if (!index) {
            const auto track = offTrack();
            const auto off = co_await engine().setSubtitleTrack(track);
            if (!off)
                throw Error(off.error().message());
            co_return;
        }
        const auto place = engineTrackOf(before.serverSubtitleTracks, index);
        // Same mapping as for audio: the server's index is the id unless the engine lists the one
        // worked out from the stream's place.
        QString id = QString::number(*index);
        if (place && hasTrack(before.subtitleTracks, place->engineId)) {
            id = place->engineId;
            kLog.info(QStringLiteral("Internal track switch: Mapping Jellyfin subtitle index ") + indexText(index)
                      + QStringLiteral(" to relative position ") + QString::number(place->position)
                      + QStringLiteral(" (mpv ID: ") + id + QStringLiteral(")"));
        }
        const auto track = trackRequest(id, QStringLiteral("subtitle"), index);
        const auto chosen = co_await engine().setSubtitleTrack(track);
        if (!chosen)
            throw Error(chosen.error().message());
        co_return;
    }
    // As for audio: a transcode is negotiated again with the new subtitle stream.
    if (before.currentItem)
        co_await play(*before.currentItem, before.position);
}

QCoro::Task<void> PlayerController::rotateAudioTrack()
{
    auto self = shared_from_this();
    const auto now = state();
    const auto &streams = now.serverAudioTracks;
    // Besides having nothing to rotate, an empty list would make the remainder below a division by
    // zero.
    if (streams.isEmpty())
        co_return;
    const auto place = engineTrackOf(streams, now.selectedAudioStreamIndex);
    // Without a usable choice, the stream marked as default counts as the current one, or the
    // first if none is marked. With three streams and the default at position 1, the first
    // rotation picks position 2.
    qsizetype current = place ? place->position : -1;
    if (current < 0) {
        const auto isDefault = std::find_if(streams.begin(), streams.end(),
                                            [](const MediaStream &s) { return s.isDefault.value_or(false); });
        current = isDefault == streams.end() ? 0 : qsizetype(isDefault - streams.begin());
    }
    // The remainder wraps past the end: from position 2 of three, (2 + 1) % 3 gives 0. A single
    // stream leads back to itself, and if it is already chosen setAudioStreamIndex returns at
    // once.
    co_await setAudioStreamIndex(streams[(current + 1) % streams.size()].index);
}

QCoro::Task<void> PlayerController::rotateSubtitleTrack()
{
    auto self = shared_from_this();
    const auto now = state();
    // The null at the head makes off a step of the cycle and keeps the list from ever being empty.
    // With streams 3 and 4 the cycle is off, 3, 4 and off again.
    QList<std::optional<qint64>> choices{std::nullopt};
    for (const auto &stream : now.serverSubtitleTracks)
        choices.append(stream.index);
    qsizetype current = 0;
    if (now.selectedSubtitleStreamIndex) {
        // A chosen index that is no longer listed gives -1, raised to 0: it counts as off, and the
        // rotation goes on with the first stream.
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
    // The position comes from the snapshot, so the item goes on where it was. Since the item is
    // normally the current one, play keeps its chosen tracks.
    co_await play(std::move(item), now.position, options);
}

QCoro::Task<void> PlayerController::rotateQuality(MediaItem item)
{
    auto self = shared_from_this();
    const auto repository = co_await ref().readFuture(catalog::mediaRepositoryProvider);
    // Without server transcoding play would fall back to direct anyway, so there is nothing to
    // rotate through.
    if (!mounted() || !repository->capabilities().supportsServerTranscoding)
        co_return;
    const auto &order = settings::kAllQualityProfiles;
    const auto at = std::find(order.begin(), order.end(), state().currentQuality);
    // The end test has to come before at + 1, which must not be formed from the end. Both the last
    // profile and one not in the list lead to the first.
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

    // Until the engine lists its tracks there is nothing to match the choice against, so a later
    // call has to do it.
    if (now.selectedAudioStreamIndex && !now.audioTracks.isEmpty()) {
        if (const auto place = engineTrackOf(now.serverAudioTracks, now.selectedAudioStreamIndex)) {
            const QString &wanted = place->engineId;
            const bool selected = now.selectedAudioTrack && now.selectedAudioTrack->id == wanted;
            // Three things must hold before asking: the track is not playing yet, the engine lists
            // it, and the engine has not dropped it after an earlier request. Without the last, a
            // track the engine will not keep would be asked for over and over. There is no
            // fallback to the server's index here, as there is in setAudioStreamIndex.
            if (!selected && hasTrack(now.audioTracks, wanted)
                && !m_audioAlignment.engineDropped(wanted, now.selectedAudioTrack)) {
                kLog.info(QStringLiteral("Auto-applying audio track ") + wanted
                          + QStringLiteral(" to match selection index ") + indexText(now.selectedAudioStreamIndex));
                // Noted before the request goes out, so a check set off by the engine's own track
                // change already knows what was asked.
                m_audioAlignment.asked(wanted);
                request(
                    player.setAudioTrack(trackRequest(wanted, QStringLiteral("audio"), now.selectedAudioStreamIndex)));
            }
        }
    }

    // Two cases share this exit. With no subtitle chosen, a track the engine turned on by itself
    // is switched off, unless it is already "no" or none is reported. With one chosen but no
    // tracks listed yet, nothing is asked.
    if (!now.selectedSubtitleStreamIndex || now.subtitleTracks.isEmpty()) {
        if (!now.selectedSubtitleStreamIndex && now.selectedSubtitleTrack
            && now.selectedSubtitleTrack->id != QLatin1String("no"))
            request(player.setSubtitleTrack(offTrack()));
        return;
    }
    const auto place = engineTrackOf(now.serverSubtitleTracks, now.selectedSubtitleStreamIndex);
    if (!place)
        return;
    const QString &wanted = place->engineId;
    const bool selected = now.selectedSubtitleTrack && now.selectedSubtitleTrack->id == wanted;
    // The same three conditions as for audio, with their own alignment record.
    if (!selected && hasTrack(now.subtitleTracks, wanted)
        && !m_subtitleAlignment.engineDropped(wanted, now.selectedSubtitleTrack)) {
        kLog.info(QStringLiteral("Auto-applying subtitle track ") + wanted
                  + QStringLiteral(" to match selection index ") + indexText(now.selectedSubtitleStreamIndex));
        m_subtitleAlignment.asked(wanted);
        request(
            player.setSubtitleTrack(trackRequest(wanted, QStringLiteral("subtitle"), now.selectedSubtitleStreamIndex)));
    }
}

} // namespace velmo::player
