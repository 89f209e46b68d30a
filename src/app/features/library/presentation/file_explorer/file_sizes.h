#pragma once

#include "app/core/media/media_item.h"

#include <QString>

#include <optional>

namespace velmo::library {

// "0 B" below one byte; whole bytes up to 1023 ("512 B"); then KB, MB, GB, TB with two decimals
// ("1.50 KB"), TB being the last unit ("1024.00 TB").
QString formatBytes(qint64 bytes);

// How far a file was watched, 0 to 1: only when its run time and position are both at least 1.
std::optional<double> watchedFraction(const media::MediaItem &item);

} // namespace velmo::library
