#pragma once

#include "app/core/media/ordered_map.h"
#include "app/core/media/skippable_segment.h"

#include <nlohmann/json.hpp>

namespace velmo::media {

// The skippable parts of an episode by segment kind, as the server names them ("Introduction",
// "Credits", ...), in the order of the server's answer.
struct IntroTimestamps {
    OrderedMap<SkippableSegment> segments;

    // One segment per key of the answer object, read by SkippableSegment::fromJson; a value that
    // is not an object, or a segment that does not read, throws FormatError.
    static IntroTimestamps fromMap(const nlohmann::ordered_json &json);
    // "IntroTimestamps(segments: {Introduction: SkippableSegment(...)})"
    QString toString() const;

    bool operator==(const IntroTimestamps &) const = default;
};

size_t qHash(const IntroTimestamps &timestamps, size_t seed = 0);

} // namespace velmo::media
