#pragma once

#include "app/core/settings/models/setting_enums.h"

#include <QString>

#include <optional>

namespace velmo::settings {

// Stands in for the limits of the presets that have none (direct, ask), in bit/s.
inline constexpr qint64 kUnlimitedBitrate = 120'000'000;

// Fixed display text, e.g. "Medium (720p - 10 Mbps)" (not a translation key).
QString label(QualityProfile profile);
// Target video bit rate in bit/s; none for direct and ask.
std::optional<qint64> videoBitRate(QualityProfile profile);
// videoBitRate plus 1,536,000 bit/s of room for audio; none for direct and ask.
std::optional<qint64> maxStreamingBitrate(QualityProfile profile);
// videoBitRate and maxStreamingBitrate, with kUnlimitedBitrate for direct and ask.
qint64 videoBitRateOrUnlimited(QualityProfile profile);
qint64 maxStreamingBitrateOrUnlimited(QualityProfile profile);
// The largest picture of the preset; none for direct and ask.
std::optional<int> maxWidth(QualityProfile profile);
std::optional<int> maxHeight(QualityProfile profile);

} // namespace velmo::settings
