#include "app/features/player/presentation/video/video_surface.h"

#include "app/features/player/presentation/video/video_painter.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace velmo::player {

namespace {

// Shows the painter's last finished frame, with the texture wrapper it owns (the GL texture stays
// the painter's). The newest frame is taken each time the window is drawn, synced or not.
class VideoNode final : public QSGSimpleTextureNode {
public:
    VideoNode(std::shared_ptr<VideoFrameSource> frames, QQuickWindow *window)
        : m_frames(std::move(frames)), m_window(window)
    {
        setFlag(UsePreprocess);
    }

    // Render thread. False until the node has a frame to show.
    bool showNewest()
    {
        if (const auto frame = m_frames->take()) {
            auto texture = std::unique_ptr<QSGTexture>(
                QNativeInterface::QSGOpenGLTexture::fromNative(frame->texture, m_window, frame->size));
            setTexture(texture.get());
            m_texture = std::move(texture);
        }
        return m_texture != nullptr;
    }

    void preprocess() override { showNewest(); }

private:
    std::shared_ptr<VideoFrameSource> m_frames;
    QQuickWindow *m_window;
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

void RedrawRelay::post()
{
    QMetaObject::invokeMethod(this, &RedrawRelay::redrawRequested, Qt::QueuedConnection);
}

VideoSurface::VideoSurface(QQuickItem *parent)
    : QQuickItem(parent),
      // Deleted on the GUI thread even when the painter's thread lets go of it last.
      m_relay(new RedrawRelay, [](RedrawRelay *relay) { relay->deleteLater(); })
{
    setFlag(ItemHasContents);
    // A finished frame changes nothing but the texture shown: the scene graph takes it at the
    // next sync, which no longer waits for libmpv drawing.
    connect(m_relay.get(), &RedrawRelay::redrawRequested, this, &VideoSurface::redraw);
}

VideoSurface::~VideoSurface()
{
    disconnect(m_swapConnection);
}

void VideoSurface::setEngine(IMediaEngine *engine)
{
    if (engine == m_engine)
        return;
    disconnect(m_subtitleConnection);
    m_engine = engine;
    m_painter.reset();
    m_painterChanged = true;
    m_controller = engine ? engine->videoController() : nullptr;
    if (engine) {
        m_subtitleConnection =
            connect(engine, &IMediaEngine::subtitleTextStream, this,
                    [this](const std::optional<QString> &text) { setSubtitleText(text.value_or(QString())); });
    }
    setSubtitleText(QString());
    updateRegistration();
    update();
    Q_EMIT engineChanged();
}

QSGNode *VideoSurface::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // Render thread, the GUI thread waiting, the scene graph's GL context current.
    auto *node = static_cast<VideoNode *>(oldNode);
    if (m_painterChanged || !m_painter) {
        delete std::exchange(node, nullptr);
        m_painterChanged = false;
    }
    m_nodeTakesFrames = false;
    m_renderSide->frames = m_painter ? m_painter->frames() : nullptr;
    if (!m_painter || !window())
        return node;
    const QSize pixels = (size() * window()->effectiveDevicePixelRatio()).toSize();
    m_painter->prepare(window(), pixels);
    if (!node) {
        // Made once there is a frame: a node without a texture draws nothing sensible.
        auto made = std::make_unique<VideoNode>(m_painter->frames(), window());
        if (made->showNewest())
            node = made.release();
    }
    if (node) {
        node->setRect(boundingRect());
        m_nodeTakesFrames = true;
    }
    return node;
}

void VideoSurface::redraw()
{
    QQuickWindow *shownIn = window();
    if (!shownIn || !m_nodeTakesFrames || m_painterChanged) {
        update(); // the first frame of a painter makes its node at the next sync
        return;
    }
    // Runs on the render thread between two frames: a repaint of its own, no sync.
    shownIn->scheduleRenderJob(QRunnable::create([shownIn] { shownIn->update(); }), QQuickWindow::NoStage);
}

void VideoSurface::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update(); // the painter draws at the new size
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
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        followWindow(value.window);
        updateRegistration();
    }
}

void VideoSurface::releaseResources()
{
    // Leaving the window: the painter unregisters and frees its render context.
    m_painter.reset();
    m_painterChanged = true;
    QQuickItem::releaseResources();
}

void VideoSurface::updateRegistration()
{
    QQuickWindow *shownIn = window();
    const bool shown = m_controller && shownIn;
    if (!shown) {
        if (m_painter) {
            m_painter.reset();
            m_painterChanged = true;
        }
        return;
    }
    if (!m_painter) {
        std::shared_ptr<RedrawRelay> relay = m_relay;
        m_painter =
            std::make_shared<VideoPainter>(m_controller, shownIn->requestedFormat(), [relay] { relay->post(); });
        m_painterChanged = true;
    }
}

void VideoSurface::followWindow(QQuickWindow *window)
{
    disconnect(m_visibilityConnection);
    disconnect(m_swapConnection);
    if (!window)
        return;
    m_visibilityConnection =
        connect(window, &QWindow::visibilityChanged, this, &VideoSurface::onWindowVisibilityChanged);
    // Render thread: the frame the window took from the painter is on screen.
    m_swapConnection = connect(
        window, &QQuickWindow::frameSwapped, window,
        [renderSide = m_renderSide] {
            if (auto frames = renderSide->frames.lock())
                frames->frameSwapped();
        },
        Qt::DirectConnection);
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
