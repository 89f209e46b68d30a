#pragma once

#include "app/core/media/media_stream.h"
#include "app/features/player/domain/engines/models/engine_track.h"
#include "app/features/player/domain/models/parsed_audio_preference.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo::player {

// How a remembered audio choice finds its stream again.

// The server's audio streams of a list ("audio" in any case), in order.
QList<media::MediaStream> audioStreamsOf(const QList<media::MediaStream> &streams);
QList<media::MediaStream> subtitleStreamsOf(const QList<media::MediaStream> &streams);

// The play request's rule: among the audio streams whose language equals the remembered one
// (ignoring case; a stream without language never matches), the one at the remembered place, or
// the first when the place is outside the list. None without a match.
std::optional<media::MediaStream> chooseAudioStream(const QList<media::MediaStream> &streams,
                                                    const ParsedAudioPreference &preference);

// The episode changes' looser rule: equal ignoring case (an absent language reads as empty), or
// one starts with the other when that other has at least 2 letters ("en" matches "eng" both ways;
// "e" matches only "e").
bool languageMatches(const QString &remembered, const std::optional<QString> &language);

// The episode changes' pick among streams or engine tracks by languageMatches, then by place (the
// first when the place is outside the matches). None without a match.
std::optional<media::MediaStream> chooseAudioStreamLoosely(const QList<media::MediaStream> &streams,
                                                           const ParsedAudioPreference &preference);
std::optional<EngineTrack> chooseAudioTrackLoosely(const QList<EngineTrack> &tracks,
                                                   const ParsedAudioPreference &preference);

// The stored form of the choice of `chosen` among `audioStreams`: its language as the stream
// gives it, ":" and its place among the streams of that language (ignoring case), from 0; place
// 0 when it is not found. None when the stream has no language.
std::optional<QString> rememberedAudioChoice(const QList<media::MediaStream> &audioStreams,
                                             const media::MediaStream &chosen);

} // namespace velmo::player
