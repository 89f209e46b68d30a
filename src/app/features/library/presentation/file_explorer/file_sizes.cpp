/*
 * Holds the arithmetic behind a file's size text and its watched progress. Both functions depend
 * only on their argument and give a fixed result for missing or non-positive input, "0 B" or no
 * value.
 */
#include "app/features/library/presentation/file_explorer/file_sizes.h"

#include <algorithm>
#include <array>

namespace velmo::library {

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const std::array<QString, 5> units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
                                              QStringLiteral("GB"), QStringLiteral("TB")};
    double value = double(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so the index stays within the array: 5242880 is divided twice,
    // giving 5 and "5.00 MB".
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    // QString::number ignores the system locale: the point stays a point.
    const QString number = unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 2);
    return number + QLatin1Char(' ') + units[unit];
}

std::optional<double> watchedFraction(const media::MediaItem &item)
{
    const qint64 runTime = item.runTimeTicks.value_or(0);
    // Missing user data counts as position 0, which gives no fraction.
    const qint64 position = item.userData ? item.userData->playbackPositionTicks.value_or(0) : 0;
    if (runTime < 1 || position < 1)
        return std::nullopt;
    // A position past the end counts as fully watched: 250 of 1000 ticks gives 0.25, 1200 of 1000
    // gives 1.
    return std::clamp(double(position) / double(runTime), 0.0, 1.0);
}

} // namespace velmo::library
