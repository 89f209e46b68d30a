#include "app/features/player/presentation/video/video_painter.h"

#include "platform/logging/log_category.h"

#include <QGuiApplication>
#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>
#include <QTimer>

#include <array>
#include <utility>

namespace velmo::player {

namespace {

const LogCategory kLog{QStringLiteral("VideoSurface")};
// Tries at creating the render context while the engine's player is still starting (about 2 s).
constexpr int kMaxCreateAttempts = 120;
constexpr auto kCreateRetry = std::chrono::milliseconds(16);

void *resolveGlFunction(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// The one thread all video painters draw on, made on first use and ended when the application
// goes. One thread keeps the painters' turns in order: a view's render context is freed before the
// next view's is made (libmpv takes one at a time per player).
QThread *painterThread()
{
    static QThread *thread = [] {
        auto *made = new QThread;
        made->setObjectName(QStringLiteral("VideoPainter"));
        made->start();
        qAddPostRoutine([] {
            // The painters' last jobs (freeing render contexts) run first, then the thread ends.
            auto *last = new QObject;
            last->moveToThread(thread);
            QMetaObject::invokeMethod(
                last,
                [last] {
                    delete last;
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
            thread->wait();
            delete thread;
        });
        return made;
    }();
    return thread;
}

} // namespace

// The frames between the painter's thread and the render thread, under one mutex. Requests to
// the painter are posted to its worker until the worker stops (then they are dropped, so none
// reaches a worker that has gone).
class PainterFrames final : public VideoFrameSource {
public:
    // GUI thread, before the worker runs.
    void attach(VideoPainterWorker *worker) { m_worker = worker; }
    // Painter thread, before the textures go: nothing is asked of the worker after this, and
    // no frame is handed out.
    void detach()
    {
        QMutexLocker lock(&m_mutex);
        m_worker = nullptr;
        m_pending = -1;
    }

    // Render thread, the scene graph's context current: makes the painter's context, sharing
    // with it, for the worker (unless it has stopped).
    void attachContext(QOpenGLContext *sceneGraphContext);
    // Render thread.
    void setSize(QSize size);
    std::optional<VideoFrame> take() override;
    void frameSwapped() override;

    // Painter thread: the slot to draw the next frame into and the size to draw at, unless the
    // last finished frame has not been taken yet (then it waits, so that no frame is skipped).
    std::optional<std::pair<int, QSize>> freeSlot()
    {
        QMutexLocker lock(&m_mutex);
        if (m_pending >= 0 || m_size.isEmpty())
            return std::nullopt;
        int slot = 0;
        while (slot == m_shown || slot == m_previousShown)
            ++slot;
        return std::pair{slot, m_size};
    }
    void publish(int slot, VideoFrame frame)
    {
        QMutexLocker lock(&m_mutex);
        m_frames[slot] = frame;
        m_pending = slot;
    }

private:
    // With m_mutex held.
    template <class Job>
    void request(Job job);

    QMutex m_mutex;
    VideoPainterWorker *m_worker = nullptr;
    QSize m_size;
    int m_pending = -1;
    int m_shown = -1;
    int m_previousShown = -1;
    std::array<VideoFrame, 3> m_frames;
    bool m_tookFrame = false; // render thread only
};

// The painter's side, on its own thread; the frames it shares with the render thread are in
// PainterFrames.
class VideoPainterWorker final : public QObject {
public:
    VideoPainterWorker(std::shared_ptr<IVideoController> controller, std::unique_ptr<QOffscreenSurface> surface,
                       std::shared_ptr<PainterFrames> frames, std::function<void()> onFrameReady)
        : m_controller(std::move(controller)), m_surface(std::move(surface)), m_frames(std::move(frames)),
          m_onFrameReady(std::move(onFrameReady))
    {}

    // Any thread: runs `job` on the painter's thread.
    template <class Job>
    void post(Job job)
    {
        QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
    }

    // Painter thread from here on.
    void attach(std::shared_ptr<QOpenGLContext> context)
    {
        m_context = std::move(context);
        if (!m_context->makeCurrent(m_surface.get())) {
            kLog.warning(QStringLiteral("Could not use the video's OpenGL context"));
            m_context.reset();
            return;
        }
        createRenderContext();
    }

    void reportSwap()
    {
        if (m_render)
            m_render->reportSwap();
    }

    // The size changed: the last frame is drawn again at the new one.
    void redraw()
    {
        m_redrawDue = true;
        drawIfFree();
    }

    // Draws the due frame into a texture the scene graph is not using, once the last finished
    // frame has been taken.
    void drawIfFree()
    {
        if (m_stopped || !m_render || (!m_frameDue && !m_redrawDue))
            return;
        const auto free = m_frames->freeSlot();
        if (!free)
            return;
        const auto [slot, size] = *free;
        if (!m_context->makeCurrent(m_surface.get()))
            return;
        auto &buffer = m_buffers[slot];
        if (!buffer || buffer->size() != size)
            buffer = std::make_unique<QOpenGLFramebufferObject>(size);
        m_frameDue = false;
        m_redrawDue = false;
        m_render->renderOpenGl(buffer->handle(), size, false);
        // Finished before another context samples it.
        m_context->functions()->glFinish();
        m_frames->publish(slot, {buffer->texture(), size});
        m_onFrameReady();
    }

    // Tells the engine the surface is gone, then frees the render context while its GL context
    // is current, the textures and the GL context; then the worker goes. The offscreen surface is
    // deleted on the GUI thread, where it was made.
    void stop()
    {
        m_stopped = true;
        m_frames->detach();
        m_registration.reset();
        if (m_context && m_context->makeCurrent(m_surface.get())) {
            m_render.reset();
            for (auto &buffer : m_buffers)
                buffer.reset();
            m_context->doneCurrent();
        }
        m_render.reset();
        m_context.reset();
        QMetaObject::invokeMethod(
            qApp, [surface = std::shared_ptr<QOffscreenSurface>(std::move(m_surface))] {}, Qt::QueuedConnection);
        deleteLater();
    }

    // The engine learns of the surface here, in turn with the other painters' render contexts.
    void registerSurface() { m_registration = m_controller->registerSurface(); }

private:
    void createRenderContext()
    {
        if (m_stopped || !m_context)
            return;
        auto created = m_controller->createOpenGlContext(&resolveGlFunction, nullptr);
        if (!created) {
            // The player may still be starting: try again shortly.
            if (++m_attempts == kMaxCreateAttempts)
                kLog.warning(created.error().message());
            else
                QTimer::singleShot(kCreateRetry, this, [this] { createRenderContext(); });
            return;
        }
        m_render = std::move(*created);
        m_render->setUpdateCallback([this] {
            // Any thread; only posts. No callback runs once the render context is freed.
            post([this] { onUpdate(); });
        });
        m_redrawDue = true;
        onUpdate();
    }

    void onUpdate()
    {
        if (!m_render)
            return;
        if (m_render->takeNewFrame())
            m_frameDue = true;
        drawIfFree();
    }

    std::shared_ptr<IVideoController> m_controller;
    std::unique_ptr<IVideoController::SurfaceHandle> m_registration;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::shared_ptr<PainterFrames> m_frames;
    std::function<void()> m_onFrameReady;

    std::shared_ptr<QOpenGLContext> m_context;
    std::unique_ptr<IVideoRenderContext> m_render;
    std::array<std::unique_ptr<QOpenGLFramebufferObject>, 3> m_buffers;
    int m_attempts = 0;
    bool m_frameDue = false;
    bool m_redrawDue = false;
    bool m_stopped = false;
};

template <class Job>
void PainterFrames::request(Job job)
{
    if (m_worker)
        m_worker->post([worker = m_worker, job = std::move(job)] { job(*worker); });
}

void PainterFrames::attachContext(QOpenGLContext *sceneGraphContext)
{
    auto context = std::make_shared<QOpenGLContext>();
    if (sceneGraphContext) {
        context->setShareContext(sceneGraphContext);
        context->setFormat(sceneGraphContext->format());
    }
    if (!sceneGraphContext || !context->create()) {
        kLog.warning(QStringLiteral("Could not make an OpenGL context for the video"));
        return;
    }
    QMutexLocker lock(&m_mutex);
    if (!m_worker)
        return; // stopped meanwhile: the context goes here, on the thread that made it
    context->moveToThread(painterThread());
    request([context](VideoPainterWorker &worker) { worker.attach(context); });
}

void PainterFrames::setSize(QSize size)
{
    QMutexLocker lock(&m_mutex);
    if (size == m_size)
        return;
    m_size = size;
    request([](VideoPainterWorker &worker) { worker.redraw(); });
}

std::optional<VideoFrame> PainterFrames::take()
{
    QMutexLocker lock(&m_mutex);
    if (m_pending < 0)
        return std::nullopt;
    m_previousShown = std::exchange(m_shown, std::exchange(m_pending, -1));
    m_tookFrame = true;
    // A frame that came meanwhile is drawn now.
    request([](VideoPainterWorker &worker) { worker.drawIfFree(); });
    return m_frames[m_shown];
}

void PainterFrames::frameSwapped()
{
    if (!std::exchange(m_tookFrame, false))
        return;
    QMutexLocker lock(&m_mutex);
    request([](VideoPainterWorker &worker) { worker.reportSwap(); });
}

VideoPainter::VideoPainter(std::shared_ptr<IVideoController> controller, QSurfaceFormat format,
                           std::function<void()> onFrameReady)
    : m_frames(std::make_shared<PainterFrames>())
{
    // Made on the GUI thread, as some platforms need; used on the painter's thread.
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(format);
    surface->create();
    m_worker = new VideoPainterWorker(std::move(controller), std::move(surface), m_frames, std::move(onFrameReady));
    m_frames->attach(m_worker);
    m_worker->moveToThread(painterThread());
    m_worker->post([worker = m_worker] { worker->registerSurface(); });
}

VideoPainter::~VideoPainter()
{
    m_worker->post([worker = m_worker] { worker->stop(); });
}

void VideoPainter::prepare(QQuickWindow *window, QSize pixelSize)
{
    if (!m_contextAsked && window) {
        m_contextAsked = true;
        // Made on the render thread between two frames: making a GL context takes milliseconds,
        // which a sync would make the GUI thread wait for.
        window->scheduleRenderJob(
            QRunnable::create([frames = m_frames] { frames->attachContext(QOpenGLContext::currentContext()); }),
            QQuickWindow::NoStage);
    }
    m_frames->setSize(pixelSize);
}

std::shared_ptr<VideoFrameSource> VideoPainter::frames() const
{
    return m_frames;
}

} // namespace velmo::player
