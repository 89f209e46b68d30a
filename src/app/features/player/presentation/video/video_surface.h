#pragma once

#include "app/features/player/domain/engines/i_media_engine.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace velmo::player {

class RedrawRelay;

// Draws the engine's picture with libmpv's OpenGL render API: the render context is created
// and used on Qt's render thread; libmpv's update callback reaches the GUI thread, which asks
// the render thread to repaint on its own (no sync), and every swapped frame is reported back
// to libmpv. Needs the OpenGL scene graph
// (QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL) before the first window).
//
// The picture is scaled to fit, centred on black. The subtitle now shown is offered as
// subtitleText for the view to draw (VideoView.qml does). Playback pauses when the surface's
// window is minimised or hidden and is not resumed when it returns.
class VideoSurface : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmo::player::IMediaEngine *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

public:
    explicit VideoSurface(QQuickItem *parent = nullptr);
    ~VideoSurface() override;

    Renderer *createRenderer() const override;

    IMediaEngine *engine() const { return m_engine; }
    void setEngine(IMediaEngine *engine);
    QString subtitleText() const { return m_subtitleText; }

    // For the renderer, read while the GUI thread is blocked in synchronize().
    std::shared_ptr<IVideoController> videoController() const { return m_controller; }
    std::shared_ptr<RedrawRelay> redrawRelay() const { return m_relay; }
    // Set by the renderer in synchronize(): repaints the picture when called on the render thread.
    void setRepaintOnRenderThread(std::weak_ptr<std::function<void()>> repaint);

Q_SIGNALS:
    void engineChanged();
    void subtitleTextChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void releaseResources() override;

private:
    void redraw();
    void updateRegistration();
    void setSubtitleText(const QString &text);
    void followWindow(QQuickWindow *window);
    void onWindowVisibilityChanged(QWindow::Visibility visibility);

    QPointer<IMediaEngine> m_engine;
    std::shared_ptr<IVideoController> m_controller;
    std::unique_ptr<IVideoController::SurfaceHandle> m_registration;
    std::shared_ptr<RedrawRelay> m_relay;
    std::weak_ptr<std::function<void()>> m_repaintOnRenderThread;
    QMetaObject::Connection m_subtitleConnection;
    QMetaObject::Connection m_visibilityConnection;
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
