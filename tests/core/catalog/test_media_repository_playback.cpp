/*
 * Pins down the addresses, request bodies and errors that the repository in CatalogHarness gives
 * for streaming and downloading item i1. A test builds a harness, gives its fake server a
 * negotiation answer where that answer matters, awaits the repository call and then checks the
 * returned text or the last request received. The route has to be in place before the call, and a
 * later route for the same path takes over from the earlier one. Addresses are compared as whole
 * strings, so parameter order, letter case and escaping all count.
 */
#include "catalog_harness.h"

#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/logging/logger.h"
#include "support/test_env.h"

#include <QFile>

#include <QtTest>

#include <mutex>

using namespace velmo;
using namespace velmo::media;
using namespace velmo::test;
using settings::QualityProfile;
using Json = nlohmann::ordered_json;

namespace {

// The id of the one source in playback_info.json. It differs from the item id i1, so an expected
// address shows which of the two was used as MediaSourceId.
const QString kSourceId = QStringLiteral("3f1c9d0e8b7a46f5a2e1d0c9b8a7f6e5");
// The commas are written as %2C because the fallback stream address escapes its query values. The
// download address carries the same list with plain commas.
const QString kAudioCodecs = QStringLiteral("mp1%2Cmp2%2Cmp3%2Caac%2Cac3%2Ceac3%2Cdts%2Cmlp%2Ctruehd");

// The recorded negotiation answer with its first source changed.
QByteArray answerWith(std::optional<bool> directPlay, std::optional<QString> transcodingUrl)
{
    // Each call edits its own local document, so one row's changes do not reach another row.
    Json answer = FakeMediaServer::fixture(QStringLiteral("playback_info.json"));
    // A reference into the answer, so the writes below change what is dumped at the end.
    Json &source = answer["MediaSources"][0];
    // Without a value the recorded flag stays as it is.
    if (directPlay)
        source["SupportsDirectPlay"] = *directPlay;
    // Here a missing value works the other way: the key is erased, so the repository sees a source
    // that offers no transcoding address at all.
    if (transcodingUrl)
        source["TranscodingUrl"] = transcodingUrl->toStdString();
    else
        source.erase("TranscodingUrl");
    return QByteArray::fromStdString(answer.dump());
}

// Keeps every log line written while it lives.
class LogCapture : public LogOutput {
public:
    // Message and error are joined into one line, so a later search for an address covers both.
    void write(const LogRecord &record) override
    {
        // The lock lets lines be written on one thread while another reads them through lines().
        std::lock_guard lock(m_mutex);
        m_lines.append(record.message + u' ' + record.error);
    }
    QStringList lines()
    {
        // The list is copied under the lock, so the caller can walk it while logging goes on.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// The head shared by the static and the fallback stream addresses. The tail must not begin with
// "&", as the head already ends with one. "{base}" stays in the text until streamAddresses has a
// running server to take the real address from.
QString plain(const QString &tail)
{
    return QStringLiteral("{base}/Videos/i1/stream?api_key=tok3n&DeviceId=dev1&") + tail;
}

// The address expected when negotiation fails at a quality other than direct. The size text is
// added as it stands, so it is either empty or begins with "&". For low the call gives
// MaxStreamingBitrate=4536000 and VideoBitRate=3000000; in the rows from high to minimal the first
// number is 1536000 above the second, while ask uses 120000000 for both.
QString fallback(int maxBitrate, int videoBitRate, const QString &size, const QString &codec = QStringLiteral("h264"))
{
    return plain(QStringLiteral("MediaSourceId=i1&MaxStreamingBitrate=") + QString::number(maxBitrate)
                 + QStringLiteral("&SubtitleMethod=Hls&VideoCodec=") + codec + QStringLiteral("&AudioCodec=")
                 + kAudioCodecs + QStringLiteral("&VideoBitRate=") + QString::number(videoBitRate) + size);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has put in
// its table. A new case therefore usually needs a new row and no new code.
class TestMediaRepositoryPlayback : public QObject {
    Q_OBJECT

private slots:
    // The rows fall into three groups: answers with a source, where quality and direct play decide
    // between the static and the transcoding address; answers with no usable source; and calls
    // without a token. The audio index survives only where a source was found and its static
    // stream is used.
    void streamAddresses_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("audio");         // -1: none
        QTest::addColumn<QByteArray>("answer"); // the negotiation answer; empty: status 500
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("address"); // "{base}" for the server; "throws: " and the message
        // The quality travels through the table as an int, and the test casts it back to the enum.
        const auto q = [](QualityProfile p) { return int(p); };
        const QString h264 = QStringLiteral("h264");
        // This address already holds limits and a key, with spellings such as maxWidth and
        // VideoBitrate that differ in case from those the repository writes.
        const QString hls4k = QStringLiteral("/videos/i1/master.m3u8?DeviceId=dev1&MediaSourceId=") + kSourceId
            + QStringLiteral("&VideoCodec=h264&maxWidth=3840&VideoBitrate=18464000&PlaySessionId=p1"
                             "&allowAudioStreamCopy=false&api_key=0123456789abcdef0123456789abcdef");

        QTest::newRow("direct play of the first source, whatever its transcoding address")
            << q(QualityProfile::direct) << 2 << answerWith(true, hls4k) << h264 << true
            << plain(QStringLiteral("Static=true&MediaSourceId=") + kSourceId + QStringLiteral("&AudioStreamIndex=2"));
        // At direct quality the size limit of 3840 is left alone. The address has no api_key of
        // its own, so the session's token is added at the end.
        QTest::newRow("direct without direct play: the relative transcoding address unchanged, with the token")
            << q(QualityProfile::direct) << -1
            << answerWith(false, QStringLiteral("/videos/i1/master.m3u8?maxWidth=3840")) << h264 << true
            << QStringLiteral("{base}/videos/i1/master.m3u8?maxWidth=3840&api_key=tok3n");
        // maxWidth=3840 and VideoBitrate=18464000 are dropped although their case differs from
        // MaxWidth and VideoBitRate, and the new limits are added at the end. allowAudioStreamCopy
        // in lower case stays beside the added AllowAudioStreamCopy=true. The address brings its
        // own api_key, so tok3n is not added.
        QTest::newRow("high rewrites the limits of a relative transcoding address")
            << q(QualityProfile::high) << -1 << answerWith(false, hls4k) << h264 << true
            << QStringLiteral("{base}/videos/i1/master.m3u8?DeviceId=dev1&MediaSourceId=") + kSourceId
                + QStringLiteral("&VideoCodec=h264&PlaySessionId=p1&allowAudioStreamCopy=false"
                                 "&api_key=0123456789abcdef0123456789abcdef&MaxStreamingBitrate=21536000"
                                 "&VideoBitRate=20000000&MaxWidth=1920&MaxHeight=1080&AllowAudioStreamCopy=true");
        // With the exact spelling, AllowAudioStreamCopy keeps its place and only its value turns
        // to true. The other parameter comes through as x=a+b, so the query must not be decoded
        // and encoded again on the way.
        QTest::newRow("high rewrites even a direct-play source")
            << q(QualityProfile::high) << -1
            << answerWith(true, QStringLiteral("/videos/i1/master.m3u8?AllowAudioStreamCopy=false&x=a+b")) << h264
            << true
            << QStringLiteral(
                   "{base}/videos/i1/master.m3u8?AllowAudioStreamCopy=true&x=a+b&MaxStreamingBitrate=21536000"
                   "&VideoBitRate=20000000&MaxWidth=1920&MaxHeight=1080&api_key=tok3n");
        // The first added parameter follows "?" and the later ones "&".
        QTest::newRow("a transcoding address without a query gets one")
            << q(QualityProfile::medium) << -1 << answerWith(false, QStringLiteral("/videos/i1/master.m3u8")) << h264
            << true
            << QStringLiteral("{base}/videos/i1/master.m3u8?MaxStreamingBitrate=11536000&VideoBitRate=10000000"
                              "&MaxWidth=1280&MaxHeight=720&AllowAudioStreamCopy=true&api_key=tok3n");
        // The base address is not put in front of an absolute address. New parameters go before
        // the fragment, so "?a=1#t" ends as "?a=1&...&api_key=tok3n#t".
        QTest::newRow("a full transcoding address keeps its server")
            << q(QualityProfile::low) << -1
            << answerWith(false, QStringLiteral("https://cdn.example:8920/hls/i1.m3u8?a=1#t")) << h264 << true
            << QStringLiteral(
                   "https://cdn.example:8920/hls/i1.m3u8?a=1&MaxStreamingBitrate=4536000&VideoBitRate=3000000"
                   "&MaxWidth=854&MaxHeight=480&AllowAudioStreamCopy=true&api_key=tok3n#t");
        // With nothing to transcode from, the very low quality has no effect on the address, but
        // audio index 1 is still passed on.
        QTest::newRow("no transcoding address: the static stream of the source")
            << q(QualityProfile::veryLow) << 1 << answerWith(false, std::nullopt) << h264 << true
            << plain(QStringLiteral("Static=true&MediaSourceId=") + kSourceId + QStringLiteral("&AudioStreamIndex=1"));
        // Without a source the item id stands in as MediaSourceId, and audio index 3 is left out.
        QTest::newRow("no media source: the item's static stream")
            << q(QualityProfile::high) << 3 << QByteArray(R"({"MediaSources":[],"PlaySessionId":"p1"})") << h264 << true
            << plain(QStringLiteral("Static=true&MediaSourceId=i1"));
        // The empty answer makes the server reply with status 500. Direct then gives the same
        // address as an empty source list, again without the audio index.
        QTest::newRow("failed negotiation, direct") << q(QualityProfile::direct) << 2 << QByteArray() << h264 << true
                                                    << plain(QStringLiteral("Static=true&MediaSourceId=i1"));
        QTest::newRow("failed negotiation, high")
            << q(QualityProfile::high) << -1 << QByteArray() << h264 << true
            << fallback(21536000, 20000000, QStringLiteral("&MaxWidth=1920&MaxHeight=1080"));
        QTest::newRow("failed negotiation, medium")
            << q(QualityProfile::medium) << -1 << QByteArray() << h264 << true
            << fallback(11536000, 10000000, QStringLiteral("&MaxWidth=1280&MaxHeight=720"));
        // Audio index 1 is given here but does not appear in the expected fallback address.
        QTest::newRow("failed negotiation, low")
            << q(QualityProfile::low) << 1 << QByteArray() << h264 << true
            << fallback(4536000, 3000000, QStringLiteral("&MaxWidth=854&MaxHeight=480"));
        QTest::newRow("failed negotiation, very low")
            << q(QualityProfile::veryLow) << -1 << QByteArray() << h264 << true
            << fallback(3036000, 1500000, QStringLiteral("&MaxWidth=640&MaxHeight=360"));
        QTest::newRow("failed negotiation, minimal")
            << q(QualityProfile::minimal) << -1 << QByteArray() << h264 << true
            << fallback(2136000, 600000, QStringLiteral("&MaxWidth=426&MaxHeight=240"));
        // The undecided quality gets the highest bitrate of the table and no size limits.
        QTest::newRow("failed negotiation, ask") << q(QualityProfile::ask) << -1 << QByteArray() << h264 << true
                                                 << fallback(120000000, 120000000, QString());
        // The codec column goes into the harness, which shows that VideoCodec follows the
        // preference and is not fixed to h264.
        QTest::newRow("failed negotiation asks for the preferred codec")
            << q(QualityProfile::low) << -1 << QByteArray() << QStringLiteral("hevc") << true
            << fallback(4536000, 3000000, QStringLiteral("&MaxWidth=854&MaxHeight=480"), QStringLiteral("hevc"));
        // A missing token is an error even where a failed negotiation would otherwise lead to a
        // fallback address.
        QTest::newRow("no token") << q(QualityProfile::direct) << -1 << QByteArray() << h264 << false
                                  << QStringLiteral("throws: No token — call JellyfinClient.setSession() first.");
        QTest::newRow("no token, direct play")
            << q(QualityProfile::direct) << -1 << answerWith(true, std::nullopt) << h264 << false
            << QStringLiteral("throws: No token — call JellyfinClient.setSession() first.");
    }
    void streamAddresses()
    {
        QFETCH(int, quality);
        QFETCH(int, audio);
        QFETCH(QByteArray, answer);
        QFETCH(QString, codec);
        QFETCH(bool, withToken);
        QFETCH(QString, address);
        // A new harness for each row gives it its own codec, token and request count.
        CatalogHarness h(codec, withToken);
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"),
                       answer.isEmpty() ? FakeResponse::empty(500) : FakeResponse::jsonText(answer));
        // The table's -1 becomes an absent index, while 0 and above are passed on.
        const auto audioIndex = audio < 0 ? std::nullopt : std::optional<qint64>(audio);
        QString seen;
        // An error is turned into text with a prefix, so one comparison serves the rows that
        // return an address and those that throw.
        try {
            seen = awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile(quality), audioIndex));
        } catch (const Error &error) {
            seen = QStringLiteral("throws: ") + error.message();
        }
        // The replacement works on a copy, because QString::replace changes the string it is
        // called on.
        QCOMPARE(seen, QString(address).replace(QStringLiteral("{base}"), h.server.baseUrl()));
        // One request in every row: negotiation is not repeated after a failure, and it is sent
        // even when the missing token then makes the call throw.
        QCOMPARE(h.server.requestCount(), 1);
    }

    // Direct and ask send the same bitrate, 120000000, but only direct allows direct play. The
    // flag therefore cannot be derived from the bitrate.
    void negotiationOfAStreamAddress_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<bool>("directPlay");
        QTest::newRow("direct") << int(QualityProfile::direct) << qint64(120'000'000) << true;
        QTest::newRow("high") << int(QualityProfile::high) << qint64(21'536'000) << false;
        QTest::newRow("ask") << int(QualityProfile::ask) << qint64(120'000'000) << false;
    }
    void negotiationOfAStreamAddress()
    {
        QFETCH(int, quality);
        QFETCH(qint64, bitrate);
        QFETCH(bool, directPlay);
        CatalogHarness h;
        // The returned address is dropped, since the request body is what counts here.
        awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile(quality), 2));
        const Json body = h.server.lastRequest()->jsonBody();
        // The ordered JSON type keeps the keys as they were sent, so this comparison checks their
        // order as well as their presence.
        std::vector<std::string> keys;
        for (const auto &[key, value] : body.items())
            keys.push_back(key);
        QCOMPARE(keys,
                 (std::vector<std::string>{"UserId", "DeviceProfile", "AutoOpenLiveStream", "EnableDirectPlay",
                                           "EnableDirectStream", "EnableTranscoding", "AllowVideoStreamCopy",
                                           "AllowAudioStreamCopy", "MaxStreamingBitrate", "AudioStreamIndex",
                                           "MaxAudioChannels"}));
        QCOMPARE(body.at("UserId").get<std::string>(), std::string("u1"));
        // The limit is sent twice, inside the device profile and at the top level, and the two
        // have to agree.
        QCOMPARE(body.at("DeviceProfile").at("MaxStreamingBitrate").get<qint64>(), bitrate);
        QCOMPARE(body.at("MaxStreamingBitrate").get<qint64>(), bitrate);
        QCOMPARE(body.at("EnableDirectPlay").get<bool>(), directPlay);
        // Copying the video stream follows the same switch as direct play.
        QCOMPARE(body.at("AllowVideoStreamCopy").get<bool>(), directPlay);
        QCOMPARE(body.at("AudioStreamIndex").get<int>(), 2);
        QCOMPARE(body.at("MaxAudioChannels").get<int>(), 6);
    }

    void playbackInformation()
    {
        CatalogHarness h;
        h.server.routeFixture("POST", QStringLiteral("/Items/i1/PlaybackInfo"), QStringLiteral("playback_info.json"));
        // Subtitle index 0 is a real index and must be sent. The audio index is not set, so its
        // key must be missing from the body.
        const auto info = awaitTask(h.repository->getPlaybackInfo(QStringLiteral("i1"), {.subtitleStreamIndex = 0}));
        QVERIFY(info);
        QCOMPARE(info->playSessionId, std::optional<QString>(QStringLiteral("6e8f3c2b1a09")));
        QCOMPARE(info->mediaSources.size(), 1);
        const MediaSource &source = info->mediaSources.first();
        QCOMPARE(source.id, std::optional<QString>(kSourceId));
        QCOMPARE(source.supportsDirectPlay, std::optional<bool>(false));
        QCOMPARE(source.mediaStreams->size(), 4);
        // The stream's "Title", not its "DisplayTitle".
        QCOMPARE(source.mediaStreams->at(1).displayTitle, std::optional<QString>(QStringLiteral("Castellano")));
        const Json body = h.server.lastRequest()->jsonBody();
        // The default profile goes out as it is.
        QFile golden(sourceDir() + QStringLiteral("/tests/support/fixtures/device_profile_h264.json"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // Both sides are dumped from parsed JSON, so the golden file's white space does not matter
        // but its key order does.
        QCOMPARE(QString::fromStdString(body.at("DeviceProfile").dump()),
                 QString::fromStdString(Json::parse(golden.readAll().toStdString()).dump()));
        QCOMPARE(body.at("DeviceProfile").at("MaxStreamingBitrate").get<qint64>(), qint64(120'000'000));
        QCOMPARE(body.at("MaxStreamingBitrate").get<qint64>(), qint64(120'000'000));
        QCOMPARE(body.at("EnableDirectPlay").get<bool>(), true);
        QVERIFY(!body.contains("AudioStreamIndex"));
        QCOMPARE(body.at("SubtitleStreamIndex").get<int>(), 0);

        // The new route replaces the fixture. The failure comes back in the result, with the
        // JellyfinException inside it, instead of being thrown.
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"), FakeResponse::empty(502));
        const auto failed = awaitTask(h.repository->getPlaybackInfo(QStringLiteral("i1")));
        QVERIFY(!failed);
        QVERIFY(failed.error().errorAs<jellyfin::JellyfinException>());
    }

    void downloadAddresses()
    {
        CatalogHarness h;
        // Only the last two calls, for ask and for direct streaming, use this answer.
        h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"),
                       FakeResponse::jsonText(answerWith(true, std::nullopt)));
        const QString base = h.server.baseUrl();
        // Unlike stream addresses, download addresses use lower-case first letters, plain commas
        // and static=false. The minimal limits are the same numbers as in the stream table:
        // 2136000 and 600000 at 426 by 240.
        const QString minimal =
            awaitTask(h.repository->getDownloadUrl(QStringLiteral("i1"), 2, QualityProfile::minimal));
        QCOMPARE(minimal,
                 base
                     + QStringLiteral("/Videos/i1/stream.mp4?static=false&videoCodec=h264"
                                      "&audioCodec=mp1,mp2,mp3,aac,ac3,eac3,dts,mlp,truehd&allowAudioStreamCopy=true"
                                      "&maxStreamingBitrate=2136000&videoBitRate=600000&maxWidth=426&maxHeight=240"
                                      "&audioStreamIndex=2&api_key=tok3n"));
        // Transcoded downloads are built without asking the server.
        QCOMPARE(h.server.requestCount(), 0);

        // The change applies to the next address from the same repository. That call has no audio
        // index, so audioStreamIndex is missing from it.
        h.repository->updatePreferredCodec(QStringLiteral("hevc"));
        const QString high =
            awaitTask(h.repository->getDownloadUrl(QStringLiteral("i1"), std::nullopt, QualityProfile::high));
        QCOMPARE(high,
                 base
                     + QStringLiteral("/Videos/i1/stream.mp4?static=false&videoCodec=hevc"
                                      "&audioCodec=mp1,mp2,mp3,aac,ac3,eac3,dts,mlp,truehd&allowAudioStreamCopy=true"
                                      "&maxStreamingBitrate=21536000&videoBitRate=20000000&maxWidth=1920&maxHeight=1080"
                                      "&api_key=tok3n"));

        // Ask takes the path of a direct stream: it negotiates, finds a source that plays directly
        // and returns its static address.
        const QString asked = awaitTask(h.repository->getDownloadUrl(QStringLiteral("i1"), 1, QualityProfile::ask));
        const QString direct = awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::direct, 1));
        QCOMPARE(asked, direct);
        QCOMPARE(asked,
                 base + QStringLiteral("/Videos/i1/stream?api_key=tok3n&DeviceId=dev1&Static=true&MediaSourceId=")
                     + kSourceId + QStringLiteral("&AudioStreamIndex=1"));
    }

    void codecChangesReachTheNextNegotiation()
    {
        CatalogHarness h;
        QCOMPARE(h.repository->defaultDeviceProfile().transcodingProfiles.first().videoCodec, QStringLiteral("h264"));
        h.repository->updatePreferredCodec(QStringLiteral("hevc"));
        QCOMPARE(h.repository->preferredCodec(), QStringLiteral("hevc"));
        // The answer is not needed; the call is made to see which codec the request's device
        // profile carries.
        awaitTask(h.repository->getPlaybackInfo(QStringLiteral("i1")));
        const Json body = h.server.lastRequest()->jsonBody();
        QCOMPARE(body.at("DeviceProfile").at("TranscodingProfiles").at(0).at("VideoCodec").get<std::string>(),
                 std::string("hevc"));
    }

    void logLinesNeverCarryAnAddress()
    {
        auto capture = std::make_shared<LogCapture>();
        // The logger is shared by the whole program, so the capture sees whatever is logged until
        // it is removed below.
        logger().addOutput(capture);
        {
            // The harness lives in an inner block, so lines logged while it is torn down are
            // captured too.
            CatalogHarness h;
            const QString hls = QStringLiteral("/videos/i1/master.m3u8?api_key=0123456789abcdef0123456789abcdef");
            h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"),
                           FakeResponse::jsonText(answerWith(false, hls)));
            // The four calls take different paths: a rewritten transcoding address, direct play,
            // the fallback after a failure and a download.
            awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::high));
            h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"),
                           FakeResponse::jsonText(answerWith(true, hls)));
            awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::direct));
            h.server.route("POST", QStringLiteral("/Items/i1/PlaybackInfo"), FakeResponse::empty(500));
            awaitTask(h.repository->getStreamUrl(QStringLiteral("i1"), QualityProfile::low));
            awaitTask(h.repository->getDownloadUrl(QStringLiteral("i1"), std::nullopt, QualityProfile::low));
        }
        logger().removeOutput(capture);
        const QStringList lines = capture->lines();
        // Without a minimum the loop below would pass on an empty log and prove nothing.
        QVERIFY(lines.size() >= 6);
        for (const QString &line : lines) {
            // Parameter names appear in more than one letter case, so the key is searched for
            // without regard to case.
            QVERIFY2(!line.contains(QLatin1String("api_key"), Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("tok3n")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("/stream")) && !line.contains(QLatin1String("m3u8")),
                     qPrintable(line));
        }
    }
};

// Starts the tests with a core application, which gives an event loop without a GUI. The moc
// include after it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestMediaRepositoryPlayback)
#include "test_media_repository_playback.moc"
