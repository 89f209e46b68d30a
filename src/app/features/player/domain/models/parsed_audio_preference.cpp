/*
 * Turns a stored audio choice into language and index and back; a language without a colon
 * survives the round trip.
 */
#include "app/features/player/domain/models/parsed_audio_preference.h"

#include <QStringList>

namespace velmo::player {

std::optional<ParsedAudioPreference> ParsedAudioPreference::parse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(':'));
    if (parts.size() != 2)
        return ParsedAudioPreference{*text, 0};
    bool ok = false;
    const int index = parts[1].toInt(&ok, 10);
    // The conversion also fails on an empty part or a number too large for int, so "spa:" reads as
    // spa, 0.
    return ParsedAudioPreference{parts[0], ok ? index : 0};
}

QString ParsedAudioPreference::toString() const
{
    return language + QLatin1Char(':') + QString::number(index);
}

} // namespace velmo::player
