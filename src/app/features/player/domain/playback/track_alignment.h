#pragma once

#include "app/features/player/domain/engines/models/engine_track.h"

#include <QString>

#include <optional>

namespace velmo::player {

// The engine track the controller last asked for, to keep the engine in line with the chosen
// stream. An engine that drops a track it was asked for (none is selected afterwards: it could
// not play it, as with an audio device that fails) would drop it again: asking once more would
// only loop against the engine's own choice. So the same track is not asked for again while the
// engine has none selected, until the record is reset (a new item, a new file, the user's choice).
class TrackAlignment {
public:
    void asked(const QString &id) { m_asked = id; }
    void reset() { m_asked.reset(); }
    bool engineDropped(const QString &wanted, const std::optional<EngineTrack> &selected) const
    {
        return m_asked == wanted && !selected;
    }

private:
    std::optional<QString> m_asked;
};

} // namespace velmo::player
