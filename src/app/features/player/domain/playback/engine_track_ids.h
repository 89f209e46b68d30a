#pragma once

#include "app/core/media/media_stream.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo::player {

// Where a server stream stands among the engine's tracks.
struct EngineTrackPlace {
    // The stream's place among the server's streams of its kind, from 0.
    qsizetype position = 0;
    // The engine numbers the tracks of a kind from 1 in the order the server lists them, so a
    // stream's engine id is its position plus one.
    QString engineId;

    bool operator==(const EngineTrackPlace &) const = default;
};

// The engine track of the stream with `index` among `serverStreams` (the server's streams of one
// kind, in the server's order); none when no stream has that index.
std::optional<EngineTrackPlace> engineTrackOf(const QList<media::MediaStream> &serverStreams,
                                              std::optional<qint64> index);

} // namespace velmo::player
