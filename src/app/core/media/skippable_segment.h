#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media {

// One skippable part of an episode: the positions from `start` up to, not including, `end`, in
// seconds. A segment that is not valid is not offered for skipping.
struct SkippableSegment {
    std::optional<QString> episodeId;
    double start = 0;
    double end = 0;
    bool valid = true;

    // "Start" and "End" are required numbers ("IntroStart" and "IntroEnd", the intro plugin's
    // names, are read when they are missing); "EpisodeId" a text or null; "Valid" a boolean, true
    // when null or missing. Throws FormatError otherwise.
    static SkippableSegment fromJson(const nlohmann::ordered_json &json);
    // "EpisodeId" (null when none), "Start", "End" (reals), "Valid".
    nlohmann::ordered_json toJson() const;
    // "SkippableSegment(episodeId: ..., start: 5.0, end: 62.5, valid: true)"
    QString toString() const;

    bool operator==(const SkippableSegment &) const = default;
};

size_t qHash(const SkippableSegment &segment, size_t seed = 0);

} // namespace velmo::media
