// The GL video surface inside a QML window under Xvfb: the picture and the subtitle are drawn.

#include "app/features/player/data/engines/mpv_engine.h"
#include "app/features/player/presentation/video/video_surface.h"
#include "c_numeric_locale.h"
#include "media_clips.h"

#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <atomic>

Q_IMPORT_QML_PLUGIN(VelmoPlayerPlugin)

using namespace std::chrono_literals;
using namespace velmo::player;

namespace {

const QByteArray kPage =
    QByteArrayLiteral("import QtQuick\n"
                      "import Velmo.Player\n"
                      "Window {\n"
                      "    id: page\n"
                      "    width: 640; height: 360; visible: true; color: \"#202020\"\n"
                      "    property MediaEngine engine\n"
                      "    property bool showVideo: true\n"
                      "    Loader {\n"
                      "        anchors.fill: parent\n"
                      "        active: showVideo\n"
                      "        sourceComponent: VideoView { objectName: \"videoView\"; engine: page.engine }\n"
                      "    }\n"
                      "}\n");

// Share of clearly coloured pixels (test-picture bars) inside `area`.
double colourfulShare(const QImage &image, const QRect &area)
{
    int coloured = 0;
    int total = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80)
                ++coloured;
        }
    }
    return total ? double(coloured) / total : 0;
}

int whitePixels(const QImage &image, const QRect &area)
{
    int white = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() > 230)
                ++white;
    return white;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (auto *child : children) {
        if (auto *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

template <class T>
T *findItemOfType(QQuickItem *root)
{
    if (auto *match = qobject_cast<T *>(root))
        return match;
    const auto children = root ? root->childItems() : QList<QQuickItem *>{};
    for (auto *child : children) {
        if (auto *found = findItemOfType<T>(child))
            return found;
    }
    return nullptr;
}

MpvEngineOptions engineOptions(bool hardwareAcceleration)
{
    MpvEngineOptions options;
    options.enableHardwareAcceleration = hardwareAcceleration;
    options.extraOptions = {{QStringLiteral("ao"), QStringLiteral("null")}};
    return options;
}

// The test page, a real window showing a video view over one engine.
class VideoPage {
public:
    // Shows the page and waits until its window is exposed; false, with the reason in error(),
    // when that fails.
    bool open(IMediaEngine *engine)
    {
        m_qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_qml);
        component.setData(kPage, QUrl(QStringLiteral("qrc:/test/VideoPage.qml")));
        if (!component.isReady())
            return failWith(component.errorString());
        m_root.reset(component.createWithInitialProperties(
            {{QStringLiteral("engine"), QVariant::fromValue(static_cast<QObject *>(engine))}}));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        if (!m_window)
            return failWith(QStringLiteral("no window: ") + component.errorString());
        if (!QTest::qWaitForWindowExposed(m_window))
            return failWith(QStringLiteral("the window was never shown"));
        return true;
    }
    void close()
    {
        m_root.reset();
        m_window = nullptr;
    }

    QString error() const { return m_error; }
    QObject *root() const { return m_root.get(); }
    QQuickWindow *window() const { return m_window; }

private:
    bool failWith(const QString &reason)
    {
        m_error = reason;
        return false;
    }

    QQmlApplicationEngine m_qml;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QString m_error;
};

} // namespace

class VideoSurfaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_clips.create(), qPrintable(m_clips.error())); }

    void drawsThePictureAndTheSubtitle()
    {
        MpvEngine engine(engineOptions(true)); // "auto-safe": falls back to software here
        QSignalSpy errors(&engine, &IMediaEngine::errorStream);

        VideoPage page;
        QVERIFY2(page.open(&engine), qPrintable(page.error()));
        auto *window = page.window();
        QObject *root = page.root();
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        auto *view = findItem(window->contentItem(), QStringLiteral("videoView"));
        QVERIFY(view);

        // Opened right after the view appeared, before it has drawn: the picture is not lost.
        QVERIFY(QCoro::waitFor(engine.open(m_clips.twoLanguageClip(), 0us)));
        QVERIFY(QCoro::waitFor(engine.pause()));
        const EngineTrack spanish{
            QStringLiteral("1"), QStringLiteral("spa"), QStringLiteral("spa"), QStringLiteral("subtitle"), {}};
        QVERIFY(QCoro::waitFor(engine.setSubtitleTrack(spanish)));
        QVERIFY(QCoro::waitFor(engine.seek(700ms)));

        auto *surface = findItemOfType<VideoSurface>(view);
        QVERIFY(surface);
        QTRY_COMPARE(surface->subtitleText(), QStringLiteral("Hello subtitle one"));

        // A 4:3 picture fitted into 16:9: black bars left and right, the picture in the middle;
        // the subtitle in white near the bottom, where the test picture has no white.
        const QRect picture(120, 20, 400, 220);
        const QRect subtitleArea(150, 260, 340, 80);
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = window->grabWindow(),
                                  colourfulShare(frame, picture) > 0.3 && whitePixels(frame, subtitleArea) > 200),
                                 10000);
        QCOMPARE(QColor(frame.pixel(20, 180)), QColor(Qt::black));
        QCOMPARE(QColor(frame.pixel(620, 180)), QColor(Qt::black));

        const QString dir = qEnvironmentVariable("VELMO_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(frame.save(dir + QStringLiteral("/video_surface.png")));
        }

        // Closing the view while the item plays neither fails nor stops the item.
        QVERIFY(QCoro::waitFor(engine.play()));
        QTRY_VERIFY(engine.isPlaying());
        root->setProperty("showVideo", false);
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("videoView")));
        const auto position = engine.position();
        QTRY_VERIFY(engine.position() > position + 300ms);
        QVERIFY(errors.isEmpty());

        // And a view that comes back shows the picture again.
        QVERIFY(QCoro::waitFor(engine.pause()));
        root->setProperty("showVideo", true);
        QTRY_VERIFY_WITH_TIMEOUT((frame = window->grabWindow(), colourfulShare(frame, picture) > 0.3), 10000);
        QCOMPARE(QColor(frame.pixel(20, 180)), QColor(Qt::black));
        QVERIFY(errors.isEmpty());

        page.close();
        QCoro::waitFor(engine.dispose());
    }

    // The application's end: the engine goes while its view plays and stays on screen, then the
    // window closes, which frees the last render context on the render thread.
    void theEngineGoesWhileItsViewPlays()
    {
        auto engine = std::make_unique<MpvEngine>(engineOptions(false));
        VideoPage page;
        QVERIFY2(page.open(engine.get()), qPrintable(page.error()));
        auto *window = page.window();

        QVERIFY(QCoro::waitFor(engine->open(m_clips.twoLanguageClip(), 0us)));
        const QRect picture(120, 20, 400, 220);
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = window->grabWindow(), colourfulShare(frame, picture) > 0.3), 10000);
        QTRY_VERIFY(engine->isPlaying());

        engine.reset();
        // The render thread keeps drawing (its context stays until the window closes).
        QSignalSpy swaps(window, &QQuickWindow::frameSwapped);
        QTRY_VERIFY((window->update(), swaps.size() >= 3));
        page.close();
    }

    // While it plays, new frames keep reaching the screen, without a sync with the GUI thread; a
    // resize draws at the new size.
    void drawsNewFramesAndFollowsAResize()
    {
        MpvEngine engine(engineOptions(false));
        VideoPage page;
        QVERIFY2(page.open(&engine), qPrintable(page.error()));
        auto *window = page.window();
        QVERIFY(QCoro::waitFor(engine.open(m_clips.longClip(), 0us)));
        QTRY_VERIFY(engine.isPlaying());

        const QRect picture(120, 20, 400, 220);
        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT((first = window->grabWindow(), colourfulShare(first, picture) > 0.3), 10000);
        // A new frame is drawn by the render thread on its own: the GUI thread, which has nothing
        // new to hand over, is not made to sync with it (and so to wait for the frame it draws).
        std::atomic<int> syncs = 0;
        std::atomic<int> swaps = 0;
        std::atomic<bool> onGuiThread = false; // the basic render loop: the GUI thread draws
        const auto countSyncs = connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] {
                ++syncs;
                onGuiThread = QThread::currentThread() == qApp->thread();
            },
            Qt::DirectConnection);
        const auto countSwaps = connect(
            window, &QQuickWindow::frameSwapped, window, [&swaps] { ++swaps; }, Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(swaps >= 25, 10000); // about a second of frames
        disconnect(countSyncs);
        disconnect(countSwaps);
        // The painter draws the next frame only once the last was taken: frames kept coming, so
        // the render thread took them by itself.
        if (!onGuiThread)
            QVERIFY2(syncs <= 3, qPrintable(QStringLiteral("%1 syncs for %2 frames").arg(syncs).arg(swaps)));

        // The test picture's moving parts change from frame to frame.
        QImage later;
        QTRY_VERIFY_WITH_TIMEOUT((later = window->grabWindow(), later.copy(picture) != first.copy(picture)), 10000);

        // Twice as large: the picture fills the new middle, with black bars at the new sides.
        window->resize(1280, 720);
        const QRect larger(240, 40, 800, 440);
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = window->grabWindow(),
                                  frame.size() == QSize(1280, 720) && colourfulShare(frame, larger) > 0.3
                                      && QColor(frame.pixel(40, 360)) == QColor(Qt::black)
                                      && QColor(frame.pixel(1240, 360)) == QColor(Qt::black)),
                                 10000);
        // And it keeps moving at that size.
        QTRY_VERIFY_WITH_TIMEOUT(window->grabWindow().copy(larger) != frame.copy(larger), 10000);
        QCOMPARE(QCoro::waitFor(engine.readMpvPropertyForDiagnostics(QStringLiteral("pause"))),
                 std::optional(QStringLiteral("no")));

        page.close();
        QCoro::waitFor(engine.dispose());
    }

    // The view goes while its painter is drawing, again and again: nothing fails, the item
    // plays on, and a new view shows it.
    void closesWhileAFrameIsBeingDrawn()
    {
        MpvEngine engine(engineOptions(false));
        QSignalSpy errors(&engine, &IMediaEngine::errorStream);
        VideoPage page;
        QVERIFY2(page.open(&engine), qPrintable(page.error()));
        auto *window = page.window();
        QObject *root = page.root();
        QVERIFY(QCoro::waitFor(engine.open(m_clips.longClip(), 0us)));
        QTRY_VERIFY(engine.isPlaying());

        const QRect picture(120, 20, 400, 220);
        for (int round = 0; round < 5; ++round) {
            root->setProperty("showVideo", true);
            QTRY_VERIFY_WITH_TIMEOUT(colourfulShare(window->grabWindow(), picture) > 0.3, 10000);
            // Frames are drawn 25 times a second; the view goes with the next one under way.
            QSignalSpy swaps(window, &QQuickWindow::frameSwapped);
            QTRY_VERIFY(swaps.size() >= 1);
            root->setProperty("showVideo", false);
            QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("videoView")));
        }
        const auto position = engine.position();
        QTRY_VERIFY(engine.position() > position + 300ms);

        root->setProperty("showVideo", true);
        QTRY_VERIFY_WITH_TIMEOUT(colourfulShare(window->grabWindow(), picture) > 0.3, 10000);
        // The window itself goes while the view shows the picture.
        page.close();
        QVERIFY(engine.isPlaying());
        QVERIFY(errors.isEmpty());
        QCoro::waitFor(engine.dispose());
    }

    // Out of sight, playback pauses, and it stays paused when the window comes back.
    void pausesWhenTheWindowGoesOutOfSight_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }

    void pausesWhenTheWindowGoesOutOfSight()
    {
        QFETCH(bool, minimise);
        MpvEngine engine(engineOptions(false));
        VideoPage page;
        QVERIFY2(page.open(&engine), qPrintable(page.error()));
        QVERIFY(QCoro::waitFor(engine.open(m_clips.twoLanguageClip(), 0us)));
        QTRY_VERIFY(engine.isPlaying());
        const auto paused = [&engine] {
            return QCoro::waitFor(engine.readMpvPropertyForDiagnostics(QStringLiteral("pause")));
        };

        if (minimise)
            page.window()->showMinimized();
        else
            page.window()->hide();
        QTRY_VERIFY(!engine.isPlaying());
        QCOMPARE(paused(), std::optional(QStringLiteral("yes"))); // paused, not ended

        page.window()->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(page.window()));
        QCOMPARE(page.window()->visibility(), QWindow::Windowed);
        // A request to play made on the way back would have reached libmpv before this read.
        QCOMPARE(paused(), std::optional(QStringLiteral("yes")));
        QVERIFY(!engine.isPlaying());

        page.close();
        QCoro::waitFor(engine.dispose());
    }

private:
    velmo::test::MediaClips m_clips;
};

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    velmo::test::useCNumericLocale();
    VideoSurfaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_video_surface.moc"
