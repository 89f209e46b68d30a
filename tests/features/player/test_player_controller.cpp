// The player controller over the handler, a scripted engine and catalogue, on a fake clock: the
// play request, track and quality switching, segments, the buffering watchdog and stop.
#include "app/features/player/presentation/providers/player_controller.h"
#include "app/features/player/presentation/providers/player_refresh_targets.h"
#include "platform/logging/logger.h"
#include "player_fixture.h"

#include <QtTest>

#include <mutex>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::player;
using namespace velmo::test;
using media::MediaItem;
using media::MediaSource;
using media::MediaStream;
using settings::QualityProfile;

// Drives PlayerController through its public calls and through events emitted by a scripted
// engine, then checks the player state, the addresses and seeks the engine received, and the
// reports the repository recorded. A typical scenario scripts the repository and stored
// preferences first, then calls startController, then play, and after that emits engine events.
// Where a result depends on queued work, the checks pump the event loop or wait with the QTRY
// macros, while the watchdog runs on a clock that the test advances by hand. The last two tests
// use a bare state container instead of the fixture.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Has to equal the token the fixture's server hands out, since the expected stream address ends
// with it. The log test searches the status message and the captured lines for the same text.
const QString kToken = QStringLiteral("s3cr3t-token");

// Collects formatted log lines for as long as it lives: the constructor registers it with the
// shared logger and the destructor takes it out again. Declare it before the fixture, as the token
// test does, so that it is destroyed last and still hears the fixture's teardown.
class CapturedLog final : public LogOutput {
public:
    CapturedLog() { logger().addOutput(m_self); }
    ~CapturedLog() { logger().removeOutput(m_self); }
    void write(const LogRecord &record) override
    {
        // Writing and reading share m_lines under this lock, so a record logged from another
        // thread cannot collide with a reader. lines() returns a copy, which lets the caller loop
        // over it without holding the lock.
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // The logger takes a shared pointer, but this object lives on the test's stack, so the empty
    // deleter stops the last pointer from deleting it. As a member initializer it is ready before
    // the constructor body registers it.
    std::shared_ptr<LogOutput> m_self{this, [](LogOutput *) {}};
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Has no transcoding address, so a direct preset gets a static stream address built for it, while
// a transcoding preset finds nothing to play unless the repository supplies an address. With no
// streams given, mediaStreams keeps its default.
MediaSource directSource(QList<MediaStream> streams = {})
{
    MediaSource source;
    source.id = QStringLiteral("src");
    source.supportsDirectPlay = true;
    if (!streams.isEmpty())
        source.mediaStreams = streams;
    return source;
}

MediaSource transcodingSource(QList<MediaStream> streams = {})
{
    MediaSource source;
    source.id = QStringLiteral("src");
    // The address is relative and carries VideoBitRate=1, a value that is easy to recognise. Later
    // checks use it to tell whether a preset replaced the bitrate or left the server's own in
    // place.
    source.transcodingUrl = QStringLiteral("/videos/m/master.m3u8?MediaSourceId=src&VideoBitRate=1");
    if (!streams.isEmpty())
        source.mediaStreams = streams;
    return source;
}

// Holds two French streams, at server indices 2 and 3, so that a remembered place makes a
// difference. Places count from 0 within one language: "fre:0" means index 2 and "fre:1" means
// index 3.
QList<MediaStream> frenchStreams()
{
    return {streamOf(0, QStringLiteral("Video"), std::nullopt),
            streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
            streamOf(2, QStringLiteral("Audio"), QStringLiteral("fre")),
            streamOf(3, QStringLiteral("Audio"), QStringLiteral("fre")),
            streamOf(4, QStringLiteral("Subtitle"), QStringLiteral("spa"))};
}

// The one language argument fills two fields of the track. Left out, both stay empty, which is how
// a test gets a track that can be titled by its number alone.
EngineTrack engineTrack(const QString &id, const QString &type, std::optional<QString> language = std::nullopt)
{
    return EngineTrack{id, language, language, type, std::nullopt};
}

// The segment runs from 30 s to 90 s. Tests probe it at 29.5 s (before), 30.2 s and 45 s (inside)
// and 91 s (after), and expect a skip to seek to 90 s.
media::IntroTimestamps introFrom30To90(bool valid = true)
{
    media::SkippableSegment segment;
    segment.start = 30;
    segment.end = 90;
    segment.valid = valid;
    media::IntroTimestamps timestamps;
    timestamps.segments.insert(QStringLiteral("Introduction"), segment);
    return timestamps;
}

// The handler's fixture with the controller on top.
struct ControllerFixture : PlayerFixture {
    std::shared_ptr<VelmoAudioHandler> handler;
    std::shared_ptr<PlayerController> controller;
    // Keeps the controller's provider listened to for the whole test. As a member of the derived
    // fixture it is released before the container, which belongs to the base.
    state::Subscription keep;

    // Call this after the stored preferences and any overrides are ready, because the overrides go
    // into start() and the controller is then read from the container. The events are pumped so
    // that work queued during startup is finished before the first play request.
    void startController(std::vector<state::Override> extra = {})
    {
        handler = start(true, std::move(extra));
        controller = container->read(playerControllerProvider.notifier());
        keep = container->listen(playerControllerProvider, [](const PlayerState &) {});
        QCoreApplication::processEvents();
    }
    PlayerState state() { return container->read(playerControllerProvider); }
    // The preset defaults to direct. Passing std::nullopt leaves the option unset, which asks the
    // controller to keep its current preset. After the request finishes, queued events are
    // delivered so that callers can check the state straight away.
    void play(const MediaItem &item, std::optional<std::chrono::microseconds> start = {},
              std::optional<QualityProfile> quality = QualityProfile::direct)
    {
        PlayRequestOptions options;
        options.quality = quality;
        awaitTask(controller->play(item, start, options));
        QCoreApplication::processEvents();
    }
    // Stores the skip mode as a number: 0 offers nothing, 1 shows a button and 2 skips
    // automatically. The tests call it before startController, so the mode is in place when
    // playback begins.
    void skipMode(int position) { awaitTask(store->setInt(QStringLiteral("pref_skip_intro_mode"), position)); }
};

} // namespace

class TestPlayerController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void playNegotiatesAndHandsTheAddressOver()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource(frenchStreams())}, std::nullopt, std::nullopt};
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")), 10s);

        QCOMPARE(f.repository->negotiations.size(), 1);
        const auto &options = f.repository->negotiations.first().second;
        // The direct preset still sends a bitrate ceiling, 120'000'000, but does not force
        // transcoding, so the server may serve the file untouched.
        QCOMPARE(options.maxStreamingBitrate, std::optional<qint64>(120'000'000));
        QVERIFY(!options.forceTranscode);
        QVERIFY(options.toPlay); // a file share may start reading the file now
        QCOMPARE(
            f.engine->opened,
            QStringList{QStringLiteral("http://127.0.0.1:8096/Videos/m/stream?static=true&MediaSourceId=src&api_key=")
                        + kToken});
        // The start position travels with the open call, so no separate seek is needed once the
        // file is loaded.
        QCOMPARE(f.engine->openStarts.first(), std::chrono::microseconds(10s));
        // Subtitles stay off until one is chosen.
        QCOMPARE(f.engine->subtitleChoices.first().id, QStringLiteral("no"));
        const auto s = f.state();
        // Of the five negotiated streams the video one goes into neither list, leaving three audio
        // tracks and one subtitle track.
        QCOMPARE(s.serverAudioTracks.size(), 3);
        QCOMPARE(s.serverSubtitleTracks.size(), 1);
        QVERIFY(!s.shouldExit);
        QCOMPARE(s.currentItem->id, QStringLiteral("m"));
        QCOMPARE(f.repository->reportsOf(QStringLiteral("start")).size(), 1);
    }

    void theRememberedMovieAudioChoosesTheStream_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<qint64>>("index");
        QTest::newRow("fre:1 plays the second French stream") << QStringLiteral("fre:1") << std::optional<qint64>(3);
        // There are just two French streams, places 0 and 1, so place 5 points past the end and
        // the choice falls back to the first, index 2. The language still counts even though the
        // place is no longer valid.
        QTest::newRow("fre:5 plays the first") << QStringLiteral("fre:5") << std::optional<qint64>(2);
        // The language is matched without regard to case, and a text with no place means place 0,
        // which gives index 2.
        QTest::newRow("FRE plays the first") << QStringLiteral("FRE") << std::optional<qint64>(2);
    }

    void theRememberedMovieAudioChoosesTheStream()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<qint64>, index);
        ControllerFixture f;
        awaitTask(f.store->setString(QStringLiteral("pref_audio_lang_movie_m"), stored));
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource()}, std::nullopt, std::nullopt};
        };
        f.startController();
        auto item = itemOf(QStringLiteral("m"));
        // The item brings its own streams while the negotiated source has none. The remembered
        // audio can therefore be resolved before negotiating, and the very first request already
        // carries the index.
        item.mediaSources = QList<MediaSource>{directSource(frenchStreams())};
        f.play(item);
        QCOMPARE(f.state().selectedAudioStreamIndex, index);
        QCOMPARE(f.repository->negotiations.first().second.audioStreamIndex, index);
        QVERIFY2(f.engine->opened.last().endsWith(QStringLiteral("&AudioStreamIndex=") + QString::number(*index)),
                 qPrintable(f.engine->opened.last()));
    }

    // The episode comes without streams, so "fre:1" cannot be resolved at first. The first
    // negotiation goes out without an index, its answer supplies the streams, and a second one
    // asks for index 3.
    void theNegotiatedStreamsGiveTheSecondChoiceAndAReplay()
    {
        ControllerFixture f;
        awaitTask(f.store->setString(QStringLiteral("pref_audio_lang_series_show"), QStringLiteral("fre:1")));
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource(frenchStreams())}, std::nullopt, std::nullopt};
        };
        f.startController();
        auto episode = itemOf(QStringLiteral("e"), QStringLiteral("Episode"));
        episode.seriesId = QStringLiteral("show");
        f.play(episode);
        QCOMPARE(f.repository->negotiations.size(), 2);
        QCOMPARE(f.repository->negotiations.first().second.audioStreamIndex, std::optional<qint64>());
        QCOMPARE(f.repository->negotiations.last().second.audioStreamIndex, std::optional<qint64>(3));
        // Just the second answer is opened. Playing the first one as well would start the wrong
        // language and then restart.
        QCOMPARE(f.engine->opened.size(), 1);
        QVERIFY(f.engine->opened.first().endsWith(QStringLiteral("&AudioStreamIndex=3")));
    }

    void theServersLanguageChoosesWhenNothingIsRemembered()
    {
        ControllerFixture f;
        // The language from the server applies here because no choice is stored for the series. It
        // names a language but no place, so the first Spanish stream, index 5, wins over index 6.
        f.serverAudioLanguage = QStringLiteral("spa");
        f.startController();
        auto episode = itemOf(QStringLiteral("e"), QStringLiteral("Episode"));
        episode.seriesId = QStringLiteral("show");
        episode.mediaSources =
            QList<MediaSource>{directSource({streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
                                             streamOf(5, QStringLiteral("Audio"), QStringLiteral("spa")),
                                             streamOf(6, QStringLiteral("Audio"), QStringLiteral("spa"))})};
        f.play(episode);
        QCOMPARE(f.state().selectedAudioStreamIndex, std::optional<qint64>(5));
    }

    void aSourceWithoutTranscodingAlwaysPlaysDirect()
    {
        ControllerFixture f;
        f.repository->caps = media::SourceCapabilities::fileShare();
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            MediaSource proxy;
            // The address is already absolute and has its own query, so it must be used unchanged,
            // with the token added after an ampersand. Putting the server's base in front or
            // adding a second question mark would break it.
            proxy.transcodingUrl = QStringLiteral("http://127.0.0.1:5000/stream?type=sftp&host=nas&path=%2Fa.mkv");
            return media::PlaybackInfo{{proxy}, std::nullopt, std::nullopt};
        };
        f.activeServer->token.clear();
        f.startController();
        // Medium is asked for, but the file share's capabilities include no transcoding, so the
        // preset is put back to direct and the negotiation does not force a transcode.
        f.play(itemOf(QStringLiteral("/a.mkv")), {}, QualityProfile::medium);
        QCOMPARE(f.state().currentQuality, QualityProfile::direct);
        QVERIFY(!f.repository->negotiations.first().second.forceTranscode);
        // With the token cleared, the address still gets the api_key parameter, with nothing after
        // it.
        QCOMPARE(f.engine->opened.first(),
                 QStringLiteral("http://127.0.0.1:5000/stream?type=sftp&host=nas&path=%2Fa.mkv&api_key="));
    }

    void aRequestWithoutPresetKeepsTheCurrentOne()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{transcodingSource()}, std::nullopt, std::nullopt};
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")), {}, QualityProfile::low);
        // No preset is given this time, so low must carry over from the request before. Falling
        // back to direct would change both the ceiling and the forced transcode checked below.
        f.play(itemOf(QStringLiteral("m")), {}, std::nullopt);
        QCOMPARE(f.state().currentQuality, QualityProfile::low);
        QCOMPARE(f.repository->negotiations.last().second.maxStreamingBitrate, std::optional<qint64>(4'536'000));
        QVERIFY(f.repository->negotiations.last().second.forceTranscode);
        // The preset sets two separate numbers: the ceiling sent while negotiating, 4'536'000, and
        // the video bitrate written into the address, where 3000000 replaces the server's 1.
        QVERIFY(f.engine->opened.last().contains(QStringLiteral("VideoBitRate=3000000")));
    }

    void failuresEndInTheStateAndAskToExit_data()
    {
        // The number picks the step that fails: 0 finds no address, 1 gets an error result from
        // negotiation, 2 has negotiation throw, and 3 has the preferences provider throw. The
        // wording differs by path: a returned error speaks of getting the stream, the other three
        // of preparing playback.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no address")
            << 0 << QStringLiteral("Error al preparar la reproducción: Exception: Could not determine stream URL");
        QTest::newRow("negotiation and stream address fail")
            << 1 << QStringLiteral("Error al obtener stream: Server unreachable");
        QTest::newRow("a thrown error while negotiating")
            << 2 << QStringLiteral("Error al preparar la reproducción: Stream proxy is not available");
        QTest::newRow("the remembered choices cannot be read")
            << 3 << QStringLiteral("Error al preparar la reproducción: The preferences are gone");
    }

    void failuresEndInTheStateAndAskToExit()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        ControllerFixture f;
        std::vector<state::Override> extra;
        f.repository->playbackInfo = [kind](const QString &,
                                            const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            if (kind == 0) {
                // High needs a transcoding address and this source has none, so a negotiation that
                // succeeds still leads nowhere.
                MediaSource source = directSource();
                return media::PlaybackInfo{{source}, std::nullopt, std::nullopt};
            }
            if (kind == 2)
                throw StateError(QStringLiteral("Stream proxy is not available"));
            return fail(QStringLiteral("Server unreachable"));
        };
        // The repository's own stream address is a second way to play when negotiation fails.
        // Returning nothing closes that way too, otherwise kind 1 could still start playback.
        f.repository->streamUrl = [](const QString &, QualityProfile, std::optional<qint64>) {
            return std::optional<QString>();
        };
        if (kind == 3)
            extra.push_back(playbackPreferencesServiceProvider.overrideWith(
                [](state::Ref) -> QCoro::Task<std::shared_ptr<PlaybackPreferencesService>> {
                    throw Error(QStringLiteral("The preferences are gone"));
                    // Not reached, but it makes the lambda a coroutine. Without it the throw would
                    // leave the plain call itself instead of being delivered when the task is
                    // awaited.
                    co_return std::shared_ptr<PlaybackPreferencesService>();
                }));
        f.startController(std::move(extra));
        f.play(itemOf(QStringLiteral("m")), {}, QualityProfile::high);
        QVERIFY(f.state().shouldExit);
        QCOMPARE(f.state().statusMessage, std::optional<QString>(message));
        QVERIFY(f.engine->opened.isEmpty());
    }

    void messagesAndLogLinesNeverShowTheToken()
    {
        CapturedLog log;
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource()}, std::nullopt, std::nullopt};
        };
        // The engine's failure text repeats the whole address, token included, as a player library
        // may do. This is what would carry the token into the status message and the log.
        f.engine->openFailure = [](const QString &address) -> std::optional<QString> {
            return QStringLiteral("Failed to open ") + address;
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        const auto message = f.state().statusMessage.value_or(QString());
        // The message must still show the server part of the address. Dropping the address
        // altogether would hide the token as well, but leave the user without a clue.
        QVERIFY2(
            message.startsWith(QStringLiteral("No se pudo cargar el video: Failed to open http://127.0.0.1:8096/")),
            qPrintable(message));
        QVERIFY(f.state().shouldExit);
        QVERIFY(!message.contains(kToken));
        const auto lines = log.lines();
        // Without this check the loop below would pass on an empty log and prove nothing.
        QVERIFY(!lines.isEmpty());
        for (const auto &line : lines)
            QVERIFY2(!line.contains(kToken), qPrintable(line));
    }

    void aLocalFilePlaysAsItIs()
    {
        ControllerFixture f;
        f.startController();
        PlayRequestOptions empty;
        // An override that is present but empty counts as no override, so this request negotiates
        // as usual and brings the count to 1.
        empty.overrideStreamUrl = QString();
        awaitTask(f.controller->play(itemOf(QStringLiteral("m")), {}, empty));
        QCOMPARE(f.repository->negotiations.size(), 1);

        PlayRequestOptions local;
        local.overrideStreamUrl = QStringLiteral("/downloads/m.mkv");
        local.offlineServerId = QStringLiteral("srv");
        awaitTask(f.controller->play(itemOf(QStringLiteral("m")), 5s, local));
        // The count stays at 1: a local path goes straight to the engine with its start position,
        // without asking the server and without a token added to it.
        QCOMPARE(f.repository->negotiations.size(), 1);
        QCOMPARE(f.engine->opened.last(), QStringLiteral("/downloads/m.mkv"));
        QCOMPARE(f.engine->openStarts.last(), std::chrono::microseconds(5s));
    }

    void underDirectAChoiceMapsToTheEnginesTrackIds()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource({streamOf(4, QStringLiteral("Audio"), QStringLiteral("eng")),
                                                      streamOf(5, QStringLiteral("Audio"), QStringLiteral("fre")),
                                                      streamOf(6, QStringLiteral("Audio"), QStringLiteral("fre")),
                                                      streamOf(8, QStringLiteral("Subtitle"), QStringLiteral("spa"))})},
                                       std::nullopt,
                                       std::nullopt};
        };
        f.startController();
        auto episode = itemOf(QStringLiteral("e"), QStringLiteral("Episode"));
        episode.seriesId = QStringLiteral("show");
        f.play(episode);
        // The engine numbers its tracks from 1 separately for audio and subtitles, so the id "1"
        // occurs in both lists. Its ids have no relation to the server's indices 4, 5, 6 and 8.
        f.engine->emitTracks({{engineTrack(QStringLiteral("1"), QStringLiteral("audio")),
                               engineTrack(QStringLiteral("2"), QStringLiteral("audio")),
                               engineTrack(QStringLiteral("3"), QStringLiteral("audio"))},
                              {engineTrack(QStringLiteral("1"), QStringLiteral("subtitle"))}});

        awaitTask(f.controller->setAudioStreamIndex(6));
        // Server index 6 is the third audio stream, so it maps to the engine's track "3". The
        // mapping goes by order among streams of one kind, while the original index travels along
        // in the request.
        QCOMPARE(f.engine->audioChoices.last().id, QStringLiteral("3"));
        QCOMPARE(f.engine->audioChoices.last().index, std::optional<int>(6));
        QCOMPARE(f.state().statusMessage, std::optional<QString>(QStringLiteral("Cambiando audio: FRE")));
        // An episode's choice is remembered for its series.
        QCOMPARE(f.store->getString(QStringLiteral("pref_audio_lang_series_show")),
                 std::optional<QString>(QStringLiteral("fre:1")));

        // The engine lists no track 2: the server's index is asked for.
        f.engine->emitTracks({{engineTrack(QStringLiteral("1"), QStringLiteral("audio")),
                               engineTrack(QStringLiteral("3"), QStringLiteral("audio"))},
                              {}});
        // Index 5 is the second audio stream, which would be track "2", but the engine now lists
        // just "1" and "3".
        awaitTask(f.controller->setAudioStreamIndex(5));
        QCOMPARE(f.engine->audioChoices.last().id, QStringLiteral("5"));

        // The same choice again changes nothing.
        const auto choices = f.engine->audioChoices.size();
        awaitTask(f.controller->setAudioStreamIndex(5));
        QCOMPARE(f.engine->audioChoices.size(), choices);
        // Under direct the file holds all the tracks, so the switches above happen inside the
        // engine and the file is opened once.
        QCOMPARE(f.engine->opened.size(), 1);
    }

    void underATranscodingPresetAChoiceReplaysAtThePosition()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{transcodingSource(frenchStreams())}, std::nullopt, std::nullopt};
        };
        f.startController();
        f.play(itemOf(QStringLiteral("v"), QStringLiteral("Video")), {}, QualityProfile::medium);
        f.engine->emitPosition(61500ms);
        // Under a transcoding preset the audio index is part of the stream address, so changing it
        // means negotiating again and opening a new address. The position of 61.5 s and the preset
        // must be carried over, or the viewer would land at the start or in another quality.
        awaitTask(f.controller->setAudioStreamIndex(2));
        QCOMPARE(f.engine->opened.size(), 2);
        QVERIFY(f.engine->opened.last().endsWith(QStringLiteral("&AudioStreamIndex=2")));
        QCOMPARE(f.engine->openStarts.last(), std::chrono::microseconds(61500ms));
        QCOMPARE(f.state().currentQuality, QualityProfile::medium);
        QCOMPARE(f.repository->negotiations.last().second.audioStreamIndex, std::optional<qint64>(2));
        // A video that is neither a movie nor an episode remembers nothing.
        QVERIFY(f.store->keys().filter(QStringLiteral("pref_audio_lang")).isEmpty());
    }

    void rotations()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{
                {directSource({streamOf(1, QStringLiteral("Audio"), QStringLiteral("eng")),
                               streamOf(2, QStringLiteral("Audio"), QStringLiteral("spa"), std::nullopt, true),
                               streamOf(3, QStringLiteral("Audio"), QStringLiteral("fre")),
                               streamOf(7, QStringLiteral("Subtitle"), QStringLiteral("spa")),
                               streamOf(9, QStringLiteral("Subtitle"), QStringLiteral("eng"))})},
                std::nullopt,
                std::nullopt};
        };
        f.startController();
        const auto item = itemOf(QStringLiteral("m"));
        f.play(item);

        // No selection: from the default-marked second stream to the third.
        awaitTask(f.controller->rotateAudioTrack());
        QCOMPARE(f.state().selectedAudioStreamIndex, std::optional<qint64>(3));
        // From the last stream, index 3, the rotation wraps round to the first, index 1. Audio has
        // no off step.
        awaitTask(f.controller->rotateAudioTrack());
        QCOMPARE(f.state().selectedAudioStreamIndex, std::optional<qint64>(1));

        // Subtitles start off, and off is a step of the cycle: none, 7, 9, then none again. The
        // engine is told of it by the track id "no".
        awaitTask(f.controller->rotateSubtitleTrack());
        QCOMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>(7));
        awaitTask(f.controller->rotateSubtitleTrack());
        QCOMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>(9));
        awaitTask(f.controller->rotateSubtitleTrack());
        QCOMPARE(f.state().selectedSubtitleStreamIndex, std::optional<qint64>());
        QCOMPARE(f.state().statusMessage, std::optional<QString>(QStringLiteral("Cambiando subtítulos: Desactivados")));
        QCOMPARE(f.engine->subtitleChoices.last().id, QStringLiteral("no"));

        // Presets: minimal, ask, then direct again.
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{transcodingSource()}, std::nullopt, std::nullopt};
        };
        // The repository now answers with a transcoding address, because a preset such as minimal
        // cannot play from the direct source used so far.
        awaitTask(f.controller->changeQuality(item, QualityProfile::minimal));
        awaitTask(f.controller->rotateQuality(item));
        QCOMPARE(f.state().currentQuality, QualityProfile::ask);
        // This refers to an element of the growing list of negotiations, so it must be used before
        // the next rotation, which may add an entry and move the elements.
        const auto &ask = f.repository->negotiations.last().second;
        QCOMPARE(ask.maxStreamingBitrate, std::optional<qint64>(120'000'000));
        QVERIFY(ask.forceTranscode);
        // The ask preset has no video bitrate of its own: it forces a transcode under the same
        // ceiling as direct and leaves the server's VideoBitRate=1 in the address.
        QVERIFY(f.engine->opened.last().contains(QStringLiteral("VideoBitRate=1&")));
        awaitTask(f.controller->rotateQuality(item));
        QCOMPARE(f.state().currentQuality, QualityProfile::direct);
    }

    void aFileShareIgnoresPresetRotation()
    {
        ControllerFixture f;
        f.repository->caps = media::SourceCapabilities::fileShare();
        f.startController();
        f.play(itemOf(QStringLiteral("/a.mkv")));
        const auto opens = f.engine->opened.size();
        // There is no other preset to move to without transcoding, so the file must not be
        // reopened either, which would interrupt playback for no gain.
        awaitTask(f.controller->rotateQuality(itemOf(QStringLiteral("/a.mkv"))));
        QCOMPARE(f.state().currentQuality, QualityProfile::direct);
        QCOMPARE(f.engine->opened.size(), opens);
    }

    void theEnginesTracksFillEmptyServerListsAndStayInLine()
    {
        ControllerFixture f;
        f.repository->caps = media::SourceCapabilities::fileShare();
        f.startController();
        f.play(itemOf(QStringLiteral("/a.mkv")));
        f.engine->emitTracks({{engineTrack(QStringLiteral("1"), QStringLiteral("audio"), QStringLiteral("eng")),
                               engineTrack(QStringLiteral("x"), QStringLiteral("audio"))},
                              {engineTrack(QStringLiteral("1"), QStringLiteral("subtitle"), QStringLiteral("spa"))}});
        const auto s = f.state();
        QCOMPARE(s.serverAudioTracks.size(), 2);
        // No streams came from the server, so the lists are filled from the engine and numbered
        // from 1. The second track's id "x" is no number, yet it gets index 2, and without a
        // language it is titled "Audio 2".
        QCOMPARE(s.serverAudioTracks[0].index, std::optional<qint64>(1));
        QCOMPARE(s.serverAudioTracks[1].index, std::optional<qint64>(2));
        QCOMPARE(s.serverAudioTracks[1].displayTitle, std::optional<QString>(QStringLiteral("Audio 2")));
        QCOMPARE(s.serverSubtitleTracks[0].displayTitle, std::optional<QString>(QStringLiteral("spa")));

        // The engine picking a subtitle by itself is answered with subtitles off.
        const auto before = f.engine->subtitleChoices.size();
        f.engine->emitSelection({std::nullopt, engineTrack(QStringLiteral("1"), QStringLiteral("subtitle"))});
        QCoreApplication::processEvents();
        // Exactly one answer is expected. More than one would mean that the controller and the
        // engine keep reacting to each other.
        QCOMPARE(f.engine->subtitleChoices.size(), before + 1);
        QCOMPARE(f.engine->subtitleChoices.last().id, QStringLiteral("no"));
    }

    void positionsChangeTheStateOncePerSecond()
    {
        ControllerFixture f;
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        // Sets the starting point before counting begins: the state now stands in second 9.
        f.engine->emitPosition(9800ms);
        int changes = 0;
        auto counting = f.container->listen(playerControllerProvider, [&](const PlayerState &) { ++changes; });
        // 10.2 s enters second 10 and changes the state, 10.7 s is still in second 10 and is
        // dropped, and 11.0 s enters second 11. That makes two changes for three reports.
        for (auto position : {10200ms, 10700ms, 11000ms})
            f.engine->emitPosition(position);
        QCOMPARE(changes, 2);
        QCOMPARE(f.state().position, std::chrono::microseconds(11000ms));
    }

    void autoSkipJumpsOverTheIntroAndGivesUpWhenTheSeekFails()
    {
        ControllerFixture f;
        f.skipMode(2);
        f.repository->introTimestamps = std::optional<media::IntroTimestamps>(introFrom30To90());
        f.startController();
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        QVERIFY(f.state().currentTimestamps);

        f.engine->emitPosition(29500ms);
        QVERIFY(f.engine->seeks.isEmpty());
        // With the seek hanging, the reported position stays inside the segment, which is the
        // situation where a skip could be sent again on each report.
        f.engine->hangSeeks = true; // the seek does not take effect
        f.engine->emitPosition(30200ms);
        QCOMPARE(f.engine->seeks, QList<std::chrono::microseconds>{90s});
        QCOMPARE(f.state().statusMessage, std::optional<QString>(QStringLiteral("Saltando Introduction...")));
        // Both positions are still inside the segment, but the failed skip is not repeated and no
        // button is offered in its place, so playback simply goes on through the intro.
        f.engine->emitPosition(31s);
        f.engine->emitPosition(32s);
        QCOMPARE(f.engine->seeks.size(), 1);
        QVERIFY(!f.state().showSkipButton);

        // The next play request tries again.
        f.engine->hangSeeks = false;
        // A new request forgets the earlier attempt even for the same episode. The list of seeks
        // keeps its first entry, so the count goes from 1 to 2.
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        f.engine->emitPosition(30200ms);
        QCOMPARE(f.engine->seeks.size(), 2);
    }

    void autoSkipTriesAgainCloseToItsTarget()
    {
        ControllerFixture f;
        f.skipMode(2);
        f.repository->introTimestamps = std::optional<media::IntroTimestamps>(introFrom30To90());
        f.startController();
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        f.engine->hangSeeks = true;
        f.engine->emitPosition(30200ms);
        // At 88.5 s, 1.5 s before the 90 s target, a second skip goes out although the first one
        // still hangs. At 31 s and 32 s, far from the target, the test above expects none.
        f.engine->emitPosition(88500ms);
        QCOMPARE(f.engine->seeks.size(), 2);
    }

    void manualSkipOffersTheButtonInsideTheSegment()
    {
        ControllerFixture f;
        f.skipMode(1);
        f.repository->introTimestamps = std::optional<media::IntroTimestamps>(introFrom30To90());
        f.startController();
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        // Being inside the segment shows the button and names the segment, but mode 1 leaves the
        // seek to the user, so nothing is sent to the engine yet.
        f.engine->emitPosition(45s);
        QVERIFY(f.state().showSkipButton);
        QCOMPARE(f.state().activeSkippableSegment, std::optional<QString>(QStringLiteral("Introduction")));
        QVERIFY(f.engine->seeks.isEmpty());
        awaitTask(f.controller->skipCurrentSegment());
        QCOMPARE(f.engine->seeks, QList<std::chrono::microseconds>{90s});
        // Going back into the segment after a skip brings the button up again, since in this mode
        // it follows the position and not whether a skip has already happened.
        f.engine->emitPosition(40s);
        QVERIFY(f.state().showSkipButton);
        f.engine->emitPosition(91s);
        QVERIFY(!f.state().showSkipButton);
        QCOMPARE(f.state().activeSkippableSegment, std::optional<QString>());
    }

    void disabledSkipOffersNothingButTheButtonStillWorks()
    {
        ControllerFixture f;
        f.skipMode(0);
        f.repository->introTimestamps = std::optional<media::IntroTimestamps>(introFrom30To90());
        f.startController();
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        f.engine->emitPosition(45s);
        QVERIFY(!f.state().showSkipButton);
        QVERIFY(f.engine->seeks.isEmpty());
        // The skip call looks up the segment from the playback position, not from the button's
        // state. At 45 s it therefore finds the intro and seeks to 90 s even though nothing was
        // offered.
        awaitTask(f.controller->skipCurrentSegment());
        QCOMPARE(f.engine->seeks, QList<std::chrono::microseconds>{90s});
    }

    void anInvalidSegmentIsNeverSkipped()
    {
        ControllerFixture f;
        f.skipMode(2);
        // The segment has the usual times but is marked as not valid. Position 45 s lies inside
        // it, so just the mark can hold back both the automatic seek and the button.
        f.repository->introTimestamps = std::optional<media::IntroTimestamps>(introFrom30To90(false));
        f.startController();
        f.play(itemOf(QStringLiteral("e"), QStringLiteral("Episode")));
        f.engine->emitPosition(45s);
        QVERIFY(f.engine->seeks.isEmpty());
        QVERIFY(!f.state().showSkipButton);
    }

    void theBufferingWatchdogGivesUpAfter25Seconds()
    {
        ControllerFixture f;
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        f.engine->emitPosition(50s);

        // Paused: no watchdog.
        f.engine->setPlaying(false);
        f.engine->emitBuffering(true);
        f.advance(30s);
        QVERIFY(!f.state().shouldExit);
        f.engine->emitBuffering(false);
        f.engine->setPlaying(true);

        // Ends after 24 s: no exit.
        f.engine->emitBuffering(true);
        // The timer must be cancelled when buffering ends. Left running, it would reach 25 s
        // during the 10 s that follow and close a player that works.
        f.advance(24s);
        f.engine->emitBuffering(false);
        f.advance(10s);
        QVERIFY(!f.state().shouldExit);

        // A fresh buffering period gets the full 25 s, and the 24 s from the earlier one are not
        // added to it.
        f.engine->emitBuffering(true);
        f.advance(25s);
        QTRY_VERIFY(f.state().shouldExit);
        QCOMPARE(f.state().statusMessage,
                 std::optional<QString>(
                     QStringLiteral("Error de red: La conexión con el servidor se ha perdido o es demasiado lenta.")));
        // Through the handler: it reports the stop where playback was and goes idle.
        QTRY_COMPARE(f.handler->playbackState().processingState, media_session::ProcessingState::idle);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
        // Positions are reported in ticks of 100 ns, ten million to a second, so 50 s gives
        // 500'000'000.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).first().ticks, qint64(500'000'000));
    }

    // The handler stopping at the end with nothing to follow closes the player, without a
    // message, and makes the library reload.
    void theEndOfPlaybackClosesThePlayer()
    {
        int builds = 0;
        const auto library =
            state::provider<int>(QStringLiteral("testLibraryProvider"), [&builds](state::Ref &) { return ++builds; });
        ControllerFixture f;
        f.startController(
            {playerRefreshTargetsProvider.overrideWithValue(QList<PlayerRefreshTarget>{state::CellBase(library)})});
        // Listening builds the cell for the first time and keeps it in use, so that making it
        // stale leads to a rebuild that can be counted.
        auto watching = f.container->listen(library, [](const int &) {});
        f.play(itemOf(QStringLiteral("m")));
        // Puts an error message into the state first. Without it, the check for no message at the
        // end would pass even if closing the player cleared nothing.
        f.engine->emitError(QStringLiteral("Error reading"));
        f.engine->emitPosition(2399s);
        f.engine->setPlaying(false);
        f.engine->emitCompleted();
        QTRY_VERIFY(f.state().shouldExit);
        QVERIFY(!f.state().statusMessage);
        QVERIFY(!f.state().currentItem);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).last().ticks, qint64(23'990'000'000));
        // A stale cell is rebuilt when the container flushes, not at the moment it is marked, so
        // the count is read after this call: one build from listening and one from the refresh.
        f.container->flush();
        QCOMPARE(builds, 2);
    }

    // A failure that closes the player stops what still plays, so the stop report goes out with
    // the position reached; a request that never started playback has no report to send.
    void aFailureThatClosesThePlayerStopsPlayback()
    {
        ControllerFixture f;
        bool withTranscodingAddress = true;
        // The flag is captured by reference, so flipping it later changes what the next
        // negotiation answers without replacing the function.
        f.repository->playbackInfo =
            [&withTranscodingAddress](const QString &,
                                      const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{
                {withTranscodingAddress ? transcodingSource() : directSource()}, std::nullopt, std::nullopt};
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")), {}, QualityProfile::medium);
        QVERIFY(f.handler->isActive());
        f.engine->emitPosition(95s);

        // The server has no transcoding address for the other preset.
        withTranscodingAddress = false;
        // High needs a transcoding address and the answer no longer has one, so the request fails
        // while the earlier stream is still open at 95 s.
        awaitTask(f.controller->changeQuality(itemOf(QStringLiteral("m")), QualityProfile::high));
        QVERIFY(f.state().shouldExit);
        QCOMPARE(f.state().statusMessage,
                 std::optional<QString>(
                     QStringLiteral("Error al preparar la reproducción: Exception: Could not determine stream URL")));
        QTRY_COMPARE(f.handler->playbackState().processingState, media_session::ProcessingState::idle);
        // Exactly one report, at 95 s or 950'000'000 ticks. The system's media session is emptied
        // as well, so no finished item stays on display there.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).first().ticks, qint64(950'000'000));
        QVERIFY(!f.session->nowPlaying.last());

        // Never started: nothing to report.
        f.play(itemOf(QStringLiteral("n")), {}, QualityProfile::high);
        QVERIFY(f.state().shouldExit);
        QCoreApplication::processEvents();
        // Still 1, the report from the first item. A second one would tell the server of a stop
        // for something it was never told had started.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
    }

    // A file that cannot be opened closes the player with the handler's message, whether it is a
    // stream or a local file.
    void anAddressThatCannotBeOpenedClosesThePlayer()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource()}, std::nullopt, std::nullopt};
        };
        f.engine->openFailure = [](const QString &) -> std::optional<QString> {
            return QStringLiteral("Loading failed: HTTP error 404 Not Found");
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        QVERIFY(f.state().shouldExit);
        QCOMPARE(f.state().statusMessage,
                 std::optional<QString>(
                     QStringLiteral("No se pudo cargar el video: Loading failed: HTTP error 404 Not Found")));

        PlayRequestOptions local;
        local.overrideStreamUrl = QStringLiteral("/downloads/unreadable.mkv");
        local.quality = QualityProfile::direct;
        auto playing = f.controller->play(itemOf(QStringLiteral("d")), {}, local);
        // With a local file the failure is thrown to the caller as well as written to the state,
        // while the stream request above finished without throwing. Callers that play local files
        // have to expect both.
        QVERIFY_THROWS_EXCEPTION(Error, awaitTask(std::move(playing)));
        QVERIFY(f.state().shouldExit);
        QCOMPARE(f.state().statusMessage,
                 std::optional<QString>(
                     QStringLiteral("No se pudo cargar el video: Loading failed: HTTP error 404 Not Found")));
        // Neither file was opened, so playback never began and no stop may be reported.
        QVERIFY(f.repository->reportsOf(QStringLiteral("stopped")).isEmpty());
    }

    // An engine that drops the audio track it was asked for (its audio output cannot start) is
    // not asked again and again; a new file's tracks are asked for anew.
    void theTrackAlignmentDoesNotLoopAgainstTheEngine()
    {
        ControllerFixture f;
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource(frenchStreams())}, std::nullopt, std::nullopt};
        };
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        // The choice is made before the engine has listed any tracks, so it has to be applied
        // again once they are known. The count below is taken after this call to leave out its own
        // request.
        awaitTask(f.controller->setAudioStreamIndex(2));
        const EngineTracks tracks{{engineTrack(QStringLiteral("1"), QStringLiteral("audio"), QStringLiteral("eng")),
                                   engineTrack(QStringLiteral("2"), QStringLiteral("audio"), QStringLiteral("fre")),
                                   engineTrack(QStringLiteral("3"), QStringLiteral("audio"), QStringLiteral("fre"))},
                                  {}};
        const auto before = f.engine->audioChoices.size();
        f.engine->emitTracks(tracks);
        // The arrival of the tracks triggers one request. Index 2 is the second audio stream,
        // which is the engine's track "2".
        QCOMPARE(f.engine->audioChoices.size(), before + 1);
        QCOMPARE(f.engine->audioChoices.last().id, QStringLiteral("2"));
        // The engine plays track 2, then drops it by itself, many times over: not asked again.
        for (int i = 0; i < 20; ++i) {
            // Each round is an engine that accepts the track and then drops it. Answering the drop
            // with a new request would start an endless exchange, so the count must stay the same
            // after 20 rounds.
            f.engine->emitSelection({tracks.audio[1], std::nullopt});
            f.engine->emitSelection({std::nullopt, std::nullopt});
        }
        QCOMPARE(f.engine->audioChoices.size(), before + 1);

        // Another choice of its own (a file starting on track 1): put back in line.
        f.engine->emitSelection({tracks.audio[0], std::nullopt});
        // A different track is not the same as no track: track "1" contradicts the choice, so one
        // more request for the right one goes out.
        QCOMPARE(f.engine->audioChoices.size(), before + 2);
        // A new file: its tracks are asked for again.
        f.engine->emitTracks({});
        f.engine->emitSelection({std::nullopt, std::nullopt});
        f.engine->emitTracks(tracks);
        QCOMPARE(f.engine->audioChoices.size(), before + 3);
    }

    // Without an audio device the item plays on, and the user hears why once.
    void noSoundIsToldOncePerItem()
    {
        ControllerFixture f;
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        QList<std::optional<QString>> messages;
        auto watching = f.container->listen(playerControllerProvider, [&messages](const PlayerState &s) {
            // The state also changes for reasons other than its message, so a message equal to the
            // one before is skipped. The list then counts how often a notice appears, not how
            // often the state is published.
            if (messages.isEmpty() || messages.last() != s.statusMessage)
                messages.append(s.statusMessage);
        });
        const std::optional<QString> noSound = QStringLiteral("Sin sonido: no se pudo abrir la salida de audio.");
        for (int i = 0; i < 3; ++i)
            Q_EMIT f.engine->audioOutputUnavailable();
        QCOMPARE(messages.count(noSound), 1);
        QVERIFY(!f.state().shouldExit);
        // Replaying the same item from another position is not a new item, so the notice is not
        // repeated.
        f.play(itemOf(QStringLiteral("m")), 20s);
        Q_EMIT f.engine->audioOutputUnavailable();
        QCOMPARE(messages.count(noSound), 1);
        f.play(itemOf(QStringLiteral("other")));
        // Puts another message between the two notices. Two equal ones in a row would be recorded
        // as one by the listener above, and the second could not be counted.
        f.engine->emitError(QStringLiteral("read failed"));
        Q_EMIT f.engine->audioOutputUnavailable();
        QCOMPARE(messages.count(noSound), 2);
    }

    void followsAnItemTheHandlerPlaysByItself()
    {
        ControllerFixture f;
        awaitTask(f.store->setString(QStringLiteral("pref_audio_lang_series_show"), QStringLiteral("fre:1")));
        auto first = itemOf(QStringLiteral("e1"), QStringLiteral("Episode"));
        first.seriesId = QStringLiteral("show");
        // A copy of the first episode with another id. It stays in the same series, so the choice
        // stored for that series applies to it too.
        const auto second = first.with(&MediaItem::id, QStringLiteral("e2"));
        f.repository->items = {first, second};
        f.repository->playbackInfo = [](const QString &,
                                        const catalog::PlaybackInfoOptions &) -> Result<media::PlaybackInfo> {
            return media::PlaybackInfo{{directSource(frenchStreams())}, std::nullopt, std::nullopt};
        };
        f.startController();
        // The playlist must be known before the first episode ends, since it is where the handler
        // finds the one to play next.
        f.handler->setEpisodePlaylist(QList<MediaItem>{first, second});
        f.play(first);
        f.engine->emitPosition(500s);
        f.engine->emitCompleted();
        // The handler starts the next episode by itself after the end is reported, with no play
        // call on the controller, so the test has to wait for the state to follow.
        QTRY_COMPARE(f.state().currentItem->id, QStringLiteral("e2"));
        // "fre:1" is resolved anew from the second episode's streams and gives index 3. The
        // position must also drop from 500 s to 0, or the new episode would appear to be in the
        // middle.
        QTRY_COMPARE(f.state().selectedAudioStreamIndex, std::optional<qint64>(3));
        QCOMPARE(f.state().position, 0us);
        QCOMPARE(f.state().serverAudioTracks.size(), 3);
        QVERIFY(f.state().statusMessage == std::nullopt);
    }

    void engineAndHandlerErrorsReachTheState()
    {
        ControllerFixture f;
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        // An error while playing is passed on as a message and recovery is tried, so the player
        // stays open. This differs from a failure to open, which closes it.
        f.engine->emitError(QStringLiteral("read failed"));
        QCOMPARE(
            f.state().statusMessage,
            std::optional<QString>(QStringLiteral("Problema de reproducción: read failed. Intentando recuperar...")));
        QVERIFY(!f.state().shouldExit);
    }

    void transportGoesThroughTheHandlerAndTheEngine()
    {
        ControllerFixture f;
        f.startController();
        f.play(itemOf(QStringLiteral("m")));
        awaitTask(f.controller->togglePlay());
        QVERIFY(!f.engine->isPlaying());
        QVERIFY(!f.state().isPlaying);
        awaitTask(f.controller->togglePlay());
        QVERIFY(f.engine->isPlaying());

        f.engine->emitPosition(4s);
        awaitTask(f.controller->stepBackward());
        // A step back is 10 s, so 4 s gives -6 s, and that target reaches the engine as it is.
        QCOMPARE(f.engine->seeks.last(), std::chrono::microseconds(-6s));
        // The engine reports where it went; the step goes on from there.
        awaitTask(f.controller->stepForward());
        // A step forward is 30 s and starts from the position last reported: -6 s plus 30 s gives
        // 24 s.
        QCOMPARE(f.engine->seeks.last(), std::chrono::microseconds(24s));
        f.controller->setVolume(140);
        QCOMPARE(f.engine->volumes.last(), 100.0);
        // The change starts from the limited volume of 100 and gives 70. Had 140 been kept
        // internally, the result would have been 110, limited to 100.
        f.controller->adjustVolume(-30);
        QCOMPARE(f.engine->volumes.last(), 70.0);
    }

    void stopEndsPlaybackAndRefreshesTheLibrary()
    {
        int builds = 0;
        const auto library =
            state::provider<int>(QStringLiteral("testLibraryProvider"), [&builds](state::Ref &) { return ++builds; });
        ControllerFixture f;
        f.startController(
            {playerRefreshTargetsProvider.overrideWithValue(QList<PlayerRefreshTarget>{state::CellBase(library)})});
        auto watching = f.container->listen(library, [](const int &) {});
        QCOMPARE(builds, 1);
        f.play(itemOf(QStringLiteral("m")));
        f.engine->emitPosition(12s);
        awaitTask(f.controller->stop());
        QVERIFY(!f.state().currentItem);
        QVERIFY(!f.state().isPlaying);
        // 12 s is reported as 120'000'000 ticks. The stop report has to be sent with the position
        // reached, before the item is cleared from the state.
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).last().ticks, qint64(120'000'000));
        f.container->flush();
        QCOMPARE(builds, 2);

        // Nothing playing: still cleared and refreshed.
        awaitTask(f.controller->stop());
        f.container->flush();
        QCOMPARE(builds, 3);
    }

    // Out of the box, stop makes the library's playback-dependent cells stale, in this order.
    void stopRefreshesTheLibrarysPlaybackCellsByDefault()
    {
        state::Container container;
        QStringList names;
        for (const auto &target : container.read(playerRefreshTargetsProvider))
            names << std::visit([](const auto &cell) { return cell.name(); }, target);
        // Checks the complete list and its order, so adding or removing a target means changing
        // this test too. The extra parentheses stop the macro from splitting the braced list at
        // its commas.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("itemDetailProvider"), QStringLiteral("playableItemProvider"),
                              QStringLiteral("seasonEpisodesProvider"), QStringLiteral("nextUpEpisodeProvider"),
                              QStringLiteral("libraryResumeItemsProvider"), QStringLiteral("resumeItemsProvider"),
                              QStringLiteral("nextUpItemsProvider")}));
    }

    void withoutAHandlerTheEngineCannotBeReached()
    {
        state::Container container(
            {audioHandlerProvider.overrideWith([](state::Ref) -> QCoro::Task<std::shared_ptr<VelmoAudioHandler>> {
                throw Error(QStringLiteral("no handler"));
                co_return std::shared_ptr<VelmoAudioHandler>();
            })});
        // Reading the controller works even though its handler cannot be built. The failure shows
        // when the engine is asked for, so code that never touches the engine is not affected.
        auto controller = container.read(playerControllerProvider.notifier());
        try {
            controller->engine();
            QFAIL("expected a state error");
        } catch (const StateError &error) {
            // The error tells the caller to await the handler at startup and does not pass on the
            // provider's own text, "no handler".
            QCOMPARE(error.message(), QStringLiteral("AudioHandler not initialized. Ensure it is awaited in main()."));
        }
    }
};

// Runs the tests on an application object without a GUI, which gives them the event loop they pump
// and wait on while needing no display.
QTEST_GUILESS_MAIN(TestPlayerController)
#include "test_player_controller.moc"
