#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace velmo::player {

// One audio, video or subtitle track as the player shows it to the app.
struct EngineTrack {
    // libmpv's track id (a number as text, "1"), or "no" for the choice of no subtitles.
    QString id;
    // The track's title, or its language when it has none.
    std::optional<QString> title;
    // The language code as libmpv reports it.
    std::optional<QString> language;
    // "audio", "video", "subtitle", or "unknown" for a track the app makes up (subtitles off).
    QString type;
    // The media server's stream index this track was built for; none for tracks from the engine.
    std::optional<int> index;

    bool operator==(const EngineTrack &other) const = default;

    // "EngineTrack(audio, id: 1, lang: eng)"; an absent language reads "null".
    QString toString() const;
};

} // namespace velmo::player

Q_DECLARE_METATYPE(velmo::player::EngineTrack)
