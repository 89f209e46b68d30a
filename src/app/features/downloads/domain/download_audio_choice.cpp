/*
 * Collects the audio streams of the first media source in their listed order, then tries one
 * criterion after another and returns at the first hit, so the order of the steps is their
 * priority. The result is the stream's own index field, not its place in the filtered list.
 */
#include "app/features/downloads/domain/download_audio_choice.h"

#include "platform/result/failure.h"

namespace velmo::downloads {

using media::MediaStream;

namespace {

QString lowerLanguage(const MediaStream &stream)
{
    return stream.language.value_or(QString()).toLower();
}

} // namespace

std::optional<qint64> downloadAudioStreamIndex(const media::MediaItem &item,
                                               const std::optional<RememberedAudioChoice> &remembered)
{
    QList<MediaStream> audio;
    if (item.mediaSources && !item.mediaSources->isEmpty() && item.mediaSources->first().mediaStreams) {
        for (const MediaStream &stream : *item.mediaSources->first().mediaStreams) {
            if (stream.type && stream.type->toLower() == u"audio")
                audio.append(stream);
        }
    }
    if (audio.isEmpty())
        return std::nullopt;
    if (remembered) {
        if (remembered->index < 0)
            throw ArgumentError(QStringLiteral("The remembered audio place is below zero: ")
                                + QString::number(remembered->index));
        QList<MediaStream> matches;
        const QString language = remembered->language.toLower();
        for (const MediaStream &stream : audio) {
            // A stream without a language is skipped here, since lowerLanguage would turn it into
            // an empty string that could equal an empty remembered language.
            if (stream.language && lowerLanguage(stream) == language)
                matches.append(stream);
        }
        // With two matches, place 1 gives the second and place 2 falls back to the first. Without
        // matches the choice goes on to the default stream.
        if (!matches.isEmpty())
            return matches.value(remembered->index, matches.first()).index;
    }
    for (const MediaStream &stream : audio) {
        if (stream.isDefault.value_or(false))
            return stream.index;
    }
    for (const MediaStream &stream : audio) {
        const QString language = lowerLanguage(stream);
        if (language == u"spa" || language == u"es")
            return stream.index;
    }
    return audio.first().index;
}

} // namespace velmo::downloads
