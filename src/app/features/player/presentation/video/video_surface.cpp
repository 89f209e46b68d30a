#include "app/features/player/presentation/video/video_surface.h"

#include "platform/logging/log_category.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QRunnable>

namespace velmo::player {

namespace {

const LogCategory kLog{QStringLiteral("VideoSurface")};
// Frames in a row to keep trying while the engine's player is still starting (about 2 s).
constexpr int kMaxCreateAttempts = 120;

void *resolveGlFunction(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// Runs on the render thread (or the GUI thread with the basic render loop).
class VideoSurfaceRenderer final : public QQuickFramebufferObject::Renderer {
public:
    VideoSurfaceRenderer() : m_repaint(std::make_shared<std::function<void()>>([this] { update(); })) {}

    ~VideoSurfaceRenderer() override
    {
        QObject::disconnect(m_swapConnection);
        // The scene graph's GL context is current while renderers are destroyed.
        m_context.reset();
    }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *surface = static_cast<VideoSurface *>(item);
        if (surface->videoController() != m_controller) {
            m_context.reset();
            m_controller = surface->videoController();
            m_attempts = 0;
        }
        m_relay = surface->redrawRelay();
        surface->setRepaintOnRenderThread(m_repaint);
        if (QQuickWindow *window = item->window(); window != m_window) {
            QObject::disconnect(m_swapConnection);
            m_window = window;
            if (window) {
                m_swapConnection = QObject::connect(
                    window, &QQuickWindow::frameSwapped, window, [this] { onFrameSwapped(); }, Qt::DirectConnection);
            }
        }
    }

    void render() override
    {
        ensureContext();
        QOpenGLFramebufferObject *target = framebufferObject();
        if (m_context) {
            m_context->renderOpenGl(target->handle(), target->size(), false);
            m_drawn = true;
        } else if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
            gl->functions()->glClearColor(0, 0, 0, 1);
            gl->functions()->glClear(GL_COLOR_BUFFER_BIT);
        }
        // libmpv leaves its own GL state behind; the scene graph expects its defaults.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    void ensureContext()
    {
        if (m_context || !m_controller || m_attempts >= kMaxCreateAttempts)
            return;
        auto created = m_controller->createOpenGlContext(&resolveGlFunction, nullptr);
        if (!created) {
            if (++m_attempts == kMaxCreateAttempts)
                kLog.warning(created.error().message());
            else
                update(); // the player may still be starting: try again next frame
            return;
        }
        m_context = std::move(*created);
        std::weak_ptr<RedrawRelay> relay = m_relay;
        m_context->setUpdateCallback([relay] {
            if (auto target = relay.lock())
                target->post();
        });
    }

    void onFrameSwapped()
    {
        if (m_context && m_drawn)
            m_context->reportSwap();
        m_drawn = false;
    }

    std::shared_ptr<IVideoController> m_controller;
    std::unique_ptr<IVideoRenderContext> m_context;
    std::shared_ptr<RedrawRelay> m_relay;
    // Called on the render thread only; the GUI thread holds it weakly (see VideoSurface::redraw).
    std::shared_ptr<std::function<void()>> m_repaint;
    QQuickWindow *m_window = nullptr;
    QMetaObject::Connection m_swapConnection;
    int m_attempts = 0;
    bool m_drawn = false;
};

} // namespace

void RedrawRelay::post()
{
    QMetaObject::invokeMethod(this, &RedrawRelay::redrawRequested, Qt::QueuedConnection);
}

VideoSurface::VideoSurface(QQuickItem *parent)
    : QQuickFramebufferObject(parent),
      // Deleted on the GUI thread even when the render thread lets go of it last.
      m_relay(new RedrawRelay, [](RedrawRelay *relay) { relay->deleteLater(); })
{
    setTextureFollowsItemSize(true);
    connect(m_relay.get(), &RedrawRelay::redrawRequested, this, &VideoSurface::redraw);
}

VideoSurface::~VideoSurface() = default;

QQuickFramebufferObject::Renderer *VideoSurface::createRenderer() const
{
    return new VideoSurfaceRenderer;
}

void VideoSurface::setEngine(IMediaEngine *engine)
{
    if (engine == m_engine)
        return;
    disconnect(m_subtitleConnection);
    m_engine = engine;
    m_registration.reset();
    m_controller = engine ? engine->videoController() : nullptr;
    if (engine) {
        m_subtitleConnection = connect(engine, &IMediaEngine::subtitleTextStream, this,
                                       [this](const std::optional<QString> &text) { setSubtitleText(text.value_or(QString())); });
    }
    setSubtitleText(QString());
    updateRegistration();
    update();
    Q_EMIT engineChanged();
}

void VideoSurface::setRepaintOnRenderThread(std::weak_ptr<std::function<void()>> repaint)
{
    m_repaintOnRenderThread = std::move(repaint);
}

void VideoSurface::redraw()
{
    // A new video frame changes nothing the GUI thread owns: the render thread is asked to
    // repaint by itself. An update() would sync with the GUI thread, which then waits for the
    // frame the render thread is drawing or swapping (tens of ms with software OpenGL).
    QQuickWindow *shownIn = window();
    if (!shownIn || m_repaintOnRenderThread.expired()) {
        update();
        return;
    }
    shownIn->scheduleRenderJob(QRunnable::create([repaint = m_repaintOnRenderThread] {
                                   if (auto call = repaint.lock())
                                       (*call)();
                               }),
                               QQuickWindow::NoStage);
}

void VideoSurface::setSubtitleText(const QString &text)
{
    if (text == m_subtitleText)
        return;
    m_subtitleText = text;
    Q_EMIT subtitleTextChanged();
}

void VideoSurface::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickFramebufferObject::itemChange(change, value);
    if (change == ItemSceneChange) {
        followWindow(value.window);
        updateRegistration();
    }
}

void VideoSurface::releaseResources()
{
    // Leaving the window: tell the engine before the render thread frees the render context.
    m_registration.reset();
    QQuickFramebufferObject::releaseResources();
}

void VideoSurface::updateRegistration()
{
    const bool shown = m_controller && window();
    if (!shown)
        m_registration.reset();
    else if (!m_registration)
        m_registration = m_controller->registerSurface();
}

void VideoSurface::followWindow(QQuickWindow *window)
{
    disconnect(m_visibilityConnection);
    if (window)
        m_visibilityConnection =
            connect(window, &QWindow::visibilityChanged, this, &VideoSurface::onWindowVisibilityChanged);
}

void VideoSurface::onWindowVisibilityChanged(QWindow::Visibility visibility)
{
    // The desktop reports no hidden or suspended application state: the window tells when the
    // picture goes out of sight. Minimised covers the window state as well.
    if (visibility != QWindow::Minimized && visibility != QWindow::Hidden)
        return;
    if (m_engine && m_engine->isPlaying())
        m_engine->pause();
}

} // namespace velmo::player
