/*
 * Checks the quality presets against a hand-written table and the rewriting of transcoding
 * addresses that builds on them. Each preset is looked up by position and by name, and its label
 * and limits are compared with the expected row. Presets without limits must yield an empty
 * optional from the plain getters and a fixed ceiling from the OrUnlimited ones. The address rows
 * then show where those numbers end up in a query string, and that the presets without limits
 * change nothing. The tests share no state, so their order does not matter.
 */
#include "app/core/settings/models/quality_profile.h"
#include "app/core/settings/transcoding_address.h"
#include "support/settings_helpers.h"

#include <QtTest>

using namespace velmo::settings;

class TestQualityProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presets_data();
    void presets();
    void lookups();
    void unlimitedPresetsTakeTheCeiling();
    void transcodingAddresses_data();
    void transcodingAddresses();
};

// Qt Test keeps table columns as meta types, so addColumn and QFETCH need these declarations for
// the project's own types.
Q_DECLARE_METATYPE(velmo::settings::QualityProfile)
Q_DECLARE_METATYPE(velmo::settings::PictureLimits)

using Limit = std::optional<qint64>;
Q_DECLARE_METATYPE(Limit)

void TestQualityProfile::presets_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<Limit>("videoBitRate");
    QTest::addColumn<Limit>("maxStreamingBitrate");
    QTest::addColumn<Limit>("maxWidth");
    QTest::addColumn<Limit>("maxHeight");

    // An empty optional means that the preset sets no limit, which is different from a limit of 0.
    const Limit none;
    QTest::newRow("direct") << 0 << "direct"
                            << "Direct Play" << none << none << none << none;
    // In each limited row the streaming bitrate is the video bitrate plus 1,536,000: here
    // 20,000,000 becomes 21,536,000, and in the "minimal" row 600,000 becomes 2,136,000. Changing
    // one column means changing the other.
    QTest::newRow("high") << 1 << "high"
                          << "High (1080p - 20 Mbps)" << Limit(20'000'000) << Limit(21'536'000) << Limit(1920)
                          << Limit(1080);
    QTest::newRow("medium") << 2 << "medium"
                            << "Medium (720p - 10 Mbps)" << Limit(10'000'000) << Limit(11'536'000) << Limit(1280)
                            << Limit(720);
    QTest::newRow("low") << 3 << "low"
                         << "Low (480p - 3 Mbps)" << Limit(3'000'000) << Limit(4'536'000) << Limit(854) << Limit(480);
    QTest::newRow("veryLow") << 4 << "veryLow"
                             << "Very Low (360p - 1.5 Mbps)" << Limit(1'500'000) << Limit(3'036'000) << Limit(640)
                             << Limit(360);
    QTest::newRow("minimal") << 5 << "minimal"
                             << "Minimal (240p - 600 Kbps)" << Limit(600'000) << Limit(2'136'000) << Limit(426)
                             << Limit(240);
    QTest::newRow("ask") << 6 << "ask"
                         << "Preguntar siempre" << none << none << none << none;
}

void TestQualityProfile::presets()
{
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(Limit, videoBitRate);
    QFETCH(Limit, maxStreamingBitrate);
    QFETCH(Limit, maxWidth);
    QFETCH(Limit, maxHeight);

    const auto profile = qualityProfileFromPosition(position);
    QVERIFY(profile);
    QCOMPARE(qualityProfileFromName(name), profile);
    // The fetched locals have the same names as the functions under test and hide them, so the
    // calls are fully qualified.
    QCOMPARE(::velmo::settings::position(*profile), position);
    QCOMPARE(::velmo::settings::name(*profile), name);
    QCOMPARE(::velmo::settings::label(*profile), label);
    QCOMPARE(::velmo::settings::videoBitRate(*profile), videoBitRate);
    QCOMPARE(::velmo::settings::maxStreamingBitrate(*profile), maxStreamingBitrate);
    // The getter's int is widened to match the qint64 column, as QCOMPARE wants equal types. An
    // empty optional stays empty through transform.
    QCOMPARE(::velmo::settings::maxWidth(*profile).transform([](int v) { return qint64(v); }), maxWidth);
    QCOMPARE(::velmo::settings::maxHeight(*profile).transform([](int v) { return qint64(v); }), maxHeight);
    QCOMPARE(textForm(*profile), QStringLiteral("QualityProfile.") + name);
}

void TestQualityProfile::lookups()
{
    // Valid positions run from 0 to 6, so -1 and 7 are the nearest misses on either side. They
    // give an empty result, not a fallback preset.
    QCOMPARE(qualityProfileFromPosition(-1), std::nullopt);
    QCOMPARE(qualityProfileFromPosition(7), std::nullopt);
    QCOMPARE(qualityProfileFromName(QStringLiteral("VeryLow")), std::nullopt); // names are exact
    QCOMPARE(qualityProfileFromName(QString()), std::nullopt);
    QCOMPARE(kAllQualityProfiles.size(), std::size_t(7));
}

void TestQualityProfile::unlimitedPresetsTakeTheCeiling()
{
    QCOMPARE(kUnlimitedBitrate, qint64(120'000'000));
    for (const auto profile : {QualityProfile::direct, QualityProfile::ask}) {
        QCOMPARE(videoBitRateOrUnlimited(profile), kUnlimitedBitrate);
        QCOMPARE(maxStreamingBitrateOrUnlimited(profile), kUnlimitedBitrate);
    }
    // A preset with limits of its own keeps them; the ceiling only fills in for an empty optional.
    QCOMPARE(videoBitRateOrUnlimited(QualityProfile::low), qint64(3'000'000));
    QCOMPARE(maxStreamingBitrateOrUnlimited(QualityProfile::low), qint64(4'536'000));
}

// The one rewrite of a transcoding address, with the server's picture limits replaced (what the
// catalogue plays) or kept (what the player plays).
void TestQualityProfile::transcodingAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QualityProfile>("quality");
    QTest::addColumn<PictureLimits>("limits");
    QTest::addColumn<QString>("expected");
    const auto P = PictureLimits::preset;
    const auto S = PictureLimits::server;
    // The parameter names are spelled in mixed case to show that matching ignores case, and the
    // plus sign in x=a+b shows that untouched values are not encoded again.
    const QString hls =
        QStringLiteral("/videos/i1/master.m3u8?videoBitRate=5&MaxWidth=3840&maxstreamingbitrate=9&x=a+b");

    // All three limits in the address are dropped wherever they stood, x=a+b moves up to first
    // place, and the preset's values are appended in a fixed order.
    QTest::newRow("preset limits replace the server's in any case")
        << hls << QualityProfile::medium << P
        << QStringLiteral("/videos/i1/master.m3u8?x=a+b&MaxStreamingBitrate=11536000&VideoBitRate=10000000"
                          "&MaxWidth=1280&MaxHeight=720&AllowAudioStreamCopy=true");
    // MaxWidth=3840 survives and comes first because the bitrate before it was removed. The
    // preset's 1280 by 720 is not added, but both bitrates are still replaced.
    QTest::newRow("server picture limits stay in their place")
        << hls << QualityProfile::medium << S
        << QStringLiteral("/videos/i1/master.m3u8?MaxWidth=3840&x=a+b&MaxStreamingBitrate=11536000"
                          "&VideoBitRate=10000000&AllowAudioStreamCopy=true");
    // The value turns from false to true where it stands instead of being appended, and the
    // fragment #t stays behind the new parameters.
    QTest::newRow("an existing AllowAudioStreamCopy keeps its place")
        << QStringLiteral("http://srv/v?AllowAudioStreamCopy=false&x=1#t") << QualityProfile::high << S
        << QStringLiteral("http://srv/v?AllowAudioStreamCopy=true&x=1&MaxStreamingBitrate=21536000"
                          "&VideoBitRate=20000000#t");
    // a=1&b=2&a=3 collapses to a=3&b=2 before the limits are appended.
    QTest::newRow("a name given twice: its first place, its last value")
        << QStringLiteral("http://srv/v?a=1&b=2&a=3") << QualityProfile::minimal << P
        << QStringLiteral("http://srv/v?a=3&b=2&MaxStreamingBitrate=2136000&VideoBitRate=600000&MaxWidth=426"
                          "&MaxHeight=240&AllowAudioStreamCopy=true");
    QTest::newRow("no query") << QStringLiteral("http://srv/v") << QualityProfile::low << P
                              << QStringLiteral("http://srv/v?MaxStreamingBitrate=4536000&VideoBitRate=3000000"
                                                "&MaxWidth=854&MaxHeight=480&AllowAudioStreamCopy=true");
    // These presets have no limits to write, so the address must come back unchanged, odd spelling
    // included, under both kinds of picture limits. The number in the row name keeps the names
    // distinct.
    for (const auto limits : {P, S}) {
        QTest::addRow("direct leaves it alone (%d)", int(limits)) << hls << QualityProfile::direct << limits << hls;
        QTest::addRow("ask leaves it alone (%d)", int(limits)) << hls << QualityProfile::ask << limits << hls;
    }
}

void TestQualityProfile::transcodingAddresses()
{
    QFETCH(QString, address);
    QFETCH(QualityProfile, quality);
    QFETCH(PictureLimits, limits);
    QFETCH(QString, expected);
    QCOMPARE(applyVideoQualityToTranscodingUrl(address, quality, limits), expected);
}

QTEST_GUILESS_MAIN(TestQualityProfile)
#include "test_quality_profile.moc"
