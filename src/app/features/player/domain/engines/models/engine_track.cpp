/*
 * Gives a track its text form; title and index are left out, so different tracks can read alike.
 */
#include "app/features/player/domain/engines/models/engine_track.h"

namespace velmo::player {

QString EngineTrack::toString() const
{
    return QStringLiteral("EngineTrack(") + type + QStringLiteral(", id: ") + id + QStringLiteral(", lang: ")
        + language.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

} // namespace velmo::player
