#pragma once

#include "app/features/player/domain/engines/i_media_engine.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace velmo::player {

class RedrawRelay;
class VideoPainter;
class VideoFrameSource;

// Shows the engine's picture, drawn with libmpv's OpenGL render API by a VideoPainter on a thread
// and GL context of its own: libmpv's update callback reaches that thread, which draws the frame
// into a texture; the item then shows the finished texture, so neither the GUI thread nor Qt's
// render thread waits for a frame being drawn. A new frame is taken by the render thread as it
// draws the window, without a sync with the GUI thread (which would wait for the frame the
// render thread is drawing). Every swapped new frame is reported back to libmpv. Needs the
// OpenGL scene graph
// (QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL) before the first window).
//
// The picture is scaled to fit, centred on black. The subtitle now shown is offered as
// subtitleText for the view to draw (VideoView.qml does). Playback pauses when the surface's
// window is minimised or hidden and is not resumed when it returns.
class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmo::player::IMediaEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

public:
    explicit VideoSurface(QQuickItem *parent = nullptr);
    ~VideoSurface() override;

    IMediaEngine *engine() const { return m_engine; }
    void setEngine(IMediaEngine *engine);
    QString subtitleText() const { return m_subtitleText; }

Q_SIGNALS:
    void engineChanged();
    void subtitleTextChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void releaseResources() override;

private:
    // A painter while the surface has an engine and a window; it registers the surface.
    void updateRegistration();
    void setSubtitleText(const QString &text);
    void followWindow(QQuickWindow *window);
    void onWindowVisibilityChanged(QWindow::Visibility visibility);
    // A new frame is ready: the render thread draws the window again by itself.
    void redraw();

    QPointer<IMediaEngine> m_engine;
    std::shared_ptr<IVideoController> m_controller;
    std::shared_ptr<RedrawRelay> m_relay;
    // Read on the render thread while the GUI thread waits in updatePaintNode, and on
    // frameSwapped (render thread) through a weak reference.
    std::shared_ptr<VideoPainter> m_painter;
    bool m_painterChanged = false;
    // Whether the scene graph holds a node that takes the painter's frames; written while the GUI
    // thread waits in updatePaintNode.
    bool m_nodeTakesFrames = false;
    // The render thread's own: the frames it last showed.
    struct RenderSide {
        std::weak_ptr<VideoFrameSource> frames;
    };
    std::shared_ptr<RenderSide> m_renderSide = std::make_shared<RenderSide>();
    QMetaObject::Connection m_subtitleConnection;
    QMetaObject::Connection m_visibilityConnection;
    QMetaObject::Connection m_swapConnection;
    QString m_subtitleText;
};

// Lives on the GUI thread; libmpv's update callback posts to it from any thread.
class RedrawRelay : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Any thread.
    void post();

Q_SIGNALS:
    void redrawRequested();
};

} // namespace velmo::player
