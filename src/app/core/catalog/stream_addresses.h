#pragma once

#include "app/core/settings/models/quality_profile.h"

#include <QString>

#include <optional>

namespace velmo::catalog {

// Stands in for the limits of presets that have none (direct, ask), in bit/s.
inline constexpr qint64 kUnlimitedBitrate = 120'000'000;

// The audio codecs every transcode request accepts.
inline const QString kTranscodeAudioCodecs = QStringLiteral("mp1,mp2,mp3,aac,ac3,eac3,dts,mlp,truehd");

// The preset's video bit rate and its maximum streaming bit rate, with kUnlimitedBitrate for none.
qint64 presetVideoBitRate(settings::QualityProfile quality);
qint64 presetMaxBitrate(settings::QualityProfile quality);

// A transcoding address (absolute or a path on the server) with the preset's limits: every
// parameter named, in any letter case, "MaxStreamingBitrate", "VideoBitRate", "MaxWidth" or
// "MaxHeight" is removed, then those four are set to the preset's values and
// "AllowAudioStreamCopy" to "true" (an existing parameter of exactly that name keeps its place;
// new ones go at the end). Scheme, host, path and fragment stay as they are, the query's values
// are encoded again. Presets without limits (direct, ask) leave the address unchanged.
QString applyVideoQualityToTranscodingUrl(const QString &address, settings::QualityProfile quality);

// The address a download of a transcoding preset fetches (the transcode as MP4), built as text:
// the source address, "/Videos/", the item id, "/stream.mp4?static=false&videoCodec=" ... and last
// "&api_key=" with the token. Not for direct or ask.
QString transcodedDownloadUrl(const QString &sourceUrl, const QString &itemId, const QString &videoCodec,
                              settings::QualityProfile quality, std::optional<qint64> audioStreamIndex,
                              const QString &token);

// A position in ticks cut to whole milliseconds (toward zero), still in ticks.
qint64 wholeMillisecondTicks(qint64 ticks);

} // namespace velmo::catalog
