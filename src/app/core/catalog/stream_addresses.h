#pragma once

#include "app/core/settings/models/quality_profile.h"

#include <QString>

#include <optional>

namespace velmo::catalog {

// The audio codecs every transcode request accepts.
inline const QString kTranscodeAudioCodecs = QStringLiteral("mp1,mp2,mp3,aac,ac3,eac3,dts,mlp,truehd");

// The address a download of a transcoding preset fetches (the transcode as MP4), built as text:
// the source address, "/Videos/", the item id, "/stream.mp4?static=false&videoCodec=" ... and last
// "&api_key=" with the token. Not for direct or ask.
QString transcodedDownloadUrl(const QString &sourceUrl, const QString &itemId, const QString &videoCodec,
                              settings::QualityProfile quality, std::optional<qint64> audioStreamIndex,
                              const QString &token);

// A position in ticks cut to whole milliseconds (toward zero), still in ticks.
qint64 wholeMillisecondTicks(qint64 ticks);

} // namespace velmo::catalog
