/*
 * Compares the default device profile, as JSON, with a stored file byte for byte, and then checks
 * apart the properties that such a comparison does not explain: key order, value types, the effect
 * of the codec argument, and equality with hashing. The tests are independent of one another and
 * build their profiles anew.
 */
#include "app/core/catalog/default_device_profile.h"
#include "support/test_env.h"

#include <QFile>
#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using Json = nlohmann::ordered_json;

namespace {

QString goldenPath()
{
    return test::sourceDir() + QStringLiteral("/tests/support/fixtures/device_profile_h264.json");
}

// Indents by two and ends with a newline; the golden file must be laid out the same way, since the
// bytes are compared.
QByteArray pretty(const DeviceProfile &profile)
{
    return QByteArray::fromStdString(profile.toJson().dump(2)) + '\n';
}

} // namespace

class TestDeviceProfile : public QObject {
    Q_OBJECT

private slots:
    void theProfileIsTheGoldenFile()
    {
        QFile golden(goldenPath());
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(goldenPath()));
        const QByteArray expected = golden.readAll();
        const QByteArray actual = pretty(catalog::defaultDeviceProfile(QStringLiteral("h264")));
        // Writes out the whole profile, because QCOMPARE shortens long values in its message.
        if (actual != expected)
            qWarning().noquote() << "Written profile:\n" << actual;
        QCOMPARE(actual, expected);
    }

    void itsShape()
    {
        const Json json = catalog::defaultDeviceProfile(QStringLiteral("h264")).toJson();
        std::vector<std::string> keys;
        for (const auto &[key, value] : json.items())
            keys.push_back(key);
        // The order counts as well as the names: ordered_json keeps keys in the order they were
        // inserted.
        QCOMPARE(keys,
                 (std::vector<std::string>{"Name", "MaxStreamingBitrate", "MaxStaticBitrate", "DirectPlayProfiles",
                                           "TranscodingProfiles", "ContainerProfiles", "CodecProfiles",
                                           "SubtitleProfiles"}));
        QVERIFY(json.at("ContainerProfiles").is_array() && json.at("ContainerProfiles").empty());
        QVERIFY(json.at("CodecProfiles").is_array() && json.at("CodecProfiles").empty());
        const Json &subtitles = json.at("SubtitleProfiles");
        QCOMPARE(int(subtitles.size()), 9);
        QCOMPARE(subtitles.at(0).at("Format"), Json("srt"));
        QCOMPARE(subtitles.at(1).at("Format"), Json("srt"));
        QVERIFY(json.at("TranscodingProfiles").at(0).at("MaxAudioChannels").is_string());
    }

    void hevcChangesOnlyTheCodec()
    {
        Json h264 = catalog::defaultDeviceProfile(QStringLiteral("h264")).toJson();
        const Json hevc = catalog::defaultDeviceProfile(QStringLiteral("hevc")).toJson();
        QCOMPARE(hevc.at("TranscodingProfiles").at(0).at("VideoCodec"), Json("hevc"));
        // Makes the one permitted change by hand and compares the full text, so any second
        // difference between the codecs fails.
        h264["TranscodingProfiles"][0]["VideoCodec"] = "hevc";
        QCOMPARE(QString::fromStdString(hevc.dump()), QString::fromStdString(h264.dump()));
    }

    void equality()
    {
        const auto a = catalog::defaultDeviceProfile(QStringLiteral("h264"));
        const auto b = catalog::defaultDeviceProfile(QStringLiteral("h264"));
        QCOMPARE(a, b);
        // Equal profiles must have equal hashes, or they could not serve as keys of a hash.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != catalog::defaultDeviceProfile(QStringLiteral("hevc")));
        // A difference in a single number must be enough to make profiles unequal.
        QVERIFY(a != a.with(&DeviceProfile::maxStreamingBitrate, 4'536'000));
    }
};

QTEST_GUILESS_MAIN(TestDeviceProfile)
#include "test_device_profile.moc"
