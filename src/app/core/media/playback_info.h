#pragma once

#include "app/core/media/media_source.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media {

// The answer of playback negotiation. Built by the catalogue sources; there is no JSON reader.
struct PlaybackInfo {
    QList<MediaSource> mediaSources; // may be empty
    std::optional<QString> playSessionId;
    std::optional<QString> errorCode;

    // "MediaSources", "PlaySessionId", "ErrorCode".
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    bool operator==(const PlaybackInfo &) const = default;
};

size_t qHash(const PlaybackInfo &info, size_t seed = 0);

} // namespace velmo::media
