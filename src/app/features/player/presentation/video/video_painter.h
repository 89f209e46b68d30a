#pragma once

#include "app/features/player/domain/engines/i_video_controller.h"

#include <QSize>
#include <QSurfaceFormat>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace velmo::player {

class VideoPainterWorker;
class PainterFrames;

// A finished picture: a texture of the scene graph's share group.
struct VideoFrame {
    quint32 texture = 0;
    QSize size;
    bool operator==(const VideoFrame &) const = default;
};

// The render thread's side of a painter's frames. Used outside the scene graph's sync too (a
// node takes frames as it is drawn), so it may outlive the painter: once the painter has
// stopped it offers nothing and asks nothing of it.
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // Render thread: the newest finished frame not yet taken, if any. Its texture is not drawn
    // into again until two more frames have been taken.
    virtual std::optional<VideoFrame> take() = 0;
    // Render thread: the window has shown what it last took; libmpv is told when that was a new
    // frame.
    virtual void frameSwapped() = 0;
};

// Registers a video surface with the engine and draws its picture on a thread and OpenGL context
// of its own (sharing textures with the scene graph's context) into a small ring of textures, so
// that neither the GUI thread nor Qt's render thread ever waits for libmpv drawing a frame: the
// scene graph only shows the last finished one. Frames go out in order and none is skipped: the
// next frame is drawn only once the one before has been taken. Made and stopped on the GUI
// thread; prepared on Qt's render thread while the GUI thread waits (updatePaintNode).
class VideoPainter {
public:
    // Registers the surface. `onFrameReady` is called on the painter's thread each time a frame
    // is ready to be taken (it must only post).
    VideoPainter(std::shared_ptr<IVideoController> controller, QSurfaceFormat format,
                 std::function<void()> onFrameReady);
    // Ends the drawing on the painter's thread without waiting for it: the surface is
    // unregistered, then the render context, the textures and the GL context are freed there.
    ~VideoPainter();
    VideoPainter(const VideoPainter &) = delete;
    VideoPainter &operator=(const VideoPainter &) = delete;

    // Render thread, in the window's sync: on the first call, asks for the painter's context
    // (made on the render thread after this frame, sharing with the scene graph's). Then sets the
    // size to draw at; a new size redraws the last frame.
    void prepare(QQuickWindow *window, QSize pixelSize);
    // The frames, for the render thread.
    std::shared_ptr<VideoFrameSource> frames() const;

private:
    std::shared_ptr<PainterFrames> m_frames;
    VideoPainterWorker *m_worker; // lives on the painters' thread and deletes itself
    bool m_contextAsked = false;  // render thread only
};

} // namespace velmo::player
