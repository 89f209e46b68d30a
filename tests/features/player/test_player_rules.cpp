// The player's pure rules: stream addresses with their preset limits, remembered audio choices
// and the player's state record.
#include "app/features/player/domain/models/player_state.h"
#include "app/features/player/domain/playback/audio_stream_choice.h"
#include "app/features/player/domain/playback/engine_track_ids.h"
#include "app/features/player/domain/playback/stream_address_rules.h"
#include "player_fakes.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::player;
using namespace velmo::test;
using settings::QualityProfile;

// Checks three groups of pure functions and one value type by handing them literal input and
// comparing the whole result. Most tests are table driven: Qt Test runs the slot with the _data
// suffix first, and the slot of the same name then runs once for each row and fetches the columns
// by name. The optional types and the preset are registered here because the tables carry them
// inside QVariant. Each test builds its own input, so the tests share no state and their order
// does not matter.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(settings::QualityProfile)

class TestPlayerRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One table for the address: how it is chosen, then the preset limits, the token and the
    // stream indexes.
    void streamAddresses_data()
    {
        // The values of a row are streamed in the order of these columns, and each must have
        // exactly the column's type. The optional columns tell "no address" apart from an address.
        QTest::addColumn<std::optional<QString>>("transcodingUrl");
        QTest::addColumn<bool>("directPlay");
        QTest::addColumn<QualityProfile>("preset");
        QTest::addColumn<std::optional<qint64>>("audio");
        QTest::addColumn<std::optional<qint64>>("subtitle");
        QTest::addColumn<QString>("token");
        QTest::addColumn<std::optional<QString>>("expected");
        // A bare std::nullopt has its own type and would not fit a column of optional integers, so
        // the rows use this typed empty value.
        const auto none = std::optional<qint64>();
        const auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const auto D = QualityProfile::direct;

        // The address already has a query, so the token is joined with "&".
        QTest::newRow("transcoding address, token appended")
            << text("http://srv/videos/1/master.m3u8?MediaSourceId=s") << false << D << none << none
            << QStringLiteral("tk") << text("http://srv/videos/1/master.m3u8?MediaSourceId=s&api_key=tk");
        QTest::newRow("a path is joined to the source address as it stands")
            << text("/videos/1/master.m3u8?a=1") << false << D << none << none << QStringLiteral("tk")
            << text("http://srv:8096/videos/1/master.m3u8?a=1&api_key=tk");
        QTest::newRow("no query: the token opens one") << text("http://srv/v") << false << D << none << none
                                                       << QStringLiteral("tk") << text("http://srv/v?api_key=tk");
        // The address keeps zz although the request carries tk, so the key never appears twice
        // here.
        QTest::newRow("a token already there is kept alone")
            << text("http://srv/v?api_key=zz") << false << D << none << none << QStringLiteral("tk")
            << text("http://srv/v?api_key=zz");
        // Both old limits go although their spelling differs from the new names, and the rest
        // keeps its order. The new values come at the end: 10000000 for the video and 11536000 for
        // the stream, 1536000 more. The high and minimal rows keep the same difference.
        QTest::newRow("medium replaces the bit rates in any case, keeps the picture limits")
            << text("http://srv/v?videoBitRate=5&MaxWidth=1280&maxstreamingbitrate=9&api_key=tk") << false
            << QualityProfile::medium << none << none << QStringLiteral("tk")
            << text("http://srv/v?MaxWidth=1280&api_key=tk&MaxStreamingBitrate=11536000&VideoBitRate=10000000"
                    "&AllowAudioStreamCopy=true");
        // Unlike the bit rates, which are removed and appended, this value is changed from false
        // to true where it stands. The token comes last because it is added after the limits.
        QTest::newRow("an existing AllowAudioStreamCopy keeps its place")
            << text("http://srv/v?AllowAudioStreamCopy=false&x=1") << false << QualityProfile::high << none << none
            << QStringLiteral("tk")
            << text("http://srv/v?AllowAudioStreamCopy=true&x=1&MaxStreamingBitrate=21536000&VideoBitRate=20000000"
                    "&api_key=tk");
        // The first limit opens the query with "?", so the token finds a query and is joined with
        // "&".
        QTest::newRow("minimal on an address without query")
            << text("http://srv/v") << false << QualityProfile::minimal << none << none << QStringLiteral("tk")
            << text(
                   "http://srv/v?MaxStreamingBitrate=2136000&VideoBitRate=600000&AllowAudioStreamCopy=true&api_key=tk");
        // The old VideoBitRate=1 survives, since this preset brings no limits of its own.
        QTest::newRow("ask is not rewritten")
            << text("http://srv/v?VideoBitRate=1") << false << QualityProfile::ask << none << none
            << QStringLiteral("tk") << text("http://srv/v?VideoBitRate=1&api_key=tk");
        // Without a transcoding address the address is built from the base address, the item id
        // "it" and the source id "src". The stream indexes follow the token, audio before
        // subtitle.
        QTest::newRow("direct play with both streams")
            << std::optional<QString>() << true << D << std::optional<qint64>(2) << std::optional<qint64>(3)
            << QStringLiteral("tk")
            << text("http://srv:8096/Videos/it/stream?static=true&MediaSourceId=src&api_key=tk&AudioStreamIndex=2"
                    "&SubtitleStreamIndex=3");
        // The source allows direct play, but the high preset rules it out and there is no
        // transcoding address to fall back on, so the result is empty.
        QTest::newRow("direct play needs the direct preset")
            << std::optional<QString>() << true << QualityProfile::high << none << none << QStringLiteral("tk")
            << std::optional<QString>();
        QTest::newRow("neither transcoding nor direct play")
            << text("") << false << D << none << none << QStringLiteral("tk") << std::optional<QString>();
        // The old index is taken out with the separator after it, and the new one goes to the end,
        // behind the token.
        QTest::newRow("the chosen audio replaces the server's")
            << text("http://srv/v?AudioStreamIndex=1&x=2&api_key=tk") << false << D << std::optional<qint64>(4) << none
            << QStringLiteral("tk") << text("http://srv/v?x=2&api_key=tk&AudioStreamIndex=4");
        // Here the removed key has no separator after it, so the one before it stays:
        // "api_key=tk&" plus "&AudioStreamIndex=4" gives the double "&". The row pins this exact
        // text.
        QTest::newRow("a removed last key leaves its separator")
            << text("http://srv/v?api_key=tk&AudioStreamIndex=1") << false << D << std::optional<qint64>(4) << none
            << QStringLiteral("tk") << text("http://srv/v?api_key=tk&&AudioStreamIndex=4");
        // The address is handled as text: %2F stays encoded and the parameters are not sorted or
        // rewritten.
        QTest::newRow("the stream proxy gets an empty api_key")
            << text("http://127.0.0.1:5000/stream?type=sftp&host=nas&path=%2Fa.mkv&token=abc") << false << D << none
            << none << QString()
            << text("http://127.0.0.1:5000/stream?type=sftp&host=nas&path=%2Fa.mkv&token=abc&api_key=");
    }

    // Puts the row's values into a request whose ids and base address are the same for each row. A
    // new row must therefore expect "it", "src" and the base address below.
    void streamAddresses()
    {
        QFETCH(std::optional<QString>, transcodingUrl);
        QFETCH(bool, directPlay);
        QFETCH(QualityProfile, preset);
        QFETCH(std::optional<qint64>, audio);
        QFETCH(std::optional<qint64>, subtitle);
        QFETCH(QString, token);
        QFETCH(std::optional<QString>, expected);
        StreamAddressRequest request;
        request.source.id = QStringLiteral("src");
        request.source.transcodingUrl = transcodingUrl;
        request.source.supportsDirectPlay = directPlay;
        request.itemId = QStringLiteral("it");
        request.preset = preset;
        request.audioStreamIndex = audio;
        request.subtitleStreamIndex = subtitle;
        // The port sets this address apart from the full ones in the table, so the expected text
        // shows whether the base address was used.
        request.baseUrl = QStringLiteral("http://srv:8096");
        request.token = token;
        // The comparison covers the whole text, so the order of the parameters counts as well as
        // their values.
        QCOMPARE(streamAddressFor(request), expected);
    }

    // The stored text is a language, optionally with a place after a colon. An empty index means
    // that no stream is chosen.
    void rememberedChoiceFindsItsStream_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<qint64>>("index");
        // The place counts from zero among the audio streams of the language: stream 2 has place 0
        // and stream 3 has place 1.
        QTest::newRow("fre:1, the second French stream") << QStringLiteral("fre:1") << std::optional<qint64>(3);
        QTest::newRow("fre:5, out of range: the first") << QStringLiteral("fre:5") << std::optional<qint64>(2);
        QTest::newRow("fre alone") << QStringLiteral("fre") << std::optional<qint64>(2);
        QTest::newRow("FRE in capitals") << QStringLiteral("FRE") << std::optional<qint64>(2);
        QTest::newRow("no stream of the language") << QStringLiteral("spa:0") << std::optional<qint64>();
        // Here the whole code must match, apart from case. The looser comparison by
        // languageMatches is tested separately below.
        QTest::newRow("the play request does not match prefixes") << QStringLiteral("fr:0") << std::optional<qint64>();
    }

    void rememberedChoiceFindsItsStream()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<qint64>, index);
        // The French video stream must not be counted, while the type "audio" in small letters
        // must be. The last stream has no language and must be passed over.
        const QList<media::MediaStream> streams{streamOf(0, QStringLiteral("Video"), QStringLiteral("fre")),
                                                streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
                                                streamOf(2, QStringLiteral("Audio"), QStringLiteral("fre")),
                                                streamOf(3, QStringLiteral("audio"), QStringLiteral("fre")),
                                                streamOf(4, QStringLiteral("Audio"), std::nullopt)};
        // The parsed preference is dereferenced directly, so each stored text in the table has to
        // be one that parses.
        const auto chosen = chooseAudioStream(streams, *ParsedAudioPreference::parse(stored));
        QCOMPARE(chosen ? chosen->index : std::optional<qint64>(), index);
    }

    // Pairs a stored language with that of a stream. The rows cover a short code on either side,
    // since a match must not depend on which of the two is shorter.
    void episodeChangesMatchLanguagesLoosely_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<bool>("matches");
        QTest::newRow("en and eng") << QStringLiteral("en") << std::optional<QString>(QStringLiteral("eng")) << true;
        QTest::newRow("eng and en") << QStringLiteral("eng") << std::optional<QString>(QStringLiteral("en")) << true;
        QTest::newRow("EN and eng") << QStringLiteral("EN") << std::optional<QString>(QStringLiteral("eng")) << true;
        // One letter is too short to match as a prefix, though the next row shows that it still
        // matches itself.
        QTest::newRow("e and eng") << QStringLiteral("e") << std::optional<QString>(QStringLiteral("eng")) << false;
        QTest::newRow("e and e") << QStringLiteral("e") << std::optional<QString>(QStringLiteral("e")) << true;
        QTest::newRow("eng and none") << QStringLiteral("eng") << std::optional<QString>() << false;
        QTest::newRow("spa and fre") << QStringLiteral("spa") << std::optional<QString>(QStringLiteral("fre")) << false;
    }

    void episodeChangesMatchLanguagesLoosely()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<QString>, language);
        QFETCH(bool, matches);
        QCOMPARE(languageMatches(stored, language), matches);
    }

    // The remembered text keeps the stream's own spelling of the language, but its place is
    // counted without regard to case. It has the form that ParsedAudioPreference reads back.
    void theChoiceIsRememberedAsLanguageAndPlace()
    {
        const QList<media::MediaStream> audio{streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
                                              streamOf(2, QStringLiteral("Audio"), QStringLiteral("fre")),
                                              streamOf(3, QStringLiteral("Audio"), QStringLiteral("FRE")),
                                              streamOf(4, QStringLiteral("Audio"), std::nullopt)};
        // "fre" at index 2 comes first and has place 0, so "FRE" at index 3 gets place 1.
        QCOMPARE(rememberedAudioChoice(audio, audio[2]), std::optional<QString>(QStringLiteral("FRE:1")));
        QCOMPARE(rememberedAudioChoice(audio, audio[0]), std::optional<QString>(QStringLiteral("eng:0")));
        // Without a language there is nothing to find the stream by later, so nothing is
        // remembered.
        QCOMPARE(rememberedAudioChoice(audio, audio[3]), std::optional<QString>());
    }

    // Server stream indexes (sparse, in the server's order) to the engine's track ids.
    void engineTracksFollowTheServersOrder()
    {
        // The indexes 7, 3 and 12 are out of order on purpose: the place comes from the position
        // in the list, not from sorting. The track id is the place plus one, as text, so index 3
        // at place 1 gives "2".
        const QList<media::MediaStream> subtitles{streamOf(7, QStringLiteral("Subtitle"), QStringLiteral("eng")),
                                                  streamOf(3, QStringLiteral("Subtitle"), QStringLiteral("spa")),
                                                  streamOf(12, QStringLiteral("Subtitle"), std::nullopt)};
        QCOMPARE(engineTrackOf(subtitles, 7),
                 (std::optional<EngineTrackPlace>(EngineTrackPlace{0, QStringLiteral("1")})));
        QCOMPARE(engineTrackOf(subtitles, 3),
                 (std::optional<EngineTrackPlace>(EngineTrackPlace{1, QStringLiteral("2")})));
        QCOMPARE(engineTrackOf(subtitles, 12),
                 (std::optional<EngineTrackPlace>(EngineTrackPlace{2, QStringLiteral("3")})));
        // An unknown index, no index and an empty list all give no track rather than the first
        // one.
        QCOMPARE(engineTrackOf(subtitles, 2), std::optional<EngineTrackPlace>());
        QCOMPARE(engineTrackOf(subtitles, std::nullopt), std::optional<EngineTrackPlace>());
        QCOMPARE(engineTrackOf({}, 1), std::optional<EngineTrackPlace>());
    }

    void playerStateTextCopiesAndEquality()
    {
        const PlayerState initial;
        const QString text = initial.toString();
        // These checks compare exact text, so renaming a field, moving it or changing how a value
        // is printed makes them fail.
        QVERIFY(text.startsWith(
            QStringLiteral("PlayerState(isPlaying: false, isBuffering: false, position: 0:00:00.000000")));
        QVERIFY(text.contains(
            QStringLiteral("volume: 100.0, audioTracks: [], subtitleTracks: [], selectedAudioTrack: null")));
        QVERIFY(text.contains(QStringLiteral("currentQuality: QualityProfile.direct")));
        QVERIFY(text.endsWith(QStringLiteral("showSkipButton: false, activeSkippableSegment: null)")));

        // The initial state is const, and with() returns a changed copy. Changing another field
        // keeps the 3, while passing an empty value clears it, so "set to nothing" is not taken
        // for "leave alone".
        const auto chosen = initial.with(&PlayerState::selectedSubtitleStreamIndex, qint64(3));
        QCOMPARE(chosen.with(&PlayerState::isPlaying, true).selectedSubtitleStreamIndex, std::optional<qint64>(3));
        QCOMPARE(chosen.with(&PlayerState::selectedSubtitleStreamIndex, std::nullopt).selectedSubtitleStreamIndex,
                 std::optional<qint64>());

        const auto a = streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng"));
        const auto b = streamOf(2, QStringLiteral("Audio"), QStringLiteral("spa"));
        // The same two streams in another order make a different state, while a list built anew
        // with the same content makes an equal one.
        const auto ab = initial.with(&PlayerState::serverAudioTracks, QList<media::MediaStream>{a, b});
        const auto ba = initial.with(&PlayerState::serverAudioTracks, QList<media::MediaStream>{b, a});
        QVERIFY(ab != ba);
        QCOMPARE(ab, initial.with(&PlayerState::serverAudioTracks, QList<media::MediaStream>{a, b}));
        // Equal states must have equal hashes, or a hash container could hold both. Nothing is
        // asked of the hashes of different states.
        QCOMPARE(qHash(ab), qHash(initial.with(&PlayerState::serverAudioTracks, QList<media::MediaStream>{a, b})));
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestPlayerRules)
#include "test_player_rules.moc"
