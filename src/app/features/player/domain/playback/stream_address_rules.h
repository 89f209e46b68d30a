#pragma once

#include "app/core/media/media_source.h"
#include "app/core/settings/models/quality_profile.h"

#include <QString>

#include <optional>

namespace velmo::player {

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
//  - then the preset's bit-rate limits (the picture limits as the server wrote them, see
//    settings::applyVideoQualityToTranscodingUrl), "api_key=<token>" when the address has none, and the chosen
//    "AudioStreamIndex" and "SubtitleStreamIndex" in place of any the address had.
std::optional<QString> streamAddressFor(const StreamAddressRequest &request);

} // namespace velmo::player
