#pragma once

#include "app/core/media/media_source.h"
#include "app/core/settings/models/quality_profile.h"

#include <QString>

#include <optional>

namespace velmo::player {

// Stands in for the bit rate of presets without limits (direct, ask).
inline constexpr qint64 kUnlimitedStreamingBitrate = 120'000'000;

// The preset's maximum streaming bit rate, or kUnlimitedStreamingBitrate.
qint64 streamingBitrateOf(settings::QualityProfile preset);

// A transcoding address with the preset's bit-rate limits: the query's keys named, in any case,
// "maxstreamingbitrate" or "videobitrate" are removed, then "MaxStreamingBitrate",
// "VideoBitRate" and "AllowAudioStreamCopy" ("true") are set, new keys at the end and an existing
// "AllowAudioStreamCopy" in its place. The query is re-encoded as form parameters (a key given
// twice keeps its first place and its last value); the picture limits ("MaxWidth",
// "MaxHeight") stay as the server wrote them. direct and ask leave the address unchanged.
QString applyVideoQualityToTranscodingUrl(const QString &address, settings::QualityProfile preset);

// What the player's address for a negotiated media source is made of.
struct StreamAddressRequest {
    media::MediaSource source;
    QString itemId;
    settings::QualityProfile preset = settings::QualityProfile::direct;
    std::optional<qint64> audioStreamIndex;
    std::optional<qint64> subtitleStreamIndex;
    // The active source's address and token ("" when none).
    QString baseUrl;
    QString token;
};

// The address the player opens, or none when the source offers neither a transcoding address nor
// direct play under the direct preset:
//  - the transcoding address (joined to the base address unless it starts with "http"), or the
//    base address + "/Videos/<item>/stream?static=true&MediaSourceId=<source>&api_key=<token>"
//    with the chosen stream indexes when the source plays directly and the preset is direct;
//  - then the preset's limits, "api_key=<token>" when the address has none, and the chosen
//    "AudioStreamIndex" and "SubtitleStreamIndex" in place of any the address had.
std::optional<QString> streamAddressFor(const StreamAddressRequest &request);

} // namespace velmo::player
