#pragma once

#include "app/features/player/domain/engines/models/engine_track.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace velmo::player {

// One update of the engine's track list. Video tracks are not passed on.
struct EngineTracks {
    QList<EngineTrack> audio;
    QList<EngineTrack> subtitle;

    bool operator==(const EngineTracks &other) const = default;
};

// The tracks chosen now; none where nothing is chosen (or subtitles are off).
struct EngineTrackSelection {
    std::optional<EngineTrack> audio;
    std::optional<EngineTrack> subtitle;

    bool operator==(const EngineTrackSelection &other) const = default;
};

// A failure the engine reports while loading or playing. The message is already redacted.
struct EngineError {
    QString message;

    bool operator==(const EngineError &other) const = default;

    // "EngineError: <message>"
    QString toString() const;
};

} // namespace velmo::player

Q_DECLARE_METATYPE(velmo::player::EngineTracks)
Q_DECLARE_METATYPE(velmo::player::EngineTrackSelection)
Q_DECLARE_METATYPE(velmo::player::EngineError)
