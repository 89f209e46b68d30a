/*
 * Turns a server stream index into the engine's track number by searching for it: with indexes 1
 * and 2 listed, 2 gives position 1 and id "2".
 */
#include "app/features/player/domain/playback/engine_track_ids.h"

namespace velmo::player {

std::optional<EngineTrackPlace> engineTrackOf(const QList<media::MediaStream> &serverStreams,
                                              std::optional<qint64> index)
{
    if (!index)
        return std::nullopt;
    for (qsizetype p = 0; p < serverStreams.size(); ++p) {
        if (serverStreams[p].index == *index)
            return EngineTrackPlace{p, QString::number(p + 1)};
    }
    return std::nullopt;
}

} // namespace velmo::player
