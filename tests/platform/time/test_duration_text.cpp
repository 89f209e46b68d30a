/*
 * Checks the text durationText gives for microsecond counts in its three styles. Qt Test runs the
 * check once per table row, wrapping the count in std::chrono::microseconds. The rows sit at the
 * edges where a style changes shape: zero, one hour, more than a day and negative values.
 */
#include "platform/time/duration_text.h"

#include <QtTest>

using namespace velmo;
using namespace std::chrono;

// Makes the enum a meta-type, so it can be a column of the table below.
Q_DECLARE_METATYPE(velmo::DurationStyle)

class TestDurationText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clockReadings_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<DurationStyle>("style");
        QTest::addColumn<QString>("expected");
        const auto C = DurationStyle::clock;
        const auto S = DurationStyle::compactClock;
        const auto P = DurationStyle::preciseClock;
        // 3,723 seconds, read as 1:02:03. The LL factor makes the product 64-bit: 3,723,000,000
        // does not fit a 32-bit int.
        const qint64 hms = ((1 * 60 + 2) * 60 + 3) * 1'000'000LL;
        QTest::newRow("clock, zero") << qint64(0) << C << QStringLiteral("0:00:00");
        QTest::newRow("clock, seconds cut toward zero") << qint64(59'999'999) << C << QStringLiteral("0:00:59");
        // 27 hours on top of 1:02:03 give 28:02:03: hours run on past 24.
        QTest::newRow("clock, hours unpadded") << hms + 27LL * 3600'000'000 << C << QStringLiteral("28:02:03");
        QTest::newRow("compact under an hour") << qint64(123'000'000) << S << QStringLiteral("2:03");
        QTest::newRow("compact, minutes unpadded") << qint64(3'599'000'000) << S << QStringLiteral("59:59");
        QTest::newRow("compact from an hour on") << hms << S << QStringLiteral("1:02:03");
        QTest::newRow("precise") << hms + 450 << P << QStringLiteral("1:02:03.000450");
        // 62 seconds and 1 microsecond below zero: one sign in front, the fields as for the
        // positive value.
        QTest::newRow("precise, negative") << -(62'000'001LL) << P << QStringLiteral("-0:01:02.000001");
        QTest::newRow("clock, negative") << qint64(-5'000'000) << C << QStringLiteral("-0:00:05");
    }

    void clockReadings()
    {
        QFETCH(qint64, micros);
        QFETCH(DurationStyle, style);
        QFETCH(QString, expected);
        QCOMPARE(durationText(microseconds(micros), style), expected);
    }
};

QTEST_GUILESS_MAIN(TestDurationText)
#include "test_duration_text.moc"
