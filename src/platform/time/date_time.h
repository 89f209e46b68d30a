#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <compare>
#include <optional>

namespace velmo {

// An instant with microsecond precision and a flag telling whether it is shown in UTC or in
// the system's local time. QDateTime keeps milliseconds only and its == ignores whether a time
// is UTC or local, so records with dates use this type.
//
// Two values are equal when they name the same instant and carry the same flag.
class DateTime {
public:
    enum class Zone { Utc, Local };

    // The epoch (1970-01-01T00:00:00.000Z).
    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(qint64 microseconds, Zone zone = Zone::Utc);
    static DateTime fromMillisecondsSinceEpoch(qint64 milliseconds, Zone zone = Zone::Utc);
    static DateTime fromTimePoint(std::chrono::system_clock::time_point time, Zone zone = Zone::Utc);
    // Milliseconds only (QDateTime has no more). UTC and fixed-offset values become UTC values;
    // local-time and time-zone values become local values. An invalid QDateTime gives none.
    static std::optional<DateTime> fromQDateTime(const QDateTime &dateTime);
    // Calendar fields in the given zone; none when a field is out of range.
    static std::optional<DateTime> fromFields(int year, int month, int day, int hour = 0, int minute = 0,
                                              int second = 0, int microsecond = 0, Zone zone = Zone::Utc);

    // Reads an ISO 8601 date or date-time:
    // - dates: calendar (2024-03-09, 20240309), ordinal (2024-069, 2024069) and week dates
    //   (2024-W10-6, 2024W106); years of four digits, or signed with more (+012024-03-09);
    // - an optional time after "T", "t" or a blank: hh, hh:mm, hh:mm:ss or their basic forms
    //   (hhmmss), a decimal fraction (with "." or ",") on the last component, any number of digits
    //   (finer than a microsecond is cut off, never rounded); "24:00" as the end of the day;
    // - an optional zone: "Z", "z", ±hh, ±hh:mm, ±hhmm. A value with a zone is a UTC value; one
    //   without is taken as local time.
    // Anything else (words, empty text, reduced forms such as "2024" or "2024-03") gives none.
    static std::optional<DateTime> parseIso8601(QStringView text);

    qint64 microsecondsSinceEpoch() const { return m_microseconds; }
    qint64 millisecondsSinceEpoch() const;
    Zone zone() const { return m_zone; }
    bool isUtc() const { return m_zone == Zone::Utc; }

    DateTime toUtc() const { return {m_microseconds, Zone::Utc}; }
    DateTime toLocal() const { return {m_microseconds, Zone::Local}; }

    // "2024-03-09T10:20:30.123Z" for UTC values; local values carry no zone designator. Three
    // digits of milliseconds always, three more only when the microseconds are not zero. Years
    // outside 0…9999 are written signed with six digits.
    QString toIso8601() const;

    std::chrono::system_clock::time_point toTimePoint() const;
    // Truncated to the millisecond (toward the past); UTC or local time by the flag.
    QDateTime toQDateTime() const;

    bool operator==(const DateTime &other) const = default;
    // Orders by instant only.
    std::strong_ordering compareInstant(const DateTime &other) const { return m_microseconds <=> other.m_microseconds; }

private:
    DateTime(qint64 microseconds, Zone zone) : m_microseconds(microseconds), m_zone(zone) {}

    qint64 m_microseconds = 0;
    Zone m_zone = Zone::Utc;
};

} // namespace velmo
