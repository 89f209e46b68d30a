#pragma once

#include "app/core/settings/models/quality_profile.h"

#include <QString>

namespace velmo::settings {

// What a transcoding address keeps of the picture limits the server wrote into it.
enum class PictureLimits {
    // "MaxWidth" and "MaxHeight" become the preset's, like the bit rates (what the catalogue
    // plays and downloads).
    preset,
    // "MaxWidth" and "MaxHeight" stay as the server wrote them (what the player asks for after
    // its own negotiation).
    server,
};

// A transcoding address (absolute or a path on the server) with the preset's limits: every
// parameter named, in any letter case, "MaxStreamingBitrate" or "VideoBitRate" (with
// PictureLimits::preset also "MaxWidth" and "MaxHeight") is removed, then those are set to the
// preset's values and "AllowAudioStreamCopy" to "true"; an existing parameter of exactly such a
// name keeps its place, new ones go at the end. The query is re-encoded as form parameters (a
// name given twice keeps its first place and its last value); scheme, host, path and fragment
// stay as they are. Presets without limits (direct, ask) leave the address unchanged.
QString applyVideoQualityToTranscodingUrl(const QString &address, QualityProfile quality, PictureLimits limits);

} // namespace velmo::settings
