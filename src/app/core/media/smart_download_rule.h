#pragma once

#include "app/core/settings/models/quality_profile.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace velmo::media {

// The smart downloads of one series: keep its next `episodeCount` unwatched episodes on disk in
// `quality`. Two rules with the same key are the same rule: equality and hash look at the key only.
struct SmartDownloadRule {
    static constexpr int kMinEpisodes = 1;
    static constexpr int kMaxEpisodes = 20;

    QString serverId; // the source's id
    QString userId;
    QString seriesId;
    QString seriesName;
    int episodeCount = kMinEpisodes;                                     // kMinEpisodes to kMaxEpisodes
    settings::QualityProfile quality = settings::QualityProfile::direct; // never ask

    // "<serverId>|<userId>|<seriesId>"
    QString key() const;

    // Throws FormatError: "Invalid episode count" for a count outside 1 to 20, another message
    // for a count that is not an integer or a text member that is not a text. "quality" names a
    // preset; a missing one, "ask" or an unknown name reads as direct.
    static SmartDownloadRule fromJson(const nlohmann::ordered_json &json);
    // "serverId", "userId", "seriesId", "seriesName", "episodeCount", "quality" (the preset's name).
    nlohmann::ordered_json toJson() const;
    // "SmartDownloadRule(serverId: ..., ..., quality: QualityProfile.high)"
    QString toString() const;

    bool operator==(const SmartDownloadRule &other) const { return key() == other.key(); }
};

size_t qHash(const SmartDownloadRule &rule, size_t seed = 0);

} // namespace velmo::media
