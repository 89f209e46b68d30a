// first-frame: the time from PlayerController::play to the first video frame the engine draws,
// for one clip played four ways, alternating, median of 15 each after a warm-up round (the
// figures of one road spread by a few milliseconds from run to run):
//   local    - the file itself (a downloaded file's road: no negotiation);
//   http     - a Jellyfin source on the fake media server (negotiation, then Range requests);
//   sftp     - an SFTP source on a real sshd, through the stream proxy, the same file every run;
//   sftp-new - the same, a file played for the first time every run (a new copy of the clip).
// The frames are drawn in memory by libmpv's software renderer, as soon as libmpv has one.
// The last line compares the worse of the two SFTP figures with the direct HTTP one.

#include "app/core/sources/user_repository.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "platform/logging/logger.h"
#include "platform/media_session/fake_media_session.h"
#include "support/fake_media_server.h"
#include "support/sftp_test_server.h"
#include "support/sources_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::player;
using Json = nlohmann::ordered_json;

namespace {

// Counted runs per road. Being odd, it gives median a true middle value, and the warm-up run comes
// on top of it, so the sftp-new road needs kRuns + 1 copies of the clip.
constexpr int kRuns = 15;

// Fails when ffmpeg cannot be started, takes longer than 180 seconds or exits with an error. The
// 60 seconds of video are far more than one run plays, so a run cannot reach the end of the clip
// before its first frame.
bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=1280x720:rate=25:duration=60"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=60"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"),
                  QStringLiteral("-b:v"),
                  QStringLiteral("6M"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-b:a"),
                  QStringLiteral("128k"),
                  path});
    return ffmpeg.waitForFinished(180'000) && ffmpeg.exitCode() == 0;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells a real picture from a blank or nearly blank one. It looks at every 8th pixel both ways (40
// × 23 = 920 samples of a 320×180 image) and keeps the top four bits of each channel, so 0x12 and
// 0x1F count as one shade. An all-black image gives one colour and fails; nine different ones are
// enough.
bool colourful(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
    return colours.size() > 8;
}

// Draws each frame libmpv offers into memory and notes when the first picture arrives.
class FrameSink : public QObject {
public:
    // The callback draws nothing itself, as it may be called on a thread of the player's. It posts
    // draw() to the sink's own thread, so the timer pointer and firstFrameMs are touched on that
    // thread alone and need no lock.
    explicit FrameSink(std::unique_ptr<IVideoRenderContext> context) : m_context(std::move(context))
    {
        m_context->setUpdateCallback([this] {
            QMetaObject::invokeMethod(
                this, [this] { draw(); }, Qt::QueuedConnection);
        });
    }
    // Drops the context, and with it the source of the callbacks, while the rest of the sink still
    // exists.
    ~FrameSink() override { m_context.reset(); }

    // Starts a new measurement. The timer is borrowed, not copied: it must live until firstFrameMs
    // is set, after which draw() no longer reads it. Null means that nothing is being timed.
    void arm(const QElapsedTimer *since)
    {
        m_since = since;
        firstFrameMs.reset();
    }
    // Milliseconds from the start of the armed timer to the first colourful picture; empty until
    // that picture has come.
    std::optional<double> firstFrameMs;

private:
    // Renders on every update, timed or not, because renderSoftware stands first in the condition.
    // The clock is read last, so a figure includes drawing the small image and checking its
    // colours.
    void draw()
    {
        QImage image(320, 180, QImage::Format_RGBX8888);
        image.fill(Qt::black);
        if (!m_context->renderSoftware(image) || !m_since || firstFrameMs || !colourful(image))
            return;
        firstFrameMs = double(m_since->nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<IVideoRenderContext> m_context;
    const QElapsedTimer *m_since = nullptr;
};

template <class T>
T await(QCoro::Task<T> task)
{
    return test::awaitTask(std::move(task));
}

// Polls without sleeping: processEvents returns as soon as no event is pending, so a condition
// that comes true is noticed with little delay. A condition that is never true makes this a pause
// during which events still run. It is asked once more at the end, so calling it again must do no
// harm.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Sorts its own copy and takes the element at size / 2: for 15 values that is index 7, the eighth
// smallest. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come after the application object, which on Unix sets the locale from the environment.
    // libmpv refuses to start unless LC_NUMERIC is "C".
    std::setlocale(LC_NUMERIC, "C");
    // The variable only has to exist; its value is not read. With it set, the HTTP ranges logged
    // further down are shown too.
    logger().setMinimumLevel(qEnvironmentVariableIsSet("FIRST_FRAME_DEBUG") ? LogLevel::Debug : LogLevel::Warning);

    QTemporaryDir dir;
    const QString clipPath = dir.filePath(QStringLiteral("clip.mkv"));
    if (!makeClip(clipPath)) {
        fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const QByteArray clip = readFile(clipPath);

    test::SftpTestServer sftp;
    // The clip is written before the server starts, and a failed write skips the start.
    if (!sftp.writeFile(QStringLiteral("clip.mkv"), clip) || !sftp.start()) {
        fprintf(stderr, "sshd did not start: %s\n", qPrintable(sftp.error()));
        return 1;
    }
    test::FakeMediaServer server;
    // Answers the negotiation of the http road with a single source that may be played directly,
    // so no transcoding is offered.
    server.route("POST", QStringLiteral("/Items/*"), [](const test::RecordedRequest &) {
        return test::FakeResponse::json(Json{
            {"MediaSources", Json::array({Json{{"Id", "src"}, {"Container", "mkv"}, {"SupportsDirectPlay", true}}})}});
    });
    // The "clip" in this path is the id that httpItem gets below; the two must stay the same.
    server.serveBytes(QStringLiteral("/Videos/clip/stream"), clip, "video/x-matroska");
    for (const char *path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
        server.route("POST", QString::fromLatin1(path), test::FakeResponse::empty());
    QObject::connect(&server, &test::FakeMediaServer::requestReceived, [](const test::RecordedRequest &request) {
        logger().debug(QStringLiteral("[Bench] HTTP ") + request.path + QStringLiteral(" ")
                       + QString::fromLatin1(request.header("Range").value_or(QByteArray())));
    });

    auto store = std::make_shared<storage::InMemoryPreferenceStore>();
    auto credentials = std::make_shared<storage::InMemoryCredentialStore>();
    std::shared_ptr<MpvEngine> engine;
    AudioHandlerPlatform platform;
    // Leaves a second reference to the engine in the local variable, since the benchmark needs the
    // engine itself for its video surface and to stop it between runs. The variable stays null
    // until this function has been called.
    platform.makeEngine = [&engine](bool) -> std::shared_ptr<IMediaEngine> {
        MpvEngineOptions options;
        options.enableHardwareAcceleration = false;
        // Plays sound into nothing, so no audio device is needed and none can delay the start.
        options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
        engine = std::make_shared<MpvEngine>(options);
        return engine;
    };
    platform.makeMediaSession = [] { return std::make_shared<media_session::FakeMediaSession>(); };
    platform.makeWakeLock = [] { return std::make_shared<power::FakeWakeLock>(); };
    auto overrides = test::sourcesTestOverrides(store, credentials);
    overrides.push_back(audioHandlerPlatformProvider.overrideWithValue(platform));
    overrides.push_back(sources::audioLanguagePreferenceProvider.overrideWithValue(std::nullopt));
    state::Container container(std::move(overrides));

    const auto jellyfin = test::jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("token"));
    const auto share = test::fileShareServer(sources::ServerType::sftp, QStringLiteral("127.0.0.1"), sftp.port(),
                                             sftp.user(), sftp.password());
    auto registry = container.read(sources::configuredServersProvider.notifier());
    auto active = container.read(sources::activeServerIdProvider.notifier());
    if (!await(registry->addServer(jellyfin)) || !await(registry->addServer(share))) {
        fprintf(stderr, "the sources could not be added\n");
        return 1;
    }
    // Has to be finished before the engine variable is used below, because that is filled only
    // when makeEngine runs.
    const auto handler = await(container.future(audioHandlerProvider));
    const auto controller = container.read(playerControllerProvider.notifier());
    auto keep = container.listen(playerControllerProvider, [](const PlayerState &) {});

    auto video = engine->videoController();
    auto surface = video->registerSurface();
    std::unique_ptr<IVideoRenderContext> context;
    // Asks for a context again on each pass until one is made or 5 seconds are over. Once there is
    // one, it is not asked for again.
    spinUntil(
        [&] {
            if (!context) {
                if (auto made = video->createSoftwareContext())
                    context = std::move(*made);
            }
            return context != nullptr;
        },
        5s);
    if (!context) {
        fprintf(stderr, "no software render context\n");
        return 1;
    }
    FrameSink sink(std::move(context));

    // One way of playing the clip, with its counted figures in milliseconds. A road with a
    // localFile passes that path as the stream address; one with newFileEachRun has its item id
    // rewritten before each run.
    struct Road {
        const char *name;
        std::optional<sources::MediaServer> source;
        media::MediaItem item;
        std::optional<QString> localFile;
        QList<double> figures;
        bool newFileEachRun = false;
    };
    media::MediaItem httpItem;
    httpItem.id = QStringLiteral("clip");
    httpItem.type = QStringLiteral("Movie");
    media::MediaItem shareItem;
    shareItem.id = sftp.root() + QStringLiteral("/clip.mkv");
    shareItem.type = QStringLiteral("Movie");
    // The order matters: the medians at the end are read by index, 0 to 3.
    std::vector<Road> roads{{"local", jellyfin, httpItem, clipPath, {}},
                            {"http", jellyfin, httpItem, std::nullopt, {}},
                            {"sftp", share, shareItem, std::nullopt, {}},
                            {"sftp-new", share, shareItem, std::nullopt, {}, true}};

    // The new files of the sftp-new road, written (and on disk) before any is timed.
    for (int run = 0; run <= kRuns; ++run) {
        // Writes clip-0 to clip-15, sixteen files for one warm-up and fifteen counted runs.
        if (!sftp.writeFile(QStringLiteral("clip-") + QString::number(run) + QStringLiteral(".mkv"), clip)) {
            fprintf(stderr, "the clip could not be copied\n");
            return 1;
        }
    }
    ::sync();

    for (int run = -1; run < kRuns; ++run) { // run -1 warms every road up and is not counted
        for (auto &road : roads) {
            if (!await(active->setActiveId(road.source->id))) {
                fprintf(stderr, "the source could not be chosen\n");
                return 1;
            }
            // Choosing a source does not mean that the handler already uses its repository.
            // Directory browsing tells the two kinds apart: going from http to sftp waits for it
            // to become true, going back to local waits for false. Between two roads of the same
            // source the condition holds at once.
            spinUntil(
                [&] {
                    return handler->repository()
                        && handler->repository()->capabilities().supportsDirectoryBrowsing
                        == road.source->isFileShare();
                },
                5s);
            // Nothing left on screen from the last run.
            await(engine->stop());
            // The warm-up, run -1, takes clip-0 and the last run, 14, takes clip-15, so no copy is
            // played twice.
            if (road.newFileEachRun)
                road.item.id =
                    sftp.root() + QStringLiteral("/clip-") + QString::number(run + 1) + QStringLiteral(".mkv");
            // Lets what the stop left in the event queue run for 100 ms before the clock starts.
            spinUntil([] { return false; }, 100ms);

            PlayRequestOptions options;
            options.quality = settings::QualityProfile::direct;
            if (road.localFile)
                options.overrideStreamUrl = *road.localFile;
            QElapsedTimer since;
            // The clock starts before play is called, so negotiation, connecting and opening the
            // stream are all part of the figure.
            since.start();
            sink.arm(&since);
            await(controller->play(road.item, std::nullopt, options));
            const auto now = container.read(playerControllerProvider);
            // The picture may already have come while play was awaited. Its time was taken in
            // draw(), so waiting here adds nothing to it.
            if (now.shouldExit || !spinUntil([&] { return sink.firstFrameMs.has_value(); }, 20s)) {
                fprintf(stderr, "%s: no frame (%s)\n", road.name, qPrintable(now.statusMessage.value_or(QString())));
                return 1;
            }
            if (run >= 0)
                road.figures.append(*sink.firstFrameMs);
            // The warm-up is printed as run 0 and the counted runs as 1 to 15.
            printf("run %d %s: %.1f ms\n", run + 1, road.name, *sink.firstFrameMs);
            fflush(stdout);
            await(controller->stop());
        }
    }

    const double local = median(roads[0].figures);
    const double http = median(roads[1].figures);
    const double same = median(roads[2].figures);
    const double fresh = median(roads[3].figures);
    // The slower SFTP median is the one judged, so a fast repeat of the same file cannot hide a
    // slow first play.
    const double proxied = std::max(same, fresh);
    printf("first frame (median of %d): local %.1f ms, http %.1f ms, sftp through the proxy %.1f ms (the same file "
           "every run), %.1f ms (a new file every run)\n",
           kRuns, local, http, same, fresh);
    // With 120 ms through the proxy and 100 ms over HTTP the ratio is 1.20, just on the target.
    // The target is only printed: the exit code is 0 whether it is met or not.
    printf("first-frame: ours %.1f ms, reference %.1f ms, ratio %.2f, target 1.2\n", proxied, http, proxied / http);
    // The last run's timer has gone out of scope, so the sink's pointer to it is cleared before
    // the teardown.
    sink.arm(nullptr);
    surface.reset();
    return 0;
}
