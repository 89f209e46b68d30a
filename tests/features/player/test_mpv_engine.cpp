// The media engine against real libmpv (no audio device, no display) on clips made by ffmpeg.

#include "app/features/player/data/engines/mpv_engine.h"
#include "c_numeric_locale.h"
#include "media_clips.h"
#include "platform/logging/logger.h"
#include "platform/security/redactor.h"
#include "platform/time/clock.h"
#include "support/fake_media_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <mutex>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::player;

namespace {

// Times every event the UI thread delivers to one watched object (the engine).
class ProbeApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    struct Span {
        qint64 start;
        qint64 end;
    };

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watched || receiver != watched)
            return QCoreApplication::notify(receiver, event);
        const qint64 start = clock.nsecsElapsed();
        const bool result = QCoreApplication::notify(receiver, event);
        spans.push_back({start, clock.nsecsElapsed()});
        return result;
    }

    QObject *watched = nullptr;
    QElapsedTimer clock;
    std::vector<Span> spans;
};

class CapturedLog final : public LogOutput {
public:
    void write(const LogRecord &record) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

MpvEngineOptions engineOptions(std::shared_ptr<Clock> clock = {})
{
    MpvEngineOptions options;
    options.enableHardwareAcceleration = false;
    options.clock = std::move(clock);
    options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
    options.surfaceWait = 2s;
    return options;
}

EngineTrack track(const QString &id)
{
    return EngineTrack{id, std::nullopt, std::nullopt, QStringLiteral("audio"), std::nullopt};
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
    return colours.size();
}

// Draws the engine's frames into memory on this (the test's) thread whenever libmpv asks.
class SoftwareSink : public QObject {
public:
    explicit SoftwareSink(std::unique_ptr<IVideoRenderContext> context) : m_context(std::move(context))
    {
        m_context->setUpdateCallback([this] {
            QMetaObject::invokeMethod(
                this, [this] { draw(); }, Qt::QueuedConnection);
        });
    }
    ~SoftwareSink() override { m_context.reset(); }

    int colourfulFrames = 0;
    QImage firstFrame;
    QImage lastFrame;

private:
    void draw()
    {
        QImage image(160, 120, QImage::Format_RGBX8888);
        image.fill(Qt::black);
        if (!m_context->renderSoftware(image))
            return;
        if (distinctColours(image) > 8) {
            if (++colourfulFrames == 1)
                firstFrame = image;
            lastFrame = image;
        }
    }

    std::unique_ptr<IVideoRenderContext> m_context;
};

// A text registered with the redactor for the scope's lifetime.
class KnownSecret {
public:
    explicit KnownSecret(QString secret) : m_secret(std::move(secret)) { security::registerSecret(m_secret); }
    ~KnownSecret() { security::forgetSecret(m_secret); }
    KnownSecret(const KnownSecret &) = delete;
    KnownSecret &operator=(const KnownSecret &) = delete;

private:
    QString m_secret;
};

// Runs the event loop (without the sleeps of QTest::qWait) until `done` holds or 5 s passed.
bool spinUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// The player starts on its own thread; a context can be made once it runs.
std::unique_ptr<IVideoRenderContext> createContext(IVideoController &video)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        if (auto context = video.createSoftwareContext())
            return std::move(*context);
        QTest::qWait(10);
    }
    return nullptr;
}

} // namespace

class MpvEngineTest : public QObject {
    Q_OBJECT

public:
    explicit MpvEngineTest(ProbeApplication &app) : m_app(app) {}

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_clips.create(), qPrintable(m_clips.error())); }

    void init()
    {
        m_clock.reset();
        m_engine = std::make_unique<MpvEngine>(engineOptions());
    }

    void cleanup()
    {
        if (m_engine)
            QCoro::waitFor(m_engine->dispose());
        m_engine.reset();
    }

    void openWaitsForTheDurationAndPlays()
    {
        QSignalSpy durations(m_engine.get(), &IMediaEngine::durationStream);
        QSignalSpy playing(m_engine.get(), &IMediaEngine::playingStream);
        QSignalSpy positions(m_engine.get(), &IMediaEngine::positionStream);

        const auto opened = QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us));
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().message()));
        QVERIFY(m_engine->duration() > 2900ms && m_engine->duration() < 3200ms);
        QVERIFY(!durations.isEmpty());
        QCOMPARE(durations.last().at(0).value<std::chrono::microseconds>(), m_engine->duration());

        QTRY_VERIFY(m_engine->isPlaying());
        QCOMPARE(playing.last().at(0).toBool(), true);
        QTRY_VERIFY(m_engine->position() > 300ms);
        QVERIFY(positions.size() >= 2);
        QVERIFY(positions.last().at(0).value<std::chrono::microseconds>()
                > positions.first().at(0).value<std::chrono::microseconds>());
    }

    void startsAtTheStartPosition()
    {
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 2s)));
        // The position can be reported a moment after the load; from 0 it would take 2 s of
        // playback to get there.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() >= 2s, 1500);
        QTRY_VERIFY(m_engine->isPlaying());
    }

    // The player takes a seek as soon as open has completed (the media-session handler seeks
    // right after opening).
    void takesASeekRightAfterOpening()
    {
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        const auto sought = QCoro::waitFor(m_engine->seek(2s));
        QVERIFY2(sought, sought ? "" : qPrintable(sought.error().message()));
        QTRY_VERIFY(m_engine->position() >= 2s);
    }

    void pausePlayAndSeek()
    {
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QTRY_VERIFY(m_engine->isPlaying());

        QVERIFY(QCoro::waitFor(m_engine->pause()));
        QTRY_VERIFY(!m_engine->isPlaying());
        QVERIFY(QCoro::waitFor(m_engine->playOrPause()));
        QTRY_VERIFY(m_engine->isPlaying());
        QVERIFY(QCoro::waitFor(m_engine->playOrPause()));
        QTRY_VERIFY(!m_engine->isPlaying());

        QSignalSpy positions(m_engine.get(), &IMediaEngine::positionStream);
        QVERIFY(QCoro::waitFor(m_engine->seek(2s)));
        // A loaded machine once held the player's core for seconds (the seek above was answered
        // 10 s late); the paused position follows it then, not within the usual 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->position() >= 1900ms, 20000);
        QVERIFY(m_engine->position() < 2600ms);
        QVERIFY(!positions.isEmpty());

        QVERIFY(QCoro::waitFor(m_engine->play()));
        QTRY_VERIFY(m_engine->isPlaying());

        QSignalSpy volumes(m_engine.get(), &IMediaEngine::volumeStream);
        QVERIFY(QCoro::waitFor(m_engine->setVolume(40)));
        QTRY_COMPARE(m_engine->volume(), 40.0);
        QCOMPARE(volumes.last().at(0).toDouble(), 40.0);
        QVERIFY(QCoro::waitFor(m_engine->setVolume(250))); // kept within 0..100
        QTRY_COMPARE(m_engine->volume(), 100.0);
    }

    void listsAndChoosesTracks()
    {
        QSignalSpy tracks(m_engine.get(), &IMediaEngine::tracksStream);
        QSignalSpy selections(m_engine.get(), &IMediaEngine::trackSelectionStream);
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QTRY_COMPARE(m_engine->tracks().audio.size(), 2);

        const EngineTracks expected{
            {{QStringLiteral("1"), QStringLiteral("English"), QStringLiteral("eng"), QStringLiteral("audio"), {}},
             // Without a title the language stands in for it.
             {QStringLiteral("2"), QStringLiteral("spa"), QStringLiteral("spa"), QStringLiteral("audio"), {}}},
            {{QStringLiteral("1"), QStringLiteral("spa"), QStringLiteral("spa"), QStringLiteral("subtitle"), {}}}};
        QCOMPARE(m_engine->tracks(), expected);
        QCOMPARE(tracks.last().at(0).value<EngineTracks>(), expected);
        QTRY_VERIFY(m_engine->trackSelection().audio.has_value());
        QCOMPARE(m_engine->trackSelection().audio->id, QStringLiteral("1"));
        QVERIFY(!m_engine->trackSelection().subtitle);

        QVERIFY(QCoro::waitFor(m_engine->setAudioTrack(expected.audio[1])));
        QTRY_COMPARE(m_engine->trackSelection().audio.value_or(EngineTrack{}).id, QStringLiteral("2"));
        QCOMPARE(selections.last().at(0).value<EngineTrackSelection>().audio, expected.audio[1]);

        QVERIFY(QCoro::waitFor(m_engine->setSubtitleTrack(expected.subtitle[0])));
        QTRY_COMPARE(m_engine->trackSelection().subtitle, std::optional<EngineTrack>(expected.subtitle[0]));
    }

    void audioChoiceFallsBackToAutomatic()
    {
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QVERIFY(QCoro::waitFor(m_engine->setAudioTrack(track(QStringLiteral("2")))));
        QTRY_COMPARE(m_engine->trackSelection().audio.value_or(EngineTrack{}).id, QStringLiteral("2"));

        // An id libmpv cannot take: the failure comes back and the engine chooses by itself.
        QVERIFY(!QCoro::waitFor(m_engine->setAudioTrack(track(QStringLiteral("abc")))));
        QTRY_COMPARE(m_engine->trackSelection().audio.value_or(EngineTrack{}).id, QStringLiteral("1"));

        // An id missing from the list goes to libmpv as it is (nothing is chosen then).
        QVERIFY(QCoro::waitFor(m_engine->setAudioTrack(track(QStringLiteral("7")))));
        QTRY_VERIFY(!m_engine->trackSelection().audio.has_value());
    }

    void readsTheSubtitleText()
    {
        // The text is content for the screen, not a log line: a known secret that happens to be
        // one of its words stays as it is.
        const KnownSecret secret(QStringLiteral("subtitle"));
        QSignalSpy texts(m_engine.get(), &IMediaEngine::subtitleTextStream);
        const auto lastText = [&texts]() -> std::optional<QString> {
            return texts.isEmpty() ? QStringLiteral("(nothing yet)")
                                   : texts.last().at(0).value<std::optional<QString>>();
        };
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QVERIFY(QCoro::waitFor(m_engine->pause()));
        const EngineTrack spanish{
            QStringLiteral("1"), QStringLiteral("spa"), QStringLiteral("spa"), QStringLiteral("subtitle"), {}};
        QVERIFY(QCoro::waitFor(m_engine->setSubtitleTrack(spanish)));
        QVERIFY(QCoro::waitFor(m_engine->seek(500ms)));
        QTRY_COMPARE(lastText(), std::optional(QStringLiteral("Hello subtitle one")));
        QVERIFY(QCoro::waitFor(m_engine->seek(2s)));
        QTRY_COMPARE(lastText(), std::optional(QStringLiteral("Second line here")));

        // Off: the choice is gone and the poll goes on reporting no text, about five times a second.
        QVERIFY(QCoro::waitFor(m_engine->setSubtitleTrack(
            EngineTrack{QStringLiteral("no"), QStringLiteral("None"), {}, QStringLiteral("unknown"), {}})));
        QTRY_VERIFY(!m_engine->trackSelection().subtitle.has_value());
        QTRY_COMPARE(lastText(), std::optional<QString>());
        const auto before = texts.size();
        QTRY_VERIFY(texts.size() >= before + 3);
    }

    // A subtitle chosen while the picture plays shows the cue under way, though it began long
    // before.
    void aSubtitleChosenMidCueShowsThatCue()
    {
        auto video = m_engine->videoController();
        const auto surface = video->registerSurface();
        auto context = createContext(*video);
        QVERIFY(context);
        SoftwareSink sink(std::move(context));
        // Streamed, as from a media server: the player caches what it has read.
        test::FakeMediaServer server;
        QFile clip(m_clips.longCueClip());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        server.serveBytes(QStringLiteral("/Videos/cue/stream"), clip.readAll(), "video/x-matroska");
        QSignalSpy texts(m_engine.get(), &IMediaEngine::subtitleTextStream);
        QVERIFY(QCoro::waitFor(m_engine->open(server.baseUrl() + QStringLiteral("/Videos/cue/stream"), 0us)));
        QVERIFY(QCoro::waitFor(m_engine->seek(35s)));
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->isPlaying() && m_engine->position() > 35500ms, 10000);
        const EngineTrack spanish{
            QStringLiteral("1"), QStringLiteral("spa"), QStringLiteral("spa"), QStringLiteral("subtitle"), {}};
        QVERIFY(QCoro::waitFor(m_engine->setSubtitleTrack(spanish)));
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty()
                                     && texts.last().at(0).value<std::optional<QString>>()
                                         == std::optional(QStringLiteral("Una línea larga")),
                                 10000);
    }

    // What the engine told libmpv, read back from the running player.
    void setsItsLibmpvOptions_data()
    {
        QTest::addColumn<bool>("hardwareAcceleration");
        QTest::addColumn<QString>("hwdec");
        QTest::newRow("hardware decoding on") << true << QStringLiteral("auto-safe");
        QTest::newRow("hardware decoding off") << false << QStringLiteral("no");
    }

    void setsItsLibmpvOptions()
    {
        QFETCH(bool, hardwareAcceleration);
        QFETCH(QString, hwdec);
        cleanup();
        auto options = engineOptions();
        options.enableHardwareAcceleration = hardwareAcceleration;
        m_engine = std::make_unique<MpvEngine>(options);

        QCOMPARE(mpvProperty("hwdec"), std::optional(hwdec));
        // The picture goes only to our surfaces; libmpv fetches, runs and reads nothing of its own.
        QCOMPARE(mpvProperty("vo"), std::optional(QStringLiteral("libmpv")));
        QCOMPARE(mpvProperty("ytdl"), std::optional(QStringLiteral("no")));
        QCOMPARE(mpvProperty("load-scripts"), std::optional(QStringLiteral("no")));
        QCOMPARE(mpvProperty("config"), std::optional(QStringLiteral("no")));
    }

    void loadFailuresAreErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << QStringLiteral("random");
        QTest::newRow("missing file") << QStringLiteral("missing");
    }

    void loadFailuresAreErrors()
    {
        QFETCH(QString, kind);
        const QString address = kind == QLatin1String("random") ? m_clips.randomBytes()
                                                                : m_clips.randomBytes() + QStringLiteral(".missing");
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        const auto opened = QCoro::waitFor(m_engine->open(address, 0us));
        QVERIFY(!opened);
        QVERIFY(!opened.error().message().isEmpty());
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).value<EngineError>().message, opened.error().message());
        QVERIFY(!m_engine->isPlaying());

        // The engine stays usable.
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
    }

    void reportsTheEndOfTheItem()
    {
        QSignalSpy completed(m_engine.get(), &IMediaEngine::completedStream);
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 2500ms)));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().at(0).toBool(), 8000);
        QVERIFY(errors.isEmpty());
        QVERIFY(!m_engine->isPlaying());
    }

    void anEarlyEndOfTheStreamIsAnError()
    {
        QSignalSpy completed(m_engine.get(), &IMediaEngine::completedStream);
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        // The file announces 30 s but its data stops near 15 s, like a dropped connection.
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.truncatedClip(), 12s)));
        QVERIFY(m_engine->duration() > 29s);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QVERIFY2(errors.first().at(0).value<EngineError>().message.contains(QStringLiteral("ended unexpectedly")),
                 qPrintable(errors.first().at(0).value<EngineError>().message));
        for (const auto &emission : completed)
            QVERIFY(!emission.at(0).toBool());
    }

    // An address opened within its last seconds ends at once: that is its end, not a failure,
    // and the engine's position is where it was opened, never 0.
    void anOpenWithinTheLastSecondsIsTheEnd_data()
    {
        QTest::addColumn<qint64>("fromEndMs");
        QTest::newRow("two seconds before the end") << qint64(2000);
        QTest::newRow("at the end") << qint64(0);
    }

    void anOpenWithinTheLastSecondsIsTheEnd()
    {
        QFETCH(qint64, fromEndMs);
        QSignalSpy completed(m_engine.get(), &IMediaEngine::completedStream);
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        QSignalSpy positions(m_engine.get(), &IMediaEngine::positionStream);
        const auto start = std::chrono::microseconds(30s) - std::chrono::milliseconds(fromEndMs);
        const auto opened = QCoro::waitFor(m_engine->open(m_clips.longClip(), start));
        QVERIFY2(opened, opened ? "" : qPrintable(opened.error().message()));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().at(0).toBool(), 10000);
        QVERIFY2(errors.isEmpty(),
                 errors.isEmpty() ? "" : qPrintable(errors.first().at(0).value<EngineError>().message));
        for (const auto &emitted : positions)
            QVERIFY(emitted.at(0).value<std::chrono::microseconds>() >= start - 1s);
    }

    // An audio device that cannot start, as libmpv meets one: the file plays on with its picture
    // to its end, which is the end of the item, and the engine tells once per file that there is
    // no sound. With libmpv's fallback switched off the audio track is dropped, and the end of
    // the file carries the audio error: still the end of the item, not a failure.
    void anAudioDeviceThatFails_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::newRow("null output as the fallback") << true;
        QTest::newRow("no fallback") << false;
    }

    void anAudioDeviceThatFails()
    {
        QFETCH(bool, fallback);
        cleanup();
        auto options = engineOptions();
        options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("alsa")},
                                {QStringLiteral("audio-device"), QStringLiteral("alsa/velmo-no-such-device")}};
        if (!fallback)
            options.extraOptions.push_back({QStringLiteral("audio-fallback-to-null"), QStringLiteral("no")});
        m_engine = std::make_unique<MpvEngine>(options);
        auto video = m_engine->videoController();
        const auto surface = video->registerSurface();
        auto context = createContext(*video);
        QVERIFY(context);
        SoftwareSink sink(std::move(context));
        QSignalSpy completed(m_engine.get(), &IMediaEngine::completedStream);
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        QSignalSpy noSound(m_engine.get(), &IMediaEngine::audioOutputUnavailable);
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().at(0).toBool(), 10000);
        QVERIFY2(errors.isEmpty(),
                 errors.isEmpty() ? "" : qPrintable(errors.first().at(0).value<EngineError>().message));
        QVERIFY2(m_engine->position() > 2s, qPrintable(QString::number(m_engine->position().count())));
        QVERIFY(sink.colourfulFrames > 10);
        if (fallback)
            QCOMPARE(noSound.size(), 1);
    }

    void openGivesUpAfterThirtySeconds()
    {
        auto clock = std::make_shared<FakeClock>();
        cleanup();
        m_engine = std::make_unique<MpvEngine>(engineOptions(clock));

        // A server that accepts and never answers: the duration never arrives.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSignalSpy connected(&server, &QTcpServer::newConnection);
        const QString address = QStringLiteral("http://127.0.0.1:%1/stall.mkv").arg(server.serverPort());
        auto opening = m_engine->open(address, 0us);
        QTRY_VERIFY(!connected.isEmpty());

        clock->advance(29s);
        QVERIFY(!opening.isReady());
        clock->advance(1s);
        QVERIFY(opening.isReady());
        const auto opened = QCoro::waitFor(std::move(opening));
        QVERIFY(!opened);
        QVERIFY(opened.error().message().contains(QStringLiteral("Timed out")));
        QCOMPARE(clock->activeTimerCount(), 1); // only the subtitle poll is left
    }

    void secretsStayOutOfLogsAndErrors()
    {
        auto log = std::make_shared<CapturedLog>();
        logger().addOutput(log);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const auto port = closed.serverPort();
        closed.close();

        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        const auto opened = QCoro::waitFor(m_engine->open(
            QStringLiteral("http://127.0.0.1:%1/Videos/1/stream?static=true&api_key=SECRETKEY123").arg(port), 0us));
        logger().removeOutput(log);

        QVERIFY(!opened);
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(!opened.error().message().contains(QStringLiteral("SECRETKEY123")));
        QVERIFY(!errors.first().at(0).value<EngineError>().message.contains(QStringLiteral("SECRETKEY123")));
        const QStringList lines = log->lines();
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Opening URL: ")));
        for (const auto &line : lines)
            QVERIFY2(!line.contains(QStringLiteral("SECRETKEY123")), qPrintable(line));
    }

    void drawsFramesWithTheSoftwareRenderer_data()
    {
        QTest::addColumn<QString>("attach");
        QTest::newRow("before opening") << QStringLiteral("before");
        QTest::newRow("while opening") << QStringLiteral("while");
        QTest::newRow("after playback began") << QStringLiteral("after");
    }

    void drawsFramesWithTheSoftwareRenderer()
    {
        QFETCH(QString, attach);
        auto video = m_engine->videoController();
        QVERIFY(video);
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        std::unique_ptr<IVideoController::SurfaceHandle> surface;
        std::unique_ptr<SoftwareSink> sink;
        const auto attachVideo = [&] {
            auto context = createContext(*video);
            if (context)
                sink = std::make_unique<SoftwareSink>(std::move(context));
        };
        if (attach == QLatin1String("before")) {
            surface = video->registerSurface();
            attachVideo();
            QVERIFY(sink);
            QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        } else if (attach == QLatin1String("while")) {
            // A surface is shown but has not drawn yet: opening waits for its render context.
            surface = video->registerSurface();
            auto opening = m_engine->open(m_clips.twoLanguageClip(), 0us);
            QTest::qWait(300);
            QVERIFY(!opening.isReady());
            attachVideo();
            QVERIFY(sink);
            QVERIFY(QCoro::waitFor(std::move(opening)));
        } else {
            QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
            QTRY_VERIFY(m_engine->position() > 200ms);
            surface = video->registerSurface();
            attachVideo();
            QVERIFY(sink);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sink->colourfulFrames >= 5, 5000);
        // The frames follow playback: the test picture's gradient and clock move.
        QVERIFY(sink->lastFrame != sink->firstFrame);

        // The surface goes first, as a closing view does: the engine switches the picture off
        // before the render context is freed, and playback carries on without it.
        surface.reset();
        QTRY_COMPARE(mpvProperty("vid"), std::optional(QStringLiteral("no")));
        sink.reset();
        const auto closedAt = m_engine->position();
        QTRY_VERIFY(m_engine->position() > closedAt + 200ms);
        QVERIFY(m_engine->isPlaying());
        QVERIFY(errors.isEmpty());
    }

    // A view closed and shown again at once, over and over, while a file that has been read to
    // its end plays on: each new surface gets frames again.
    void thePictureComesBackAfterQuickReopens()
    {
        auto video = m_engine->videoController();
        QSignalSpy errors(m_engine.get(), &IMediaEngine::errorStream);
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.longClip(), 0us)));
        QTRY_VERIFY(m_engine->isPlaying());
        for (int round = 0; round < 20; ++round) {
            // A round takes seconds on a busy machine, and a clip played to its end gives no
            // frames: it is taken back to its start well before that.
            if (m_engine->position() > 20s) {
                QVERIFY(QCoro::waitFor(m_engine->seek(1s)));
                QTRY_VERIFY(m_engine->isPlaying() && m_engine->position() < 20s);
            }
            auto surface = video->registerSurface();
            auto context = createContext(*video);
            QVERIFY(context);
            SoftwareSink sink(std::move(context));
            QTRY_VERIFY2_WITH_TIMEOUT(sink.colourfulFrames >= 3, qPrintable(QStringLiteral("round %1").arg(round)),
                                      5000);
            // The surface goes first, then its render context, as a closing view does.
            surface.reset();
        }
        QVERIFY(m_engine->isPlaying());
        QVERIFY(errors.isEmpty());
    }

    void disposeReleasesThePlayer()
    {
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        auto video = m_engine->videoController();
        QSignalSpy texts(m_engine.get(), &IMediaEngine::subtitleTextStream);
        QTRY_VERIFY(!texts.isEmpty());

        QCoro::waitFor(m_engine->dispose());
        const auto afterDispose = texts.size();
        QVERIFY(!video->createSoftwareContext());
        QVERIFY(!QCoro::waitFor(m_engine->play()));
        QVERIFY(!QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QCoro::waitFor(m_engine->dispose()); // twice is harmless
        QTest::qWait(300);
        QCOMPARE(texts.size(), afterDispose); // the subtitle poll has stopped
        m_engine.reset();
    }

    // The application's own end: the engine goes (disposed first or not) while a file plays and
    // a surface still holds a render context, which is freed only afterwards, as a window that
    // closes later does. Neither step may hang.
    void goesWhilePlayingWithAVideoTarget_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("disposed, then destroyed") << QStringLiteral("dispose");
        QTest::newRow("destroyed while disposing") << QStringLiteral("disposing");
        QTest::newRow("destroyed without dispose") << QStringLiteral("destroy");
    }

    void goesWhilePlayingWithAVideoTarget()
    {
        QFETCH(QString, ending);
        auto video = m_engine->videoController();
        auto surface = video->registerSurface();
        auto context = createContext(*video);
        QVERIFY(context);
        auto sink = std::make_unique<SoftwareSink>(std::move(context));
        QVERIFY(QCoro::waitFor(m_engine->open(m_clips.twoLanguageClip(), 0us)));
        QTRY_VERIFY(sink->colourfulFrames >= 2);
        QTRY_VERIFY(m_engine->isPlaying());

        if (ending == QLatin1String("dispose")) {
            QCoro::waitFor(m_engine->dispose());
            m_engine.reset();
        } else if (ending == QLatin1String("disposing")) {
            auto disposing = m_engine->dispose();
            m_engine.reset();
            QVERIFY(disposing.isReady());
        } else {
            m_engine.reset();
        }
        QVERIFY(!video->createSoftwareContext());

        // The render context kept the core alive; freeing it now releases the player.
        QCoreApplication::processEvents();
        sink.reset();
        surface.reset();
    }

    // The UI thread keeps its pace while a file opens and seeks. A 1 ms timer probes the event
    // loop; any gap above one 60 Hz frame must not be the engine's doing: the time the UI
    // thread spent inside the engine (its calls and the events delivered to it) within that gap
    // stays below 16 ms, so a slow or busy machine cannot fail the check on its own.
    void neverStallsTheUiThread()
    {
        constexpr qint64 frameNs = 16'000'000;
        m_app.clock.start();
        m_app.spans.clear();
        m_app.watched = m_engine.get();
        std::vector<qint64> ticks;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        connect(&probe, &QTimer::timeout, [&] { ticks.push_back(m_app.clock.nsecsElapsed()); });
        probe.start();
        QTest::qWait(20);

        const auto timedCall = [&](auto call) {
            const qint64 start = m_app.clock.nsecsElapsed();
            auto task = call();
            m_app.spans.push_back({start, m_app.clock.nsecsElapsed()});
            return task;
        };
        ticks.clear();
        QVERIFY(QCoro::waitFor(timedCall([&] { return m_engine->open(m_clips.twoLanguageClip(), 0us); })));
        QVERIFY(spinUntil([&] { return m_engine->position() >= 300ms; }));
        QVERIFY(QCoro::waitFor(timedCall([&] { return m_engine->seek(1500ms); })));
        QVERIFY(spinUntil([&] { return m_engine->position() >= 1500ms; }));
        QVERIFY(QCoro::waitFor(timedCall([&] { return m_engine->seek(500ms); })));
        QVERIFY(spinUntil([&] { return m_engine->position() < 1500ms; }));
        probe.stop();
        m_app.watched = nullptr;

        const auto engineShare = [&](qint64 from, qint64 to) {
            qint64 total = 0;
            for (const auto &span : m_app.spans)
                total += std::max<qint64>(0, std::min(to, span.end) - std::max(from, span.start));
            return total;
        };
        qInfo("%zu probe ticks over %.1f ms", ticks.size(), ticks.empty() ? 0.0 : (ticks.back() - ticks.front()) / 1e6);
        QVERIFY(ticks.size() > 100);
        qint64 longestGap = 0;
        qint64 longestSpan = 0;
        for (const auto &span : m_app.spans)
            longestSpan = std::max(longestSpan, span.end - span.start);
        for (size_t i = 1; i < ticks.size(); ++i) {
            const qint64 gap = ticks[i] - ticks[i - 1];
            longestGap = std::max(longestGap, gap);
            if (gap > frameNs) {
                const qint64 share = engineShare(ticks[i - 1], ticks[i]);
                QVERIFY2(share < frameNs,
                         qPrintable(QStringLiteral("the engine held the UI thread for %1 ms").arg(share / 1e6)));
            }
        }
        qInfo("longest probe gap %.1f ms, longest engine span %.2f ms, %zu engine events", longestGap / 1e6,
              longestSpan / 1e6, m_app.spans.size());
        QVERIFY(longestSpan < frameNs);
    }

private:
    std::optional<QString> mpvProperty(const char *name)
    {
        return QCoro::waitFor(m_engine->readMpvPropertyForDiagnostics(QString::fromLatin1(name)));
    }

    ProbeApplication &m_app;
    velmo::test::MediaClips m_clips;
    std::shared_ptr<FakeClock> m_clock;
    std::unique_ptr<MpvEngine> m_engine;
};

int main(int argc, char **argv)
{
    ProbeApplication app(argc, argv);
    velmo::test::useCNumericLocale();
    MpvEngineTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "test_mpv_engine.moc"
