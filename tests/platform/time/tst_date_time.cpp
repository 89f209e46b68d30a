/*
 * Checks DateTime's ISO 8601 reading and writing, its equality and its conversions to and from
 * other time types. Most expectations are offsets in microseconds from one fixed instant, kBase,
 * so differently written texts can be compared as plain numbers. The local-time cases rest on the
 * zone that main sets before any test runs, which is why the file has its own main instead of a Qt
 * Test macro.
 */
#include "platform/time/date_time.h"

#include <QtTest>

#include <ctime>

using velmo::DateTime;
using Zone = velmo::DateTime::Zone;

namespace {
// 2024-03-09T10:20:30Z in microseconds.
constexpr qint64 kBase = 1709979630LL * 1'000'000;
} // namespace

class TestDateTime : public QObject {
    Q_OBJECT

private slots:
    void parsesUtcForms_data();
    void parsesUtcForms();
    void localTimeWithoutZone();
    void rejects_data();
    void rejects();
    void writes_data();
    void writes();
    void roundTripThroughText();
    void equalityTakesTheFlag();
    void conversions();
};

// Each text here names its zone, by Z or by an offset, so the expected count does not depend on
// the machine's local time.
void TestDateTime::parsesUtcForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");

    // The seventh digit is below a microsecond and is dropped: .1234567 gives 123456.
    QTest::newRow("server form, 7 fraction digits") << QStringLiteral("2024-03-09T10:20:30.1234567Z") << kBase + 123456;
    QTest::newRow("milliseconds") << QStringLiteral("2024-03-09T10:20:30.123Z") << kBase + 123000;
    QTest::newRow("no fraction") << QStringLiteral("2024-03-09T10:20:30Z") << kBase;
    // Rounding would carry this into 10:20:31; cutting leaves 999999 microseconds.
    QTest::newRow("many digits cut, not rounded")
        << QStringLiteral("2024-03-09T10:20:30.9999999999Z") << kBase + 999999;
    QTest::newRow("decimal comma") << QStringLiteral("2024-03-09T10:20:30,5Z") << kBase + 500000;
    QTest::newRow("lower-case t and z") << QStringLiteral("2024-03-09t10:20:30z") << kBase;
    QTest::newRow("blank separator") << QStringLiteral("2024-03-09 10:20:30Z") << kBase;
    // The offset is subtracted to reach UTC: 12:20:30 less two hours is 10:20:30. In the next row
    // 05:50:30 plus four and a half hours gives the same instant.
    QTest::newRow("positive offset") << QStringLiteral("2024-03-09T12:20:30+02:00") << kBase;
    QTest::newRow("negative offset, basic") << QStringLiteral("2024-03-09T05:50:30-0430") << kBase;
    QTest::newRow("hour-only offset") << QStringLiteral("2024-03-09T11:20:30+01") << kBase;
    QTest::newRow("basic format") << QStringLiteral("20240309T102030Z") << kBase;
    // Missing seconds count as zero, so the result lies 30 seconds before kBase.
    QTest::newRow("minutes only") << QStringLiteral("2024-03-09T10:20Z") << kBase - 30 * 1'000'000LL;
    // A fraction belongs to the last field written: half a minute is 30 seconds here, and in the
    // next row half an hour makes 10:30:00, 570 seconds after kBase.
    QTest::newRow("fraction of a minute") << QStringLiteral("2024-03-09T10:20.5Z") << kBase;
    QTest::newRow("fraction of an hour") << QStringLiteral("2024-03-09T10.5Z") << kBase + 570 * 1'000'000LL;
    // 24:00 on 8 March is 00:00 on 9 March, 37,230 seconds before kBase.
    QTest::newRow("end of day") << QStringLiteral("2024-03-08T24:00Z")
                                << kBase - (10 * 3600 + 20 * 60 + 30) * 1'000'000LL;
    // Day 69 of a leap year: 31 in January, 29 in February and 9 in March.
    QTest::newRow("ordinal date") << QStringLiteral("2024-069T10:20:30Z") << kBase;
    QTest::newRow("ordinal basic") << QStringLiteral("2024069T102030Z") << kBase;
    // Week 10 of 2024 starts on Monday 4 March, so its day 6 is Saturday 9 March.
    QTest::newRow("week date") << QStringLiteral("2024-W10-6T10:20:30Z") << kBase;
    QTest::newRow("week date basic") << QStringLiteral("2024W106T102030Z") << kBase;
    QTest::newRow("week 1 starts in the year before")
        << QStringLiteral("2020-W01-1T00:00Z") << 1577664000LL * 1'000'000; // 2019-12-30
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00Z") << 1709164800LL * 1'000'000;
    // One microsecond before 1970 is -1: the fraction still counts forward from the second before
    // the epoch.
    QTest::newRow("before the epoch") << QStringLiteral("1969-12-31T23:59:59.999999Z") << qint64(-1);
    QTest::newRow("expanded year") << QStringLiteral("+002024-03-09T10:20:30Z") << kBase;
    QTest::newRow("year zero") << QStringLiteral("0000-01-01T00:00:00Z") << -62167219200LL * 1'000'000;
}

void TestDateTime::parsesUtcForms()
{
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    const auto parsed = DateTime::parseIso8601(text);
    // On failure this leaves the function, so parsed is dereferenced only when it holds a value.
    QVERIFY2(parsed, qPrintable(text));
    QCOMPARE(parsed->microsecondsSinceEpoch(), micros);
    // Texts with an offset also come out as Utc: the offset goes into the instant and is not kept.
    QCOMPARE(parsed->zone(), Zone::Utc);
}

void TestDateTime::localTimeWithoutZone()
{
    // main() fixes the zone to CET/CEST.
    const auto winter = DateTime::parseIso8601(u"2024-01-15T10:00:00.5");
    QVERIFY(winter);
    QCOMPARE(winter->zone(), Zone::Local);
    // CET is one hour ahead of UTC in January, so 10:00 becomes 09:00.
    QCOMPARE(winter->toUtc().toIso8601(), QStringLiteral("2024-01-15T09:00:00.500Z"));
    // Local text carries neither Z nor offset, which is what makes it read back as Local.
    QCOMPARE(winter->toIso8601(), QStringLiteral("2024-01-15T10:00:00.500"));

    // A date alone means local midnight. July is CEST, two hours ahead, so in UTC it falls on the
    // evening before.
    const auto summer = DateTime::parseIso8601(u"2024-07-15");
    QVERIFY(summer);
    QCOMPARE(summer->toUtc().toIso8601(), QStringLiteral("2024-07-14T22:00:00.000Z"));
}

void TestDateTime::rejects_data()
{
    QTest::addColumn<QString>("text");
    // Besides malformed text, the list holds well-formed dates that do not exist: 2023 has no 29
    // February, no day 366 and no week 53, and 2024 ends at day 366. Blanks around the text and a
    // time mixing both formats (10:2030) are refused too.
    for (const char *text : {"",
                             "word",
                             "2024",
                             "2024-03",
                             "202403",
                             "2024-13-01",
                             "2024-02-30",
                             "2023-02-29",
                             "2024-03-09T",
                             "2024-03-09T25:00",
                             "2024-03-09T10:60",
                             "2024-03-09T10:20:61",
                             "2024-03-09T24:00:01",
                             "2024-03-09T10:20:30.",
                             "2024-03-09T10:20:30+2",
                             "2024-03-09T10:20:30+25:00",
                             "2024-03-09T10:20:30Zjunk",
                             "2024-03-0910:20",
                             "2024-367",
                             "2023-366",
                             "2024-W54-1",
                             "2024-W10-8",
                             "2023-W53-1",
                             "24-03-09",
                             "+2024030",
                             " 2024-03-09",
                             "2024-03-09 ",
                             "2024-03-09T10:2030",
                             "1709979630",
                             "+9999999-01-01"})
        QTest::newRow(text[0] ? text : "empty") << QString::fromLatin1(text);
}

void TestDateTime::rejects()
{
    QFETCH(QString, text);
    // Bad input gives an empty optional, not an exception or a partly filled value.
    QCOMPARE(DateTime::parseIso8601(text), std::nullopt);
}

void TestDateTime::writes_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("expected");
    // Three fraction digits are the minimum; six appear when the microseconds are not a whole
    // number of milliseconds. So 7000 gives .007, while 5 gives .000005.
    QTest::newRow("milliseconds always") << kBase << QStringLiteral("2024-03-09T10:20:30.000Z");
    QTest::newRow("millisecond part") << kBase + 7000 << QStringLiteral("2024-03-09T10:20:30.007Z");
    QTest::newRow("microseconds when not zero") << kBase + 123456 << QStringLiteral("2024-03-09T10:20:30.123456Z");
    QTest::newRow("microseconds only") << kBase + 5 << QStringLiteral("2024-03-09T10:20:30.000005Z");
    QTest::newRow("before the epoch") << qint64(-1) << QStringLiteral("1969-12-31T23:59:59.999999Z");
    // This is the first second after year 9999. Outside 0000 to 9999 the year takes a sign and six
    // digits, as the next row shows for the second before year 0.
    QTest::newRow("far future") << 253402300800LL * 1'000'000 << QStringLiteral("+010000-01-01T00:00:00.000Z");
    QTest::newRow("before year 0") << -62167219201LL * 1'000'000 << QStringLiteral("-000001-12-31T23:59:59.000Z");
}

void TestDateTime::writes()
{
    QFETCH(qint64, micros);
    QFETCH(QString, expected);
    QCOMPARE(DateTime::fromMicrosecondsSinceEpoch(micros).toIso8601(), expected);
}

void TestDateTime::roundTripThroughText()
{
    // The negative value is a day and a microsecond before the epoch. None of these instants falls
    // in the repeated hour of the autumn clock change, where local text without an offset would
    // fit two instants.
    for (qint64 micros : {kBase, kBase + 1, kBase + 999999, qint64(-86'400'000'001), qint64(0)}) {
        for (Zone zone : {Zone::Utc, Zone::Local}) {
            const auto value = DateTime::fromMicrosecondsSinceEpoch(micros, zone);
            // Equality includes the zone, so this also checks that the text brings back Utc or
            // Local.
            QCOMPARE(DateTime::parseIso8601(value.toIso8601()), value);
        }
    }
}

void TestDateTime::equalityTakesTheFlag()
{
    const auto utc = DateTime::fromMicrosecondsSinceEpoch(kBase + 1, Zone::Utc);
    QVERIFY(utc == DateTime::fromMicrosecondsSinceEpoch(kBase + 1, Zone::Utc));
    // The same instant with another zone flag is unequal under ==, while compareInstant on the
    // next line ignores the flag.
    QVERIFY(utc != utc.toLocal());
    QVERIFY(utc.compareInstant(utc.toLocal()) == std::strong_ordering::equal);
    // One microsecond apart is not equal, as it would be for QDateTime.
    QVERIFY(utc != DateTime::fromMicrosecondsSinceEpoch(kBase, Zone::Utc));
    // Equal although written differently: both parse to the same count with the Utc flag.
    QVERIFY(*DateTime::parseIso8601(u"2024-03-09T12:20:30+02:00") == *DateTime::parseIso8601(u"2024-03-09T10:20:30Z"));
}

void TestDateTime::conversions()
{
    const auto value = DateTime::fromMicrosecondsSinceEpoch(kBase + 123456);
    const auto timePoint = value.toTimePoint();
    // The cast brings the time point to microseconds whatever the tick of its clock.
    QCOMPARE(std::chrono::duration_cast<std::chrono::microseconds>(timePoint.time_since_epoch()).count(),
             kBase + 123456);
    QCOMPARE(DateTime::fromTimePoint(timePoint), value);
    QCOMPARE(DateTime::fromTimePoint(timePoint, Zone::Local), value.toLocal());

    const QDateTime qt = value.toQDateTime();
    QCOMPARE(qt.timeSpec(), Qt::UTC);
    // QDateTime holds whole milliseconds, so 123456 microseconds become 123 and come back as
    // 123000.
    QCOMPARE(qt.toMSecsSinceEpoch(), (kBase + 123456) / 1000);
    QCOMPARE(DateTime::fromQDateTime(qt), DateTime::fromMicrosecondsSinceEpoch(kBase + 123000));
    QCOMPARE(value.toLocal().toQDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(5, Qt::LocalTime))->zone(), Zone::Local);
    // Only local time maps to Local; a fixed offset becomes Utc, as it does in parsing.
    QCOMPARE(DateTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(5, Qt::OffsetFromUTC, 3600))->zone(), Zone::Utc);
    QCOMPARE(DateTime::fromQDateTime(QDateTime()), std::nullopt);
    // Before the epoch the millisecond is taken toward the past.
    QCOMPARE(DateTime::fromMicrosecondsSinceEpoch(-1).toQDateTime().toMSecsSinceEpoch(), qint64(-1));

    QCOMPARE(DateTime::fromFields(2024, 3, 9, 10, 20, 30, 123456), value);
    // Fields that form no real date give nullopt; they are not carried over to 1 March.
    QCOMPARE(DateTime::fromFields(2023, 2, 29), std::nullopt);
    QCOMPARE(DateTime::fromFields(2024, 1, 15, 10, 0, 0, 0, Zone::Local)->toUtc().toIso8601(),
             QStringLiteral("2024-01-15T09:00:00.000Z"));
}

int main(int argc, char **argv)
{
    // A fixed local zone (POSIX form, no time-zone database needed): CET, CEST in summer.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library take up TZ, so it has to follow the qputenv and precede the tests. POSIX
    // offsets count westward, so CET-1 is UTC+1; summer time runs from the last Sunday of March to
    // the last Sunday of October.
    tzset();
    QCoreApplication app(argc, argv);
    TestDateTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_date_time.moc"
