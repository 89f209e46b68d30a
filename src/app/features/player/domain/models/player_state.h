#pragma once

#include "app/core/media/intro_timestamps.h"
#include "app/core/media/media_item.h"
#include "app/core/media/media_stream.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/player/domain/engines/models/engine_track.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <type_traits>

namespace velmo::player {

// What the player shows: the engine's state, the server's streams with the user's choice among
// them, the item and preset being played, and the controller's messages and requests to the
// screen. Replaced whole on every change.
struct PlayerState {
    bool isPlaying = false;
    bool isBuffering = false;
    // Followed to the whole second.
    std::chrono::microseconds position{0};
    std::chrono::microseconds duration{0};
    settings::QualityProfile currentQuality = settings::QualityProfile::direct;
    // 0 to 100.
    double volume = 100.0;
    // The engine's tracks (audio without the "no" track).
    QList<EngineTrack> audioTracks;
    QList<EngineTrack> subtitleTracks;
    std::optional<EngineTrack> selectedAudioTrack;
    std::optional<EngineTrack> selectedSubtitleTrack;
    // The item's streams numbered as the server numbers them, or made from the engine's tracks
    // when the source gives none.
    QList<media::MediaStream> serverAudioTracks;
    QList<media::MediaStream> serverSubtitleTracks;
    // The chosen entry's index; none: the source's default audio, subtitles off.
    std::optional<qint64> selectedAudioStreamIndex;
    std::optional<qint64> selectedSubtitleStreamIndex;
    std::optional<media::MediaItem> currentItem;
    // The screen should close (set with a failure message).
    bool shouldExit = false;
    std::optional<QString> statusMessage;
    std::optional<QString> currentSubtitleText;
    std::optional<media::IntroTimestamps> currentTimestamps;
    bool showSkipButton = false;
    // The segment kind the skip button skips.
    std::optional<QString> activeSkippableSegment;

    // A copy with one field changed; std::nullopt sets an optional field to none:
    //   state.with(&PlayerState::isPlaying, true).with(&PlayerState::statusMessage, std::nullopt)
    template <class T>
    PlayerState with(T PlayerState::*field, std::type_identity_t<T> value) const
    {
        PlayerState copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    bool operator==(const PlayerState &) const = default;

    // "PlayerState(isPlaying: false, isBuffering: false, position: 0:00:00.000000, ...)"
    QString toString() const;
};

size_t qHash(const PlayerState &state, size_t seed = 0);

} // namespace velmo::player
