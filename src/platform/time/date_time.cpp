/*
 * Converts between microsecond counts since 1970, calendar fields, ISO 8601 text, QDateTime and
 * system_clock points. Calendar work goes through day numbers, which daysFromCivil() and
 * civilFromDays() map both ways; a wall time is such a day number times the length of a day plus
 * the microseconds within it. IsoReader moves one cursor through date, time and zone in that
 * order. For local values QDateTime supplies the zone rules, through localWallToUtc() on the way
 * in and localOffsetAt() on the way out.
 */
#include "platform/time/date_time.h"

#include <QTimeZone>

#include <limits>

namespace velmo {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr qint64 kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr qint64 kMicrosPerDay = 24 * kMicrosPerHour;
// About ±273,000 years around 1970: far beyond any real date, and safely inside 64-bit microseconds.
constexpr qint64 kMaxAbsDays = 100'000'000;

// Rounds toward minus infinity where the built-in division rounds toward zero. This matters before
// 1970: -1 / 1000 is 0, but floorDiv(-1, 1000) is -1. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1, also for a negative a: floorMod(-1, 7) is 6.
qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days, so only the year within that cycle (0
    // to 399) needs leap-day arithmetic. For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil(), with the same March-based years. Day 0 becomes 719468, so era is
// 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day 1 of month 1 in 1970.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps the final day of the
    // cycle, doe 146096, in year 399 instead of 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February count to the March-based year before, so the calendar year is one
    // higher.
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, as it indexes the table; callers test the month first in the same
    // condition.
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// 1 = Monday … 7 = Sunday; day 0 (1970-01-01) was a Thursday.
int isoWeekday(qint64 days)
{
    // Adding 3 places day 0 on index 3, so the result is 4, a Thursday; day -1 gives 3, a
    // Wednesday.
    return static_cast<int>(floorMod(days + 3, 7)) + 1;
}

int isoWeeksInYear(qint64 y)
{
    const int jan1 = isoWeekday(daysFromCivil(y, 1, 1));
    // An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
    // 2020 was a leap year starting on a Wednesday and has 53; 2024 started on a Monday and has
    // 52.
    return jan1 == 4 || (jan1 == 3 && isLeapYear(y)) ? 53 : 52;
}

// Offset of local time from UTC at a UTC instant, in microseconds.
qint64 localOffsetAt(qint64 utcMicros)
{
    const auto local = QDateTime::fromMSecsSinceEpoch(floorDiv(utcMicros, 1000), Qt::LocalTime);
    return qint64(local.offsetFromUtc()) * kMicrosPerSecond;
}

// The UTC instant of a local wall time given as "microseconds since the epoch" read as if UTC.
std::optional<qint64> localWallToUtc(qint64 wallMicros)
{
    const qint64 days = floorDiv(wallMicros, kMicrosPerDay);
    const qint64 inDay = wallMicros - days * kMicrosPerDay;
    const Civil c = civilFromDays(days);
    // QDate takes the year as an int, so the cast below needs this bound.
    if (c.year < std::numeric_limits<int>::min() / 2 || c.year > std::numeric_limits<int>::max() / 2)
        return std::nullopt;
    const qint64 msInDay = inDay / 1000;
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msInDay));
    const QDateTime local(QDate(static_cast<int>(c.year), c.month, c.day), time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    // QDateTime holds milliseconds only, so the last three digits of the microseconds are set
    // aside and added back here.
    return local.toMSecsSinceEpoch() * 1000 + inDay % 1000;
}

// A cursor over the text for a single read(). A failed step may leave m_pos anywhere, so a reader
// is not reused; parseIso8601() makes a new one per text. The view does not own the text, which
// must outlive the reader.
class IsoReader {
public:
    explicit IsoReader(QStringView text) : m_text(text) {}

    std::optional<DateTime> read();

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, which matches no digit or separator, so callers
    // can look ahead without testing the length.
    QChar peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar(); }
    bool isDigitAt(qsizetype ahead) const
    {
        const QChar c = peek(ahead);
        // ASCII digits only: takeDigits() subtracts '0', which would give wrong values for the
        // digits of other scripts.
        return c >= u'0' && c <= u'9';
    }
    qsizetype digitRun() const
    {
        qsizetype n = 0;
        while (isDigitAt(n))
            ++n;
        return n;
    }
    // The caller must have checked that count digits are there; nothing is tested here. Callers
    // ask for nine at most, so the value stays below 1,000,000,000.
    qint64 takeDigits(qsizetype count)
    {
        qint64 value = 0;
        for (qsizetype i = 0; i < count; ++i)
            value = value * 10 + (m_text[m_pos + i].unicode() - u'0');
        m_pos += count;
        return value;
    }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    std::optional<qint64> readDate();
    std::optional<qint64> readTimeOfDay(bool &endOfDay);
    std::optional<qint64> readFraction(qint64 unitMicros);
    std::optional<qint64> readZoneOffset(bool &hasZone);

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Days since the epoch of the date at the reader's position.
// Days since the epoch of a calendar date, or none when the date does not exist.
std::optional<qint64> calendarDay(qint64 year, int month, int day)
{
    // The month test comes first because daysInMonth() indexes a table with it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return daysFromCivil(year, month, day);
}

// Days since the epoch of the n-th day of a year (ordinal date), or none when out of range.
std::optional<qint64> ordinalDay(qint64 year, int ordinal)
{
    if (ordinal < 1 || ordinal > (isLeapYear(year) ? 366 : 365))
        return std::nullopt;
    // 2024-069 is 1 January plus 68 days, which is 9 March.
    return daysFromCivil(year, 1, 1) + ordinal - 1;
}

std::optional<qint64> IsoReader::readDate()
{
    // The form is chosen from the separator after the year and the length of the next digit run.
    // "20240309" leaves four digits after the year, so month and day; "2024069" leaves three, so
    // an ordinal day.
    qint64 year = 0;
    bool expanded = false;
    if (peek() == u'+' || peek() == u'-') {
        const bool negative = peek() == u'-';
        ++m_pos;
        const qsizetype n = digitRun();
        // A signed year takes the whole digit run, so its length has to be limited here; an
        // unsigned one takes exactly four digits and leaves the rest to month, week or day.
        if (n < 4 || n > 6)
            return std::nullopt;
        year = takeDigits(n);
        if (negative)
            year = -year;
        expanded = true;
    } else {
        if (digitRun() < 4)
            return std::nullopt;
        year = takeDigits(4);
    }

    const bool extended = take(u'-');
    if (expanded && !extended)
        return std::nullopt; // a signed year without separators is ambiguous

    if (peek() == u'W') {
        ++m_pos;
        if (digitRun() < 2)
            return std::nullopt;
        const int week = static_cast<int>(takeDigits(2));
        if (extended && !take(u'-'))
            return std::nullopt;
        // Exactly one weekday digit: with "2024W1067" the 7 left over makes the date fail.
        if (!isDigitAt(0) || isDigitAt(1))
            return std::nullopt;
        const int weekday = static_cast<int>(takeDigits(1));
        if (week < 1 || week > isoWeeksInYear(year) || weekday < 1 || weekday > 7)
            return std::nullopt;
        // 4 January lies in week 1 of any ISO year, so stepping back to its Monday gives the start
        // of week 1. For 2024-W10-6 that Monday is 1 January; 63 + 5 days later is 9 March.
        const qint64 jan4 = daysFromCivil(year, 1, 4);
        const qint64 week1Monday = jan4 - (isoWeekday(jan4) - 1);
        return week1Monday + (week - 1) * 7 + (weekday - 1);
    }

    const qsizetype run = digitRun();
    if (extended) {
        // Both separators are required, so "2024-03" and "2024-0309" fall through and give none.
        if (run == 2 && peek(2) == u'-') {
            const int month = static_cast<int>(takeDigits(2));
            ++m_pos;
            if (digitRun() != 2)
                return std::nullopt;
            const int day = static_cast<int>(takeDigits(2));
            return calendarDay(year, month, day);
        }
        if (run == 3)
            return ordinalDay(year, static_cast<int>(takeDigits(3)));
        return std::nullopt;
    }
    if (run == 4) {
        const int month = static_cast<int>(takeDigits(2));
        const int day = static_cast<int>(takeDigits(2));
        return calendarDay(year, month, day);
    }
    if (run == 3)
        return ordinalDay(year, static_cast<int>(takeDigits(3)));
    return std::nullopt;
}

// A decimal fraction of one unit, in microseconds, truncated.
std::optional<qint64> IsoReader::readFraction(qint64 unitMicros)
{
    // No separator means a fraction of zero, not a failure, so callers can call this
    // unconditionally.
    if (peek() != u'.' && peek() != u',')
        return qint64(0);
    ++m_pos;
    const qsizetype n = digitRun();
    // A separator must be followed by a digit: "10." gives none.
    if (n == 0)
        return std::nullopt;
    // Nine digits are finer than a microsecond of any unit up to an hour; the rest is cut off.
    const qsizetype used = std::min<qsizetype>(n, 9);
    qint64 nanoUnits = takeDigits(used);
    // Pads to nine digits, so ".5" becomes 500,000,000 billionths of the unit; of an hour that is
    // 1,800,000,000 microseconds, or 30 minutes.
    for (qsizetype i = used; i < 9; ++i)
        nanoUnits *= 10;
    // Skips the digits past the ninth, so the cursor stands after the whole number.
    m_pos += n - used;
    // With at most 999,999,999 times an hour of 3.6e9 microseconds, the product stays near 3.6e18
    // and fits 64 bits.
    return nanoUnits * unitMicros / 1'000'000'000;
}

std::optional<qint64> IsoReader::readTimeOfDay(bool &endOfDay)
{
    if (digitRun() < 2)
        return std::nullopt;
    const qint64 hour = takeDigits(2);
    qint64 minute = 0;
    qint64 second = 0;
    qint64 fraction = 0;
    // The character after the hour fixes the form for the whole time, so "10:2030" cannot mix the
    // two.
    const bool extended = peek() == u':';
    // Moves the cursor only on success. After a false the position is still right behind the last
    // component, where its fraction may stand.
    auto nextComponent = [&](qint64 &target) {
        if (extended) {
            if (peek() != u':')
                return false;
            if (!isDigitAt(1) || !isDigitAt(2) || isDigitAt(3))
                return false;
            ++m_pos;
        } else if (!isDigitAt(0) || !isDigitAt(1)) {
            return false;
        }
        target = takeDigits(2);
        return true;
    };
    if (nextComponent(minute)) {
        if (nextComponent(second)) {
            const auto f = readFraction(kMicrosPerSecond);
            if (!f)
                return std::nullopt;
            fraction = *f;
        } else {
            const auto f = readFraction(kMicrosPerMinute);
            if (!f)
                return std::nullopt;
            fraction = *f;
        }
    } else {
        if (extended)
            return std::nullopt; // a ":" that does not lead to minutes
        const auto f = readFraction(kMicrosPerHour);
        if (!f)
            return std::nullopt;
        fraction = *f;
    }
    // Catches an odd digit in the basic form, such as the last one in "10203".
    if (isDigitAt(0))
        return std::nullopt;
    // A leap second written as 60 gives none.
    if (minute > 59 || second > 59)
        return std::nullopt;
    if (hour == 24) {
        if (minute != 0 || second != 0 || fraction != 0)
            return std::nullopt;
        // The hour 24 is reported through the flag with a time of 0, and read() then adds a whole
        // day: 2024-03-09T24:00 is 2024-03-10T00:00.
        endOfDay = true;
        return qint64(0);
    }
    if (hour > 23)
        return std::nullopt;
    return hour * kMicrosPerHour + minute * kMicrosPerMinute + second * kMicrosPerSecond + fraction;
}

// Offset east of UTC in microseconds.
std::optional<qint64> IsoReader::readZoneOffset(bool &hasZone)
{
    hasZone = false;
    // Ending here is valid but leaves hasZone false, which makes read() take the time as local.
    if (atEnd())
        return qint64(0);
    if (peek() == u'Z' || peek() == u'z') {
        ++m_pos;
        hasZone = true;
        return qint64(0);
    }
    if (peek() != u'+' && peek() != u'-')
        return std::nullopt;
    const bool negative = peek() == u'-';
    ++m_pos;
    if (digitRun() < 2)
        return std::nullopt;
    const qint64 hours = takeDigits(2);
    qint64 minutes = 0;
    if (take(u':')) {
        if (digitRun() != 2)
            return std::nullopt;
        minutes = takeDigits(2);
    } else if (digitRun() == 2) {
        minutes = takeDigits(2);
    }
    // A digit left over means the minutes were not exactly two digits, as in "+01300".
    if (isDigitAt(0) || hours > 23 || minutes > 59)
        return std::nullopt;
    hasZone = true;
    const qint64 offset = hours * kMicrosPerHour + minutes * kMicrosPerMinute;
    return negative ? -offset : offset;
}

std::optional<DateTime> IsoReader::read()
{
    const auto days = readDate();
    // The limit is tested before the multiplication: 100,000,000 days are 8.64e18 microseconds,
    // which still leaves room in 64 bits for the time and the offset. A date like +999999-01-01 is
    // well formed but lies beyond it.
    if (!days || *days > kMaxAbsDays || *days < -kMaxAbsDays)
        return std::nullopt;
    qint64 wall = *days * kMicrosPerDay;
    bool hasZone = false;
    qint64 offset = 0;
    if (!atEnd()) {
        // A zone can only follow a time, so "2024-03-09Z" stops here.
        if (peek() != u'T' && peek() != u't' && peek() != u' ')
            return std::nullopt;
        ++m_pos;
        bool endOfDay = false;
        const auto time = readTimeOfDay(endOfDay);
        if (!time)
            return std::nullopt;
        wall += endOfDay ? kMicrosPerDay : *time;
        const auto zone = readZoneOffset(hasZone);
        if (!zone)
            return std::nullopt;
        offset = *zone;
    }
    if (!atEnd())
        return std::nullopt;
    // The offset is east of UTC, so it is subtracted: 10:20+02:00 is 08:20 UTC.
    if (hasZone)
        return DateTime::fromMicrosecondsSinceEpoch(wall - offset, DateTime::Zone::Utc);
    const auto utc = localWallToUtc(wall);
    if (!utc)
        return std::nullopt;
    return DateTime::fromMicrosecondsSinceEpoch(*utc, DateTime::Zone::Local);
}

QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, Zone zone)
{
    return {microseconds, zone};
}

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 milliseconds, Zone zone)
{
    return {milliseconds * 1000, zone};
}

DateTime DateTime::fromTimePoint(std::chrono::system_clock::time_point time, Zone zone)
{
    // Rounds down, so a time 1 ns before the epoch becomes -1 microsecond, not 0.
    const auto micros = std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch());
    return {micros.count(), zone};
}

std::optional<DateTime> DateTime::fromQDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    const Qt::TimeSpec kind = dateTime.timeSpec();
    // A fixed-offset value keeps its instant, but the offset itself is lost.
    const Zone zone = kind == Qt::UTC || kind == Qt::OffsetFromUTC ? Zone::Utc : Zone::Local;
    return DateTime(dateTime.toMSecsSinceEpoch() * 1000, zone);
}

std::optional<DateTime> DateTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                                             int microsecond, Zone zone)
{
    // The hour stops at 23 here; the 24:00 of the text form is not taken.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 59 || microsecond < 0 || microsecond > 999'999)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    // Must come before the product below, which a large int year would overflow.
    if (days > kMaxAbsDays || days < -kMaxAbsDays)
        return std::nullopt;
    const qint64 wall = days * kMicrosPerDay + hour * kMicrosPerHour + minute * kMicrosPerMinute
        + second * kMicrosPerSecond + microsecond;
    if (zone == Zone::Utc)
        return DateTime(wall, Zone::Utc);
    const auto utc = localWallToUtc(wall);
    if (!utc)
        return std::nullopt;
    return DateTime(*utc, Zone::Local);
}

std::optional<DateTime> DateTime::parseIso8601(QStringView text)
{
    return IsoReader(text).read();
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    // Rounds toward the past: -1 microsecond is millisecond -1.
    return floorDiv(m_microseconds, 1000);
}

QString DateTime::toIso8601() const
{
    // Shifting by the offset first lets the code below split a local time just as if it were UTC.
    const qint64 wall = m_zone == Zone::Utc ? m_microseconds : m_microseconds + localOffsetAt(m_microseconds);
    const qint64 days = floorDiv(wall, kMicrosPerDay);
    const qint64 inDay = wall - days * kMicrosPerDay;
    const Civil c = civilFromDays(days);

    QString year;
    if (c.year >= 0 && c.year <= 9999)
        year = padded(c.year, 4);
    else
        year = (c.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + padded(c.year < 0 ? -c.year : c.year, 6);

    // For 10:20:30.123 inDay is 37,230,123,000: the hour is 10, the minute 620 % 60 = 20, the
    // second 37230 % 60 = 30, the milliseconds 123 and the microseconds 0.
    const qint64 hour = inDay / kMicrosPerHour;
    const qint64 minute = inDay / kMicrosPerMinute % 60;
    const qint64 second = inDay / kMicrosPerSecond % 60;
    const qint64 millis = inDay / 1000 % 1000;
    const qint64 micros = inDay % 1000;

    QString out = year + u'-' + padded(c.month, 2) + u'-' + padded(c.day, 2) + u'T' + padded(hour, 2) + u':'
        + padded(minute, 2) + u':' + padded(second, 2) + u'.' + padded(millis, 3);
    if (micros != 0)
        out += padded(micros, 3);
    // A local value ends without a designator, which parseIso8601() reads as local time again.
    if (m_zone == Zone::Utc)
        out += u'Z';
    return out;
}

std::chrono::system_clock::time_point DateTime::toTimePoint() const
{
    using namespace std::chrono;
    using Tick = system_clock::duration;
    // system_clock counts nanoseconds here: it spans ±292 years around 1970; beyond, saturate.
    constexpr qint64 ratio = duration_cast<Tick>(microseconds{1}).count();
    // With nanosecond ticks ratio is 1000, so the limit is about 9.2e15 microseconds. Ticks
    // coarser than a microsecond make ratio 0; dividing by 1 then allows the full 64-bit range.
    constexpr qint64 limit = std::numeric_limits<Tick::rep>::max() / (ratio > 0 ? ratio : 1);
    // Both bounds are tested before the cast, whose multiplication would overflow beyond them.
    if (m_microseconds > limit)
        return system_clock::time_point::max();
    if (m_microseconds < -limit)
        return system_clock::time_point::min();
    return system_clock::time_point(duration_cast<Tick>(microseconds{m_microseconds}));
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_zone == Zone::Utc ? Qt::UTC : Qt::LocalTime);
}

} // namespace velmo
