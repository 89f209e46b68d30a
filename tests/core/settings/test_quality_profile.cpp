#include "app/core/settings/models/quality_profile.h"
#include "support/settings_helpers.h"

#include <QtTest>

using namespace velmo::settings;

class TestQualityProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presets_data();
    void presets();
    void lookups();
};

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

    const Limit none;
    QTest::newRow("direct") << 0 << "direct" << "Direct Play" << none << none << none << none;
    QTest::newRow("high") << 1 << "high" << "High (1080p - 20 Mbps)" << Limit(20'000'000) << Limit(21'536'000) << Limit(1920) << Limit(1080);
    QTest::newRow("medium") << 2 << "medium" << "Medium (720p - 10 Mbps)" << Limit(10'000'000) << Limit(11'536'000) << Limit(1280) << Limit(720);
    QTest::newRow("low") << 3 << "low" << "Low (480p - 3 Mbps)" << Limit(3'000'000) << Limit(4'536'000) << Limit(854) << Limit(480);
    QTest::newRow("veryLow") << 4 << "veryLow" << "Very Low (360p - 1.5 Mbps)" << Limit(1'500'000) << Limit(3'036'000) << Limit(640) << Limit(360);
    QTest::newRow("minimal") << 5 << "minimal" << "Minimal (240p - 600 Kbps)" << Limit(600'000) << Limit(2'136'000) << Limit(426) << Limit(240);
    QTest::newRow("ask") << 6 << "ask" << "Preguntar siempre" << none << none << none << none;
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
    QCOMPARE(::velmo::settings::position(*profile), position);
    QCOMPARE(::velmo::settings::name(*profile), name);
    QCOMPARE(::velmo::settings::label(*profile), label);
    QCOMPARE(::velmo::settings::videoBitRate(*profile), videoBitRate);
    QCOMPARE(::velmo::settings::maxStreamingBitrate(*profile), maxStreamingBitrate);
    QCOMPARE(::velmo::settings::maxWidth(*profile).transform([](int v) { return qint64(v); }), maxWidth);
    QCOMPARE(::velmo::settings::maxHeight(*profile).transform([](int v) { return qint64(v); }), maxHeight);
    QCOMPARE(textForm(*profile), QStringLiteral("QualityProfile.") + name);
}

void TestQualityProfile::lookups()
{
    QCOMPARE(qualityProfileFromPosition(-1), std::nullopt);
    QCOMPARE(qualityProfileFromPosition(7), std::nullopt);
    QCOMPARE(qualityProfileFromName(QStringLiteral("VeryLow")), std::nullopt); // names are exact
    QCOMPARE(qualityProfileFromName(QString()), std::nullopt);
    QCOMPARE(kAllQualityProfiles.size(), std::size_t(7));
}

QTEST_GUILESS_MAIN(TestQualityProfile)
#include "test_quality_profile.moc"
