// Playback end to end with the real engine (libmpv, no audio device, no picture): the player
// controller negotiates with a fake media server, the handler plays its Range-served clip and
// reports to it; a downloaded file keeps its position locally; an SFTP file plays through the
// stream proxy from a real sshd. Timers of the handler and the controller run on a fake clock.
#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/sources/user_repository.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "c_numeric_locale.h"
#include "media_clips.h"
#include "platform/logging/logger.h"
#include "platform/media_session/fake_media_session.h"
#include "player_fakes.h"
#include "support/fake_media_server.h"
#include "support/sftp_test_server.h"
#include "support/sources_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::player;
using namespace velmo::test;
using media::MediaItem;
using Json = nlohmann::ordered_json;

namespace {

// The tests search log lines and status messages for this exact text, so it has to stay
// distinctive enough not to turn up there by chance.
const QString kToken = QStringLiteral("integration-token-77");

// Collects the formatted log lines written during its own lifetime. A test declares it first, so
// that the lines from activating the server and opening the item are included.
class CapturedLog final : public LogOutput {
public:
    CapturedLog() { logger().addOutput(m_self); }
    // Runs before the members are destroyed, so the logger has let go of this output while the
    // mutex and the list still exist.
    ~CapturedLog() { logger().removeOutput(m_self); }
    void write(const LogRecord &record) override
    {
        // Log records may be written from a thread other than the test's, so both the writer and
        // the reader take the lock.
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    // Plain substring search, case-sensitive. A null QString is part of every line and so returns
    // the whole log, which the token check relies on.
    QStringList matching(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.filter(part);
    }

private:
    // The logger takes a shared pointer, but this object lives on the test's stack. The empty
    // deleter keeps the last reference from deleting it.
    std::shared_ptr<LogOutput> m_self{this, [](LogOutput *) {}};
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// The null audio output keeps playback at normal speed without a device, so waits on a position
// take about as long as the clip does.
MpvEngineOptions engineOptions()
{
    MpvEngineOptions options;
    options.enableHardwareAcceleration = false;
    options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
    return options;
}

// A file that cannot be opened gives an empty array, not an error; initTestCase() catches that
// with its size check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A ranged answer of `bytes` ("bytes=a-" and "bytes=a-b"), after `delay`.
FakeResponse rangeAnswer(const RecordedRequest &request, const QByteArray &bytes, std::chrono::milliseconds delay)
{
    FakeResponse response;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "video/x-matroska"));
    response.headers.append(std::pair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));
    // Set before any return, so the full, partial and 416 answers are all held back equally.
    response.delay = delay;
    const auto range = request.header("Range");
    // Without a usable Range header the whole clip goes out under the default status.
    if (!range || !range->startsWith("bytes=")) {
        response.body = bytes;
        return response;
    }
    const QByteArray byteRange = range->mid(6);
    const qsizetype dash = byteRange.indexOf('-');
    const qint64 start = byteRange.left(dash).toLongLong();
    // An open range has nothing after the dash. In "0-" the dash is at 1 and the size is 2, so 2 <
    // 2 fails and the end is the last byte. For "5-9" the end is 9, or the last byte if the clip
    // is shorter.
    const qint64 end = dash + 1 < byteRange.size()
        ? std::min<qint64>(byteRange.mid(dash + 1).toLongLong(), bytes.size() - 1)
        : bytes.size() - 1;
    // Offsets count from 0, so a start equal to the size is already past the end: byte 100 of a
    // 100-byte clip gets 416.
    if (start >= bytes.size()) {
        response.status = 416;
        return response;
    }
    response.status = 206;
    response.headers.append(std::pair<QByteArray, QByteArray>(
        "Content-Range",
        "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(bytes.size())));
    // Both ends of the range are inclusive, hence the + 1. With 100 bytes, "bytes=90-" gives
    // "bytes 90-99/100" and a body of 10 bytes.
    response.body = bytes.mid(start, end - start + 1);
    return response;
}

// Gives the same source for every item. It claims transcoding support but carries no transcoding
// address, which is what makes the change to the high preset fail in
// failuresThatCloseThePlayerAreTold(). Audio stream index 1 and the id "src" are also used by
// tests, so change them together.
Json playbackInfoFor(const QString &)
{
    return Json{{"MediaSources",
                 Json::array({Json{{"Id", "src"},
                                   {"Container", "mkv"},
                                   {"SupportsDirectPlay", true},
                                   {"SupportsTranscoding", true},
                                   {"MediaStreams",
                                    Json::array({Json{{"Index", 0}, {"Type", "Video"}},
                                                 Json{{"Index", 1}, {"Type", "Audio"}, {"Language", "eng"}}})}}})},
                {"PlaySessionId", "session-1"}};
}

// Throws if the report has no PositionTicks, so a report without a position cannot pass as 0.
qint64 ticksIn(const RecordedRequest &request)
{
    return request.jsonBody().at("PositionTicks").get<qint64>();
}

// Whole milliseconds, in ticks: what the Jellyfin reports carry.
qint64 reportedTicks(std::chrono::microseconds position)
{
    // The division comes first so that the part below a millisecond is dropped: 2,500,700 µs
    // becomes 2500 ms and then 25,000,000 ticks, not 25,007,000.
    return position.count() / 1000 * 10'000;
}

} // namespace

// QtTest runs initTestCase() once, then init() and cleanup() around each test. The clips, the
// media server and the sshd last for the whole run; the clock, stores, container, engine and
// controller are new for each test, so no kept position or timer passes from one test to the next.
class PlaybackIntegrationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_clips.create(), qPrintable(m_clips.error()));
        m_clip = readFile(m_clips.longClip());
        // Stops the run here if the clip could not be read, since readFile() reports that only by
        // an empty result.
        QVERIFY(m_clip.size() > 10'000);
        QVERIFY(m_sftp.writeFile(QStringLiteral("Films/clip one.mkv"), m_clip));
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.error()));

        m_server.route("POST", QStringLiteral("/Items/*"), [](const RecordedRequest &request) {
            // Section 0 is the empty text before the first slash, so "/Items/m1/PlaybackInfo"
            // gives "m1" as section 2.
            const QString id = request.path.section(u'/', 2, 2);
            return FakeResponse::json(playbackInfoFor(id));
        });
        m_server.serveBytes(QStringLiteral("/Videos/m1/stream"), m_clip, "video/x-matroska");
        // The route handler holds its own copy of the bytes instead of reaching into the test
        // object; QByteArray shares the data, so this costs little.
        const QByteArray clip = m_clip;
        // The delay keeps the opening of "slow" in progress long enough for a second play request
        // to arrive in the middle of it.
        m_server.route("GET", QStringLiteral("/Videos/slow/stream"),
                       [clip](const RecordedRequest &request) { return rangeAnswer(request, clip, 1500ms); });
        for (const char *path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
            m_server.route("POST", QString::fromLatin1(path), FakeResponse::empty());
        FakeResponse missing;
        missing.status = 404;
        m_server.route("GET", QStringLiteral("/Videos/gone/stream"), missing);
    }

    void init()
    {
        // The server is shared by all tests, and many of them count requests exactly, so each one
        // must start from an empty log.
        m_server.clearLog();
        m_clock = std::make_shared<FakeClock>();
        m_store = std::make_shared<storage::InMemoryPreferenceStore>();
        m_credentials = std::make_shared<storage::InMemoryCredentialStore>();
        m_engine.reset();
        // Restores the null audio output after a test that changed it. A test that wants other
        // options has to set them after this and before start().
        m_engineOptions = engineOptions();
        m_session = std::make_shared<media_session::FakeMediaSession>();
        AudioHandlerPlatform platform;
        // The options are read when the engine is made, not when this lambda is. Keeping the
        // pointer lets the tests compare reports with the position of the very engine the handler
        // uses.
        platform.makeEngine = [this](bool) -> std::shared_ptr<IMediaEngine> {
            m_engine = std::make_shared<MpvEngine>(m_engineOptions);
            return m_engine;
        };
        platform.makeMediaSession = [this] { return m_session; };
        platform.makeWakeLock = [] { return std::make_shared<power::FakeWakeLock>(); };
        auto overrides = sourcesTestOverrides(m_store, m_credentials);
        overrides.push_back(audioHandlerPlatformProvider.overrideWithValue(platform));
        // No preferred audio language, so track choice does not depend on a setting.
        overrides.push_back(sources::audioLanguagePreferenceProvider.overrideWithValue(std::nullopt));
        // The container must get the same clock that the tests advance; otherwise the ten-second
        // progress timer would not follow it.
        m_container = std::make_unique<state::Container>(std::move(overrides), m_clock);
    }

    void cleanup()
    {
        // The subscription and the test's references to the controller and handler go before the
        // container that supplied them. The engine reference goes last, so the engine outlives the
        // container's teardown.
        m_keep.reset();
        m_controller.reset();
        m_handler.reset();
        m_container.reset();
        m_engine.reset();
    }

    void startsResumesPausesAndReports()
    {
        CapturedLog log;
        activate(jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken));
        auto item = itemOf(QStringLiteral("m1"));
        play(item, 2s);

        // The clip is about 30 s long; the tests that play to the end choose their start positions
        // from that.
        QCOMPARE(m_engine->duration() > 29s, true);
        // Within a frame of where asked: the first frame's time stamp may round just below it.
        QVERIFY2(m_engine->position() >= 2s - 40ms, qPrintable(QString::number(m_engine->position().count())));
        // The engine started where asked: no seek after opening.
        QVERIFY(log.matching(QStringLiteral("Seek to")).isEmpty());
        const auto streams = m_server.requests("GET", QStringLiteral("/Videos/m1/stream"));
        QVERIFY(!streams.isEmpty());
        QCOMPARE(streams.first().queryValue(QStringLiteral("static")), std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(streams.first().queryValue(QStringLiteral("MediaSourceId")),
                 std::optional<QString>(QStringLiteral("src")));
        QCOMPARE(streams.first().queryValue(QStringLiteral("api_key")), std::optional<QString>(kToken));
        QTRY_COMPARE(m_server.requests("POST", QStringLiteral("/Sessions/Playing")).size(), 1);
        QCOMPARE(QString::fromStdString(m_server.requests("POST", QStringLiteral("/Sessions/Playing"))
                                            .first()
                                            .jsonBody()
                                            .at("ItemId")
                                            .get<std::string>()),
                 QStringLiteral("m1"));

        // A progress report every 10 s of the clock, with the engine's position.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->isPlaying() && m_engine->position() > 2500ms, 15000);
        QTRY_COMPARE(progressReports().size(), 1); // the one sent when playing began
        // One second short of the report interval. Processing events gives a report sent too early
        // the chance to arrive and break the count.
        m_clock->advance(9s);
        QCoreApplication::processEvents();
        QCOMPARE(progressReports().size(), 1);
        // Nothing may process events between this read and the tick, because the report is
        // compared with this value to the exact millisecond.
        const auto atTick = m_engine->position();
        m_clock->advance(1s);
        QTRY_COMPARE(progressReports().size(), 2);
        QCOMPARE(ticksIn(progressReports().last()), reportedTicks(atTick));
        QCOMPARE(progressReports().last().jsonBody().at("IsPaused").get<bool>(), false);

        // Pause and play.
        awaitTask(m_controller->togglePlay());
        QTRY_VERIFY(!m_engine->isPlaying());
        QTRY_VERIFY(!state().isPlaying);
        // The clock has not moved since the second report, so this third one comes from the pause
        // itself.
        QTRY_COMPARE(progressReports().size(), 3);
        QCOMPARE(progressReports().last().jsonBody().at("IsPaused").get<bool>(), true);
        awaitTask(m_controller->togglePlay());
        QTRY_VERIFY(m_engine->isPlaying());

        // The stop report carries where playback was.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() > 3500ms, 15000);
        const auto atStop = m_engine->position();
        awaitTask(m_controller->stop());
        // Read without waiting: the task of stop() has to finish only after its report has reached
        // the server.
        const auto stopped = m_server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped"));
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(ticksIn(stopped.first()), reportedTicks(atStop));
        QVERIFY(!state().currentItem);
        // Goes through every line captured since the test began, including those about the stream
        // address, whose api_key is the token.
        for (const auto &line : log.matching(QString()))
            QVERIFY2(!line.contains(kToken), qPrintable(line));
    }

    void aDownloadedFileSavesItsPositionLocallyAndReportsNothing()
    {
        const auto source = jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken);
        activate(source);
        PlayRequestOptions offline;
        // A local path in place of the negotiated address, so neither PlaybackInfo nor any session
        // report is expected at the server.
        offline.overrideStreamUrl = m_clips.longClip();
        offline.offlineServerId = source.id;
        // 300,000,000 ticks of 100 ns are 30 s, the length of the clip.
        offline.offlineTotalTicks = 300'000'000;
        // Called directly because the play() helper has no way to pass the offline options.
        start();
        awaitTask(m_controller->play(itemOf(QStringLiteral("m1")), 1s, offline));
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->isPlaying() && m_engine->position() > 1500ms, 15000);
        const auto atStop = m_engine->position();
        awaitTask(m_controller->stop());

        for (const char *path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
            QVERIFY(m_server.requests("POST", QString::fromLatin1(path)).isEmpty());
        QVERIFY(m_server.requests("POST", QStringLiteral("/Items/m1/PlaybackInfo")).isEmpty());
        // A new repository over the same store, so the position is read from what was saved and
        // not from the player's own state.
        const auto kept =
            catalog::LocalPlaybackProgressRepository(m_store).getProgress(source.id, QStringLiteral("m1"));
        QVERIFY(kept);
        // Local progress keeps the full microsecond, unlike the server reports: 1,600,123 µs is
        // stored as 16,001,230 ticks.
        QCOMPARE(kept->positionTicks, atStop.count() * 10);
        QCOMPARE(kept->totalTicks, qint64(300'000'000));
    }

    void aSecondPlayDuringATransitionIsRefused()
    {
        activate(jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken));
        start();
        // The stream answers slowly: the first request is still opening when the second comes.
        PlayRequestOptions direct;
        direct.quality = settings::QualityProfile::direct;
        // Deliberately not awaited. The task is kept so that the test can let it finish after the
        // second request was refused.
        auto first = m_controller->play(itemOf(QStringLiteral("slow")), std::nullopt, direct);
        // Once the server has seen the stream request, the first play is past negotiation and
        // waits for data, so the next call surely falls inside the transition.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests("GET", QStringLiteral("/Videos/slow/stream")).isEmpty(), 10000);
        awaitTask(m_controller->play(itemOf(QStringLiteral("m1")), std::nullopt, direct));
        QVERIFY(state().shouldExit);
        QCOMPARE(state().statusMessage,
                 std::optional<QString>(QStringLiteral(
                     "Error al preparar la reproducción: A playback transition is already in progress.")));
        // The refusal must not cancel the first request: it still completes and "slow" becomes the
        // current item.
        awaitTask(std::move(first));
        QTRY_VERIFY_WITH_TIMEOUT(m_handler->isActive(), 15000);
        QCOMPARE(m_handler->currentItem()->id, QStringLiteral("slow"));
        QVERIFY(m_server.requests("GET", QStringLiteral("/Videos/m1/stream")).isEmpty());
        awaitTask(m_controller->stop());
    }

    void anSftpFilePlaysThroughTheStreamProxy()
    {
        auto share = fileShareServer(sources::ServerType::sftp, QStringLiteral("127.0.0.1"), m_sftp.port(),
                                     m_sftp.user(), m_sftp.password());
        activate(share);
        // For a file share the item id is the absolute path on the server, and progress is kept
        // under that same path.
        const QString path = m_sftp.root() + QStringLiteral("/Films/clip one.mkv");
        play(itemOf(path, QStringLiteral("Movie"), QStringLiteral("clip one")), 4s, settings::QualityProfile::medium);

        // The medium preset was asked for, but a file share ends up at direct quality.
        QVERIFY(state().currentQuality == settings::QualityProfile::direct);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->isPlaying() && m_engine->position() > 4500ms, 20000);
        QVERIFY(m_engine->position() < 10s);
        const auto atStop = m_engine->position();
        awaitTask(m_controller->stop());
        const auto kept = catalog::LocalPlaybackProgressRepository(m_store).getProgress(share.id, path);
        QVERIFY(kept);
        // Allows a loss of up to 10,000 ticks, one millisecond, but no gain. At 4,600,700 µs the
        // upper limit is 46,007,000 ticks, and a value cut to whole milliseconds, 46,000,000,
        // still fits.
        QVERIFY(kept->positionTicks >= atStop.count() * 10 - 10'000);
        QVERIFY(kept->positionTicks <= atStop.count() * 10);
    }

    // A movie watched to its end: the stop report carries the final position, the handler is
    // idle, the media controls say stopped, and the player is asked to close.
    void aMovieWatchedToTheEndIsReportedStopped()
    {
        CapturedLog log;
        activate(jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken));
        // play() would do this too, but the spy needs the handler before playback begins, or it
        // could miss the end.
        start();
        QSignalSpy finished(m_handler.get(), &VelmoAudioHandler::playbackFinished);
        play(itemOf(QStringLiteral("m1")), 27s);
        waitForTheEnd(finished);
        const auto stopped = m_server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped"));
        QCOMPARE(stopped.size(), 1);
        // 290,000,000 ticks are 29 s, so the report has to carry the end and not the 27 s start or
        // 0.
        QVERIFY2(ticksIn(stopped.first()) >= 290'000'000, qPrintable(QString::number(ticksIn(stopped.first()))));
        QVERIFY(log.matching(QStringLiteral("Stream Error")).isEmpty());
    }

    // Failures that close the player say why: a stream the server does not have; a preset the
    // server gives no address for, while something plays (whose stop is reported where it was).
    void failuresThatCloseThePlayerAreTold()
    {
        activate(jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken));
        start();
        PlayRequestOptions direct;
        direct.quality = settings::QualityProfile::direct;
        // Calls the controller directly, since the play() helper asserts that the player stays
        // open.
        awaitTask(m_controller->play(itemOf(QStringLiteral("gone")), std::nullopt, direct));
        QVERIFY(state().shouldExit);
        QVERIFY2(state().statusMessage.value_or(QString()).startsWith(QStringLiteral("No se pudo cargar el video: ")),
                 qPrintable(state().statusMessage.value_or(QString())));
        QVERIFY(!state().statusMessage->contains(kToken));
        // Nothing ever played, so there is no stop to report.
        QVERIFY(m_server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped")).isEmpty());

        // Goes through the same controller after the failure, which also shows that the exit
        // request of the failed item is cleared by the next play.
        play(itemOf(QStringLiteral("m1")), 3s);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->isPlaying() && m_engine->position() > 3500ms, 15000);
        // Makes sure the controls have said "playing", so that the idle state checked below is a
        // real change.
        QTRY_VERIFY(!m_session->states.isEmpty() && m_session->states.last().playing);
        awaitTask(m_controller->changeQuality(itemOf(QStringLiteral("m1")), settings::QualityProfile::high));
        QVERIFY(state().shouldExit);
        QCOMPARE(state().statusMessage,
                 std::optional<QString>(
                     QStringLiteral("Error al preparar la reproducción: Exception: Could not determine stream URL")));
        QTRY_COMPARE(m_session->states.last().processingState, media_session::ProcessingState::idle);
        QVERIFY(!m_session->states.last().playing);
        const auto stopped = m_server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped"));
        QCOMPARE(stopped.size(), 1);
        // 35,000,000 ticks are the 3.5 s that playback had passed before the quality change.
        QVERIFY(ticksIn(stopped.first()) >= 35'000'000);
    }

    // An audio device that cannot start, as libmpv meets one: the item plays on without sound
    // (the user told once), the engine's own track choices are not fought over, the stream is
    // not asked for again and again, and its end is the end of the item.
    void withoutAnAudioDeviceTheItemPlaysToItsEnd()
    {
        CapturedLog log;
        // Must come before start(), because the engine takes its options when it is made.
        m_engineOptions.extraOptions = {{QStringLiteral("ao"), QStringLiteral("alsa")},
                                        {QStringLiteral("audio-device"), QStringLiteral("alsa/velmo-no-such-device")}};
        activate(jellyfinServer(QStringLiteral("u1"), m_server.baseUrl(), kToken));
        start();
        QSignalSpy finished(m_handler.get(), &VelmoAudioHandler::playbackFinished);
        QStringList messages;
        // The listener also runs for state changes that leave the message alone. Repeats in a row
        // are dropped, so the count below is the number of times the user was told, not the number
        // of state updates.
        auto watching = m_container->listen(playerControllerProvider, [&messages](const PlayerState &s) {
            if (s.statusMessage && (messages.isEmpty() || messages.last() != *s.statusMessage))
                messages.append(*s.statusMessage);
        });
        play(itemOf(QStringLiteral("m1")), 24s);
        // An explicit choice of the audio stream from playbackInfoFor(), made while the audio
        // output cannot open.
        awaitTask(m_controller->setAudioStreamIndex(1));
        waitForTheEnd(finished);
        QCOMPARE(messages.count(QStringLiteral("Sin sonido: no se pudo abrir la salida de audio.")), 1);
        QVERIFY2(log.matching(QStringLiteral("Auto-applying audio track")).size() <= 1,
                 qPrintable(log.matching(QStringLiteral("Auto-applying audio track")).join(u'\n')));
        QVERIFY(log.matching(QStringLiteral("Retrying")).isEmpty());
        // One playback may need several ranged requests, so the limit is not 1; it is low enough
        // to expose a retry loop.
        QVERIFY(m_server.requests("GET", QStringLiteral("/Videos/m1/stream")).size() <= 4);
        QCOMPARE(m_server.requests("POST", QStringLiteral("/Sessions/Playing/Stopped")).size(), 1);
    }

    // A file-share item watched to its end keeps its position near the end; played again from
    // there, it ends at once as watched, and that position is never overwritten with 0.
    void aFileShareItemPlayedAgainFromItsEndEndsAsWatched()
    {
        CapturedLog log;
        auto share = fileShareServer(sources::ServerType::sftp, QStringLiteral("127.0.0.1"), m_sftp.port(),
                                     m_sftp.user(), m_sftp.password());
        activate(share);
        const QString path = m_sftp.root() + QStringLiteral("/Films/clip one.mkv");
        const auto item = itemOf(path, QStringLiteral("Movie"), QStringLiteral("clip one"));
        const catalog::LocalPlaybackProgressRepository progress(m_store);
        start();
        QSignalSpy finished(m_handler.get(), &VelmoAudioHandler::playbackFinished);
        play(item, 26s);
        waitForTheEnd(finished);
        const auto watched = progress.getProgress(share.id, path);
        QVERIFY(watched);
        QVERIFY2(watched->positionTicks >= 290'000'000, qPrintable(QString::number(watched->positionTicks)));

        // Kept positions seen while the item opens again from where it ended.
        QList<qint64> kept;
        // Samples the stored progress at each position the engine emits, so a brief overwrite
        // during opening is seen even if a later save repairs it.
        auto recording = QObject::connect(m_engine.get(), &IMediaEngine::positionStream, m_engine.get(), [&] {
            if (const auto now = progress.getProgress(share.id, path))
                kept.append(now->positionTicks);
        });
        // Ticks to microseconds: 295,000,000 ticks give 29,500,000 µs, or 29.5 s.
        play(item, std::chrono::microseconds(watched->positionTicks / 10));
        // The spy still holds the first end, so the second one brings its size to 2.
        waitForTheEnd(finished, 2);
        // The lambda refers to locals of this test, while the engine lives on until cleanup().
        QObject::disconnect(recording);
        for (const qint64 ticks : kept)
            QVERIFY2(ticks >= 290'000'000, qPrintable(QString::number(ticks)));
        QVERIFY(progress.getProgress(share.id, path)->positionTicks >= 290'000'000);
        QVERIFY(log.matching(QStringLiteral("ended unexpectedly")).isEmpty());
        QVERIFY(log.matching(QStringLiteral("No se pudo cargar")).isEmpty());
    }

    // The engine tells no position of 0 when it unloads a file, stopped or broken.
    void theEnginePublishesNoZeroPositionOnUnload()
    {
        // Uses an engine of its own, with no handler or controller between it and the spies.
        MpvEngine engine(engineOptions());
        QVERIFY(QCoro::waitFor(engine.open(m_clips.longClip(), 3s)));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying() && engine.position() > 3200ms, 15000);
        QSignalSpy positions(&engine, &IMediaEngine::positionStream);
        QVERIFY(QCoro::waitFor(engine.stop()));
        QTRY_VERIFY(!engine.isPlaying());
        // Gives position events that arrive late, after the unload, time to reach the spy.
        QTest::qWait(300);
        for (const auto &emitted : positions)
            QVERIFY(emitted.at(0).value<std::chrono::microseconds>() > 3s);

        // Its data stops near 15 s, like a dropped connection.
        QSignalSpy errors(&engine, &IMediaEngine::errorStream);
        QVERIFY(QCoro::waitFor(engine.open(m_clips.truncatedClip(), 12s)));
        // Drops the positions of the first file and of the opening, so that the checks below see
        // only the playback that breaks off.
        positions.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QTest::qWait(300);
        // Without this the loop below would pass even if no position had been emitted.
        QVERIFY(!positions.isEmpty());
        for (const auto &emitted : positions)
            QVERIFY(emitted.at(0).value<std::chrono::microseconds>() >= 12s);
        QCoro::waitFor(engine.dispose());
    }

private:
    // Registers the server first and then makes it the active one by its id. The tests do this
    // before start(), which waits for the handler to have a repository.
    void activate(const sources::MediaServer &server)
    {
        auto registry = m_container->read(sources::configuredServersProvider.notifier());
        auto active = m_container->read(sources::activeServerIdProvider.notifier());
        QVERIFY(awaitTask(registry->addServer(server)));
        QVERIFY(awaitTask(active->setActiveId(server.id)));
    }

    // Builds the handler and controller once per test and does nothing on later calls. Tests call
    // it early when they need the handler for a spy; play() calls it in any case.
    void start()
    {
        if (m_controller)
            return;
        m_handler = awaitTask(m_container->future(audioHandlerProvider));
        m_controller = m_container->read(playerControllerProvider.notifier());
        // The listener does nothing; it keeps a subscription to the controller for the whole test,
        // until cleanup() drops it.
        m_keep = m_container->listen(playerControllerProvider, [](const PlayerState &) {});
        // The repository arrives after the handler itself, so playing must wait for it.
        QTRY_VERIFY(m_handler->repository() != nullptr);
    }

    // For plays that are expected to succeed: it fails the test if the player asks to close or the
    // handler is not active afterwards.
    void play(const MediaItem &item, std::chrono::microseconds at,
              settings::QualityProfile quality = settings::QualityProfile::direct)
    {
        start();
        PlayRequestOptions options;
        options.quality = quality;
        awaitTask(m_controller->play(item, at, options));
        QVERIFY2(!state().shouldExit, qPrintable(state().statusMessage.value_or(QString())));
        QVERIFY(m_handler->isActive());
    }

    // A copy of the current state, so call it again after each step instead of holding on to an
    // old result.
    PlayerState state() { return m_container->read(playerControllerProvider); }
    QList<RecordedRequest> progressReports()
    {
        return m_server.requests("POST", QStringLiteral("/Sessions/Playing/Progress"));
    }

    // The end of playback as the handler and the media controls tell it.
    void waitForTheEnd(QSignalSpy &finished, int ends = 1)
    {
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == ends, 20000);
        QTRY_VERIFY(state().shouldExit);
        // A normal end closes the player without a message; a message here would mean it closed
        // because of a failure.
        QVERIFY(!state().statusMessage);
        QVERIFY(!m_handler->isActive());
        QCOMPARE(m_session->states.last().processingState, media_session::ProcessingState::idle);
        QVERIFY(!m_session->nowPlaying.last());
    }

    MpvEngineOptions m_engineOptions;
    std::shared_ptr<media_session::FakeMediaSession> m_session;
    MediaClips m_clips;
    QByteArray m_clip;
    SftpTestServer m_sftp;
    FakeMediaServer m_server;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<storage::InMemoryPreferenceStore> m_store;
    std::shared_ptr<storage::InMemoryCredentialStore> m_credentials;
    // Filled by makeEngine and null until then, so tests use it only after play() or the
    // controller has started something.
    std::shared_ptr<MpvEngine> m_engine;
    std::unique_ptr<state::Container> m_container;
    std::shared_ptr<VelmoAudioHandler> m_handler;
    std::shared_ptr<PlayerController> m_controller;
    state::Subscription m_keep;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // libmpv refuses to create a player unless LC_NUMERIC is "C". QCoreApplication may set the
    // locale from the environment, so this has to come after it and before the first engine.
    useCNumericLocale();
    PlaybackIntegrationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_playback_integration.moc"
