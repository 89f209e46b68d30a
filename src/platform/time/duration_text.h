#pragma once

#include <QString>

#include <chrono>

namespace velmo {

// How durationText writes a span.
enum class DurationStyle {
    // "1:02:03": hours always, minutes and seconds in two digits.
    clock,
    // "2:03" under an hour, "1:02:03" from an hour on.
    compactClock,
    // "1:02:03.000450": the clock with the microseconds.
    preciseClock,
};

// A span as a clock reading of whole seconds (toward zero), hours unpadded; a negative span
// has a leading "-".
QString durationText(std::chrono::microseconds span, DurationStyle style);

} // namespace velmo
