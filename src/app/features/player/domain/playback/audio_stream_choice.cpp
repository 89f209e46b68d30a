/*
 * Finds a remembered audio choice again in a new list, and writes such a choice down. Streams are
 * narrowed to the audio ones, then to those in the remembered language, and pickByPlace takes one
 * by its place among what is left. The loose pickers differ only in their language test,
 * languageMatches. rememberedAudioChoice counts places within a language in the same way, so the
 * place it stores fits chooseAudioStream on the same list.
 */
#include "app/features/player/domain/playback/audio_stream_choice.h"

namespace velmo::player {

namespace {

// Only the stream's side is lowered, so `type` must be given in lower case. A stream without a
// type is left out.
QList<media::MediaStream> streamsOfType(const QList<media::MediaStream> &streams, QLatin1String type)
{
    QList<media::MediaStream> out;
    for (const auto &stream : streams)
        if (stream.type && stream.type->toLower() == type)
            out.append(stream);
    return out;
}

// `place` counts within the matches, not the whole list: for "eng" in spa, eng, eng, place 1 gives
// the third stream, while -1 or 5 gives the second.
template <class T>
std::optional<T> pickByPlace(const QList<T> &candidates, int place)
{
    if (candidates.isEmpty())
        return std::nullopt;
    return place >= 0 && place < candidates.size() ? candidates[place] : candidates.first();
}

} // namespace

QList<media::MediaStream> audioStreamsOf(const QList<media::MediaStream> &streams)
{
    return streamsOfType(streams, QLatin1String("audio"));
}

QList<media::MediaStream> subtitleStreamsOf(const QList<media::MediaStream> &streams)
{
    return streamsOfType(streams, QLatin1String("subtitle"));
}

std::optional<media::MediaStream> chooseAudioStream(const QList<media::MediaStream> &streams,
                                                    const ParsedAudioPreference &preference)
{
    const QString wanted = preference.language.toLower();
    QList<media::MediaStream> candidates;
    for (const auto &stream : audioStreamsOf(streams))
        if (stream.language && stream.language->toLower() == wanted)
            candidates.append(stream);
    return pickByPlace(candidates, preference.index);
}

bool languageMatches(const QString &remembered, const std::optional<QString> &language)
{
    const QString stored = remembered.toLower();
    const QString actual = language.value_or(QString()).toLower();
    if (stored == actual)
        return true;
    // The size guard keeps an empty or one-letter language from matching as a prefix, since every
    // string starts with the empty one.
    if (actual.size() >= 2 && stored.startsWith(actual))
        return true;
    return stored.size() >= 2 && actual.startsWith(stored);
}

std::optional<media::MediaStream> chooseAudioStreamLoosely(const QList<media::MediaStream> &streams,
                                                           const ParsedAudioPreference &preference)
{
    QList<media::MediaStream> candidates;
    for (const auto &stream : audioStreamsOf(streams))
        if (languageMatches(preference.language, stream.language))
            candidates.append(stream);
    return pickByPlace(candidates, preference.index);
}

std::optional<EngineTrack> chooseAudioTrackLoosely(const QList<EngineTrack> &tracks,
                                                   const ParsedAudioPreference &preference)
{
    QList<EngineTrack> candidates;
    for (const auto &track : tracks)
        if (languageMatches(preference.language, track.language))
            candidates.append(track);
    return pickByPlace(candidates, preference.index);
}

std::optional<QString> rememberedAudioChoice(const QList<media::MediaStream> &audioStreams,
                                             const media::MediaStream &chosen)
{
    if (!chosen.language)
        return std::nullopt;
    const QString language = chosen.language->toLower();
    int place = 0;
    bool found = false;
    for (const auto &stream : audioStreams) {
        if (!stream.language || stream.language->toLower() != language)
            continue;
        // Whole streams are compared, so the place separates streams of one language: choosing the
        // last of eng, spa, ENG gives "ENG:1".
        if (stream == chosen) {
            found = true;
            break;
        }
        ++place;
    }
    return *chosen.language + QLatin1Char(':') + QString::number(found ? place : 0);
}

} // namespace velmo::player
