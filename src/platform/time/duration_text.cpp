/*
 * Writes a span as clock text by splitting its magnitude into hours, minutes and seconds and
 * putting the sign in front.
 */
#include "platform/time/duration_text.h"

namespace velmo {

namespace {

QString padded(qint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

} // namespace

QString durationText(std::chrono::microseconds span, DurationStyle style)
{
    const qint64 total = span.count();
    // Splitting the magnitude rounds toward zero: -1,500,000 microseconds leave 1 second and read
    // "-0:00:01" in the clock style.
    const qint64 magnitude = total < 0 ? -total : total;
    const qint64 seconds = magnitude / 1'000'000;
    const qint64 hours = seconds / 3600;
    QString text = total < 0 ? QStringLiteral("-") : QString();
    if (style == DurationStyle::compactClock && hours == 0)
        text += QString::number(seconds / 60) + QLatin1Char(':');
    else
        text += QString::number(hours) + QLatin1Char(':') + padded(seconds / 60 % 60, 2) + QLatin1Char(':');
    text += padded(seconds % 60, 2);
    if (style == DurationStyle::preciseClock)
        text += QLatin1Char('.') + padded(magnitude % 1'000'000, 6);
    return text;
}

} // namespace velmo
