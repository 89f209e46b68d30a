// playback-smooth: a 1080p clip (made in the run) played for 20 s in the app's player screen,
// signed in to a fake media server, while the pointer moves every 2 s so that the controls show
// and then hide again after their 1 s time-out; against the same clip played as long through the
// same engine in a bare video view with nothing over it. Figures: the longest UI-thread stall
// (1 ms timer probe) and the frames libmpv reports dropped (by the decoder and by the output),
// as a share of the frames shown. Run under Xvfb with OpenGL (bench/run playback-smooth).
#include "library_bench.h"

#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "support/await_task.h"
#include "support/stall_probe.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTest>

#include <any>
#include <cstdio>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::bench;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kPlayFor = 20s;
constexpr auto kPointerEvery = 2s;
constexpr double kTargetDroppedPercent = 1.0;
constexpr double kTargetStallMs = 16.0;
const QString kClipId = QStringLiteral("m0001"); // the one movie of the fake library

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
                  QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=40"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=40"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("libx264"),
                  QStringLiteral("-preset"),
                  QStringLiteral("veryfast"),
                  QStringLiteral("-b:v"),
                  QStringLiteral("8M"),
                  QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-b:a"),
                  QStringLiteral("128k"),
                  path});
    return ffmpeg.waitForFinished(300'000) && ffmpeg.exitCode() == 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The counters libmpv keeps for the file now playing.
struct FrameCounts {
    qint64 shown = 0;
    qint64 dropped = 0;
};

FrameCounts readCounts(player::MpvEngine &engine)
{
    auto number = [&engine](const char *name) {
        const auto text = test::awaitTask(engine.readMpvPropertyForDiagnostics(QString::fromLatin1(name)));
        return text ? text->toLongLong() : 0;
    };
    return {number("estimated-frame-number"), number("frame-drop-count") + number("decoder-frame-drop-count")};
}

struct Figures {
    double stallMs = 0;
    qint64 shown = 0;
    qint64 dropped = 0;
    double droppedPercent() const { return shown > 0 ? 100.0 * double(dropped) / double(shown) : 100.0; }
};

// One second into the clip. Ours is played after the reference: the 20 s position that one left
// is not ours (it is read while ours opens), so both sides are measured from the same point.
bool isPlaying(state::Container &container)
{
    const auto now = container.read(player::playerControllerProvider);
    return now.isPlaying && now.position > 1s && now.position < 5s;
}

// Plays for kPlayFor from the moment the clip is playing; `poke` runs every kPointerEvery.
std::optional<Figures> measure(state::Container &container, player::MpvEngine &engine,
                               const std::function<void(int)> &poke)
{
    if (!waitUntil([&] { return isPlaying(container); }, 60'000)) {
        std::fprintf(stderr, "the clip did not start playing\n");
        return std::nullopt;
    }
    const FrameCounts before = readCounts(engine);
    StallProbe probe;
    probe.restart();
    QElapsedTimer clock;
    clock.start();
    int pokes = 0;
    while (clock.elapsed() < std::chrono::milliseconds(kPlayFor).count()) {
        waitUntil([&] { return clock.elapsed() >= (pokes + 1) * std::chrono::milliseconds(kPointerEvery).count(); },
                  60'000);
        poke(pokes++);
    }
    Figures figures;
    figures.stallMs = probe.longestMs();
    const FrameCounts after = readCounts(engine);
    figures.shown = after.shown - before.shown;
    figures.dropped = after.dropped - before.dropped;
    std::printf("shown %lld dropped %lld (%.2f%%) longest stall %.1f ms\n", static_cast<long long>(figures.shown),
                static_cast<long long>(figures.dropped), figures.droppedPercent(), figures.stallMs);
    std::fflush(stdout);
    return figures;
}

player::MpvEngine *mpvEngine(state::Container &container)
{
    return dynamic_cast<player::MpvEngine *>(&container.read(player::playerControllerProvider.notifier())->engine());
}

// The same engine drawing into a plain window: nothing over the video, nothing moving.
std::optional<Figures> runReference(BenchApp &app, const media::MediaItem &item)
{
    auto *engine = mpvEngine(app.container());
    QQmlComponent component(&app.engine());
    component.setData("import QtQuick\nimport Velmo.Player\nWindow { width: 1280; height: 720; visible: true\n"
                      "  property alias engine: view.engine\n  VideoView { id: view; anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/bench/PlaybackReference.qml")));
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("engine"), QVariant::fromValue<QObject *>(engine)}}));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return std::nullopt;
    }
    auto controller = app.container().read(player::playerControllerProvider.notifier());
    player::PlayRequestOptions options;
    options.quality = settings::QualityProfile::direct;
    test::awaitTask(controller->play(item, std::nullopt, options));
    auto figures = measure(app.container(), *engine, [](int) {});
    test::awaitTask(controller->stop());
    return figures;
}

// The player route of the app, its controls brought up by the pointer and left to hide.
std::optional<Figures> runOurs(BenchApp &app)
{
    auto *engine = mpvEngine(app.container());
    auto router = app.container().read(core::routerProvider);
    router->push(core::routes::playerOf(kClipId), std::any());
    QQuickWindow *window = app.window();
    auto figures = measure(app.container(), *engine,
                           [window](int n) { QTest::mouseMove(window, QPoint(400 + (n % 2) * 200, 300)); });
    QTest::keyClick(window, Qt::Key_Escape);
    waitUntil([&] { return router->location() != core::routes::playerOf(kClipId); }, 10'000);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    test::prepareScreenTests(QStringLiteral("en"));

    QTemporaryDir dir;
    const QString clipPath = dir.filePath(QStringLiteral("clip.mkv"));
    if (!makeClip(clipPath)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const QByteArray clip = readAll(clipPath);

    // The engine as the app makes it, with no sound card needed: audio goes nowhere.
    auto platform = state::Container().read(player::audioHandlerPlatformProvider);
    platform.makeEngine = [](bool hardwareDecoding) -> std::shared_ptr<player::IMediaEngine> {
        player::MpvEngineOptions options;
        options.enableHardwareAcceleration = hardwareDecoding;
        options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
        return std::make_shared<player::MpvEngine>(options);
    };
    BenchApp app(1, {player::audioHandlerPlatformProvider.overrideWithValue(platform)});
    auto &server = app.server();
    QMetaObject::invokeMethod(
        &server,
        [&server, clip] {
            server.route("POST", QStringLiteral("/Items/*"), [](const test::RecordedRequest &) {
                return test::FakeResponse::json(
                    Json{{"MediaSources",
                          Json::array({Json{{"Id", "src"}, {"Container", "mkv"}, {"SupportsDirectPlay", true}}})}});
            });
            server.serveBytes(QStringLiteral("/Videos/") + kClipId + QStringLiteral("/stream"), clip,
                              "video/x-matroska");
            for (const char *path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"})
                server.route("POST", QString::fromLatin1(path), test::FakeResponse::empty());
        },
        Qt::BlockingQueuedConnection);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not reach /home\n");
        return 1;
    }
    auto settings = app.container().read(settings::settingsProvider.notifier());
    if (!test::awaitTask(settings->setPlayerControlsTimeout(1))
        || !test::awaitTask(settings->setWifiPlaybackQuality(settings::QualityProfile::direct))) {
        std::fprintf(stderr, "the settings could not be stored\n");
        return 1;
    }
    if (!test::awaitTask(app.container().future(player::audioHandlerProvider)) || !mpvEngine(app.container())) {
        std::fprintf(stderr, "no playback engine\n");
        return 1;
    }

    media::MediaItem item;
    item.id = kClipId;
    item.name = QStringLiteral("Clip");
    item.type = QStringLiteral("Movie");
    const auto reference = runReference(app, item);
    const auto ours = reference ? runOurs(app) : std::nullopt;
    if (!reference || !ours)
        return 1;
    std::printf("longest UI-thread stall: ours %.1f ms, reference %.1f ms, target %.0f ms\n", ours->stallMs,
                reference->stallMs, kTargetStallMs);
    const double ratio = reference->droppedPercent() > 0 ? ours->droppedPercent() / reference->droppedPercent() : 0;
    std::printf("playback-smooth: ours %.2f%% dropped, reference %.2f%% dropped, ratio %.2f, target < %.0f%% dropped "
                "and stall <= %.0f ms\n",
                ours->droppedPercent(), reference->droppedPercent(), ratio, kTargetDroppedPercent, kTargetStallMs);
    return 0;
}
