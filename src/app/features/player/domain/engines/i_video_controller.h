#pragma once

#include "platform/result/failure.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

namespace velmo::player {

// A target that the engine's picture is drawn into. It is created on the thread that draws (for
// OpenGL, a thread of the video surface's own with its GL context current) and every call must
// come from that thread, which must not wait on anything that talks to the engine. Destroying it
// releases the target; for OpenGL the context must be current then too.
class IVideoRenderContext {
public:
    virtual ~IVideoRenderContext() = default;

    // `onUpdate` is called from the engine's own threads when a new frame or a redraw is due.
    // It must only schedule a redraw (post an event); it must not call back into this context.
    virtual void setUpdateCallback(std::function<void()> onUpdate) = 0;

    // What the update callbacks since the last call were for: true when a new frame is due and
    // is to be drawn; false when there is nothing new (a redraw of the last frame is optional).
    virtual bool takeNewFrame() = 0;

    // Draws the current frame into the bound OpenGL framebuffer `fbo` of `size` pixels.
    // Only for contexts made by createOpenGlContext.
    virtual void renderOpenGl(quint32 fbo, QSize size, bool flipY) = 0;

    // Draws the current frame into `image` (QImage::Format_RGBX8888, any size). Only for
    // contexts made by createSoftwareContext; false when nothing could be drawn.
    virtual bool renderSoftware(QImage &image) = 0;

    // Tells the engine that the last OpenGL frame reached the screen (after the buffer swap).
    virtual void reportSwap() = 0;
};

// What video surfaces draw from: the engine's video output. Shared by the engine and its
// surfaces; it stays valid (drawing nothing) after the engine is disposed.
class IVideoController {
public:
    using GlProcResolver = void *(*)(void *context, const char *name);

    // Held by a surface while it is on screen (GUI thread). While one is held and no render
    // context exists yet, a file that starts opening waits briefly for the first context so the
    // picture is not lost; destroying it turns video decoding off until a surface returns.
    class SurfaceHandle {
    public:
        virtual ~SurfaceHandle() = default;
    };

    virtual ~IVideoController() = default;

    virtual std::unique_ptr<SurfaceHandle> registerSurface() = 0;

    // An OpenGL target; call on the drawing thread with its GL context current. Fails while the
    // engine's player has not started yet (it starts once a surface is registered).
    virtual Result<std::unique_ptr<IVideoRenderContext>> createOpenGlContext(GlProcResolver resolve,
                                                                             void *resolverContext) = 0;
    // A target in memory (slow; no display needed).
    virtual Result<std::unique_ptr<IVideoRenderContext>> createSoftwareContext() = 0;
};

} // namespace velmo::player
