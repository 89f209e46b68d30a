// Open/close cycles of the media engine, run with LeakSanitizer: create the engine, draw a few
// frames in memory, open, seek, choose tracks, dispose; then destroy a playing engine without
// dispose. Exits 0 when the cycles completed; the leak checker judges the rest.

#include "app/features/player/data/engines/mpv_engine.h"
#include "c_numeric_locale.h"
#include "media_clips.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;
using namespace velmo::player;

namespace {

// Runs the event loop on the calling thread until done() holds or the time is up. The condition is
// asked once more at the end, so one met during the last pass still counts as success.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Returns the exit code 1, so main can report and leave in one statement.
int fail(const char *what)
{
    std::fprintf(stderr, "engine cycle failed: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    velmo::test::useCNumericLocale();
    velmo::test::MediaClips clips;
    if (!clips.create())
        return fail(qPrintable(clips.error()));

    MpvEngineOptions options;
    // Software decoding and mpv's null audio output let the cycle run without a graphics or sound
    // device.
    options.enableHardwareAcceleration = false;
    options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
    auto engine = std::make_unique<MpvEngine>(options);
    auto video = engine->videoController();
    auto surface = video->registerSurface();
    std::unique_ptr<IVideoRenderContext> context;
    // Creation is retried between event loop passes, as the first attempts may give no context
    // yet.
    if (!spinUntil(
            [&] {
                if (auto made = video->createSoftwareContext())
                    context = std::move(*made);
                return context != nullptr;
            },
            60'000))
        return fail("no render context");
    int frames = 0;
    QObject sink;
    // mpv may signal an update from another thread and forbids calling its API inside that
    // callback. The queued call moves the drawing to the main thread, where sink lives, so frames
    // needs no lock.
    context->setUpdateCallback([&] {
        QMetaObject::invokeMethod(
            &sink,
            [&] {
                QImage image(64, 48, QImage::Format_RGBX8888);
                // A call still queued after context.reset() finds a null context and draws
                // nothing.
                if (context && context->renderSoftware(image))
                    ++frames;
            },
            Qt::QueuedConnection);
    });

    if (!QCoro::waitFor(engine->open(clips.twoLanguageClip(), 0us)))
        return fail("open");
    if (!spinUntil([&] { return frames >= 3; }, 60'000))
        return fail("no frames");
    QCoro::waitFor(engine->seek(1s));
    // mpv numbers tracks from 1 within each kind: "2" is the second audio track, "spa", and "1"
    // the only subtitle track.
    QCoro::waitFor(engine->setAudioTrack(EngineTrack{QStringLiteral("2"), {}, {}, QStringLiteral("audio"), {}}));
    QCoro::waitFor(engine->setSubtitleTrack(EngineTrack{QStringLiteral("1"), {}, {}, QStringLiteral("subtitle"), {}}));
    // Playing from 1 s to 1.5 s reaches the start of the second subtitle. The result is ignored,
    // so a timeout here does not fail the cycle.
    spinUntil([&] { return engine->position() >= 1500ms; }, 60'000);

    // The order matters: mpv requires its render context to be freed before the player core it
    // draws for.
    surface.reset();
    context.reset();
    QCoro::waitFor(engine->dispose());
    engine.reset();

    // An engine destroyed while it plays, without dispose, lets go of everything as well.
    engine = std::make_unique<MpvEngine>(options);
    if (!QCoro::waitFor(engine->open(clips.twoLanguageClip(), 0us)))
        return fail("second open");
    engine.reset();
    // Lets events posted during the destruction run before the process ends.
    QCoreApplication::processEvents();
    std::printf("engine cycle done: %d frames\n", frames);
    return 0;
}
