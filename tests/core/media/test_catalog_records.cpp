/*
 * Pins the JSON, text and comparison forms of small media records: source capabilities, skippable
 * segments, intro answers, search results, counts and device profiles. The tests build records
 * from literal values, JSON text or a recorded answer and compare fields, toJson() or toString(),
 * with FormatError expected when a segment or intro answer has the wrong shape. They share no
 * state. The ordered_json alias matters, because it keeps keys in insertion order and several
 * checks compare the written key order.
 */
#include "app/core/media/device_profile.h"
#include "app/core/media/intro_timestamps.h"
#include "app/core/media/library_counts.h"
#include "app/core/media/search_results.h"
#include "app/core/media/source_capabilities.h"
#include "platform/result/failure.h"
#include "support/fake_media_server.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using Json = nlohmann::ordered_json;

class TestCatalogRecords : public QObject {
    Q_OBJECT

private slots:
    void capabilitiesOfTheThreeSources()
    {
        const Json jellyfin = SourceCapabilities::jellyfin().toJson();
        QCOMPARE(int(jellyfin.size()), 12);
        // The comparison is itself the expected value: false for supportsDirectoryBrowsing and
        // true for the other eleven.
        for (const auto &[name, value] : jellyfin.items())
            QCOMPARE(value.get<bool>(), name != "supportsDirectoryBrowsing");
        // Only the first and last keys are pinned, which holds the ends of the written order in
        // place.
        QCOMPARE(jellyfin.begin().key(), std::string("supportsDirectoryBrowsing"));
        QCOMPARE((--jellyfin.end()).key(), std::string("supportsDownloads"));

        const auto share = SourceCapabilities::fileShare();
        QVERIFY(share.supportsDirectoryBrowsing);
        // Fields not named in the initialiser keep their defaults, so equality also checks that no
        // other capability was switched on.
        QCOMPARE(share, (SourceCapabilities{.supportsDirectoryBrowsing = true}));
        const auto offline = SourceCapabilities::offline();
        QCOMPARE(offline,
                 (SourceCapabilities{.supportsLibraryViews = true,
                                     .supportsSearch = true,
                                     .supportsTvShowStructure = true,
                                     .supportsArtworkLoading = true}));
    }

    void capabilitiesCompareAndHashByValue()
    {
        const SourceCapabilities a{.supportsSearch = true, .supportsRatings = true};
        const SourceCapabilities b{.supportsSearch = true, .supportsRatings = true};
        QCOMPARE(a, b);
        // Values that compare equal must hash equal, or lookups in a QHash or QSet would miss
        // them.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != (SourceCapabilities{.supportsSearch = true}));
        QVERIFY(a.toString().startsWith(QStringLiteral("SourceCapabilities(supportsDirectoryBrowsing: false, "
                                                       "supportsLibraryViews: false, supportsSearch: true, ")));
        QVERIFY(a.toString().endsWith(QStringLiteral(", supportsDownloads: false)")));
    }

    void segmentsRead_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("segment"); // the text form, or "fails"
        // An integer is accepted for a time and becomes a real, so 5 prints as 5.0.
        QTest::newRow("integer start") << R"({"Start":5,"End":62.5})"
                                       << "SkippableSegment(episodeId: null, start: 5.0, end: 62.5, valid: true)";
        QTest::newRow("not valid") << R"({"EpisodeId":"e1","Start":5,"End":62.5,"Valid":false})"
                                   << "SkippableSegment(episodeId: e1, start: 5.0, end: 62.5, valid: false)";
        // A null Valid reads like a missing one, as true, whereas a null End further down fails.
        QTest::newRow("valid null") << R"({"Start":0,"End":1,"Valid":null})"
                                    << "SkippableSegment(episodeId: null, start: 0.0, end: 1.0, valid: true)";
        // IntroStart and IntroEnd are accepted in place of Start and End. ShowSkipPromptAt is
        // tolerated but leaves no trace in the text.
        QTest::newRow("the intro plugin's names")
            << R"({"EpisodeId":"e1","Valid":true,"IntroStart":12.48,"IntroEnd":97.3,"ShowSkipPromptAt":7.48})"
            << "SkippableSegment(episodeId: e1, start: 12.48, end: 97.3, valid: true)";
        QTest::newRow("no start") << R"({"End":62.5})"
                                  << "fails";
        // Digits in a string are not converted; a time has to be a JSON number.
        QTest::newRow("start as text") << R"({"Start":"5","End":62.5})"
                                       << "fails";
        QTest::newRow("null end") << R"({"Start":5,"End":null})"
                                  << "fails";
        QTest::newRow("valid as text") << R"({"Start":5,"End":6,"Valid":"false"})"
                                       << "fails";
    }
    void segmentsRead()
    {
        QFETCH(QString, json);
        QFETCH(QString, segment);
        // Parsed outside the exception check, so the error expected below can only come from
        // fromJson().
        const Json value = Json::parse(json.toStdString());
        if (segment == u"fails") {
            QVERIFY_THROWS_EXCEPTION(FormatError, SkippableSegment::fromJson(value));
            return;
        }
        QCOMPARE(SkippableSegment::fromJson(value).toString(), segment);
    }

    void segmentsWriteTheirFourKeys()
    {
        const SkippableSegment s{.start = 5, .end = 62.5};
        // An absent episode id is written as null and not left out, and the keys are Start and End
        // even though the reader knows other names for them.
        QCOMPARE(QString::fromStdString(s.toJson().dump()),
                 QStringLiteral(R"({"EpisodeId":null,"Start":5.0,"End":62.5,"Valid":true})"));
        QCOMPARE(SkippableSegment::fromJson(s.toJson()), s);
    }

    void introAnswerKeepsItsKindsInOrder()
    {
        const auto recorded =
            IntroTimestamps::fromMap(test::FakeMediaServer::fixture(QStringLiteral("intro_skipper_segments.json")));
        // Comparing the key lists checks their order as well as their content.
        QCOMPARE(recorded.segments.keys(), (QStringList{QStringLiteral("Introduction"), QStringLiteral("Credits")}));
        QCOMPARE(recorded.segments.value(QStringLiteral("Credits"))->end, 2654.321);

        // An answer without segments is valid, but it has to be an object; the empty array in the
        // last check fails.
        const auto empty = IntroTimestamps::fromMap(Json::object());
        QVERIFY(empty.segments.isEmpty());
        QCOMPARE(empty.toString(), QStringLiteral("IntroTimestamps(segments: {})"));
        QVERIFY_THROWS_EXCEPTION(FormatError, IntroTimestamps::fromMap(Json::parse(R"({"Introduction":[1,2]})")));
        // One segment without a start fails the whole answer; it is not skipped.
        QVERIFY_THROWS_EXCEPTION(FormatError, IntroTimestamps::fromMap(Json::parse(R"({"Introduction":{"End":3}})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, IntroTimestamps::fromMap(Json::parse(R"([])")));
    }

    void emptySearchPage()
    {
        // A default-constructed result must already be usable as an empty page.
        const SearchResults none;
        QVERIFY(none.items.isEmpty());
        QCOMPARE(none.totalCount, qint64(0));
        // The initialiser is positional, so this also pins the field order: movies, series,
        // episodes.
        QCOMPARE((LibraryCounts{3, 1, 12}).toString(),
                 QStringLiteral("LibraryCounts(movies: 3, series: 1, episodes: 12)"));
    }

    void profileRecordsLeaveOutWhatHasNoValue()
    {
        const DirectPlayProfile direct{
            .container = QStringLiteral("mp4"), .videoCodec = QStringLiteral("h264"), .type = QStringLiteral("Video")};
        // Optional fields without a value are left out here, unlike in a segment, which writes
        // null.
        QCOMPARE(QString::fromStdString(direct.toJson().dump()),
                 QStringLiteral(R"({"Container":"mp4","VideoCodec":"h264","Type":"Video"})"));
        const SubtitleProfile subtitle{
            .format = QStringLiteral("srt"), .method = QStringLiteral("External"), .language = QStringLiteral("spa")};
        QCOMPARE(QString::fromStdString(subtitle.toJson().dump()),
                 QStringLiteral(R"({"Format":"srt","Method":"External","Language":"spa"})"));
        TranscodingProfile transcoding;
        transcoding.minSegments = 2;
        transcoding.breakOnNonKeyFrames = true;
        const Json t = transcoding.toJson();
        // Of the two segment settings, only the one given a value appears.
        QCOMPARE(t.at("MinSegments").get<int>(), 2);
        QVERIFY(!t.contains("SegmentLength"));
        QCOMPARE((--t.end()).key(), std::string("BreakOnNonKeyFrames"));
        // The channel limit is written as a string although it stands for a number. It is not set
        // above, so this is the default being written.
        QVERIFY(t.at("MaxAudioChannels").is_string());

        const DeviceProfile profile{.name = QStringLiteral("p"), .maxStreamingBitrate = 1, .maxStaticBitrate = 2};
        QVERIFY(!profile.toJson().contains("MusicStreamingTranscodingBitrate"));
        // with() returns a copy with one field changed: 3 makes it differ from the original, while
        // 1 is the value already there and leaves it equal.
        QVERIFY(profile.with(&DeviceProfile::maxStreamingBitrate, 3) != profile);
        QCOMPARE(profile.with(&DeviceProfile::maxStreamingBitrate, 1), profile);
        QVERIFY(profile.toString().startsWith(
            QStringLiteral("DeviceProfile(name: p, maxStreamingBitrate: 1, maxStaticBitrate: 2, ")));
    }
};

QTEST_GUILESS_MAIN(TestCatalogRecords)
#include "test_catalog_records.moc"
