/*
 * Creates render contexts over libmpv's render API and counts the surfaces and contexts that are
 * alive. Handles and contexts raise their count when constructed, lower it when destroyed, and
 * each change calls the listener. One mutex guards the core, the listener and both counts, while
 * the libmpv calls run outside it. Every context shares ownership of the core and the controller,
 * so both stay alive until it is gone, even after setCore(nullptr).
 */
#include "app/features/player/data/engines/mpv_video_controller.h"

#include "app/features/player/data/engines/mpv_core.h"
#include "app/features/player/data/engines/mpv_library.h"

#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace velmo::player {

class MpvSurfaceHandle final : public IVideoController::SurfaceHandle {
public:
    explicit MpvSurfaceHandle(std::shared_ptr<MpvVideoController> owner) : m_owner(std::move(owner))
    {
        m_owner->changeCount(m_owner->m_surfaces, +1);
    }
    ~MpvSurfaceHandle() override { m_owner->changeCount(m_owner->m_surfaces, -1); }

private:
    std::shared_ptr<MpvVideoController> m_owner;
};

class MpvRenderContext final : public IVideoRenderContext {
public:
    MpvRenderContext(std::shared_ptr<MpvVideoController> owner, std::shared_ptr<MpvCore> core,
                     mpv_render_context *context, bool openGl)
        : m_owner(std::move(owner)), m_core(std::move(core)), m_context(context), m_openGl(openGl)
    {
        m_owner->changeCount(m_owner->m_renderContexts, +1);
    }

    ~MpvRenderContext() override
    {
        // No update callback runs once this returns; the core outlives the context.
        m_core->library().mpv_render_context_free(m_context);
        // Lowered after the free, so the listener is not told that a context is gone while libmpv
        // still has it.
        m_owner->changeCount(m_owner->m_renderContexts, -1);
    }

    void setUpdateCallback(std::function<void()> onUpdate) override
    {
        // Unhook first so that no callback runs while the function is replaced.
        m_core->library().mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
        m_onUpdate = std::move(onUpdate);
        if (m_onUpdate)
            m_core->library().mpv_render_context_set_update_callback(m_context, &MpvRenderContext::onMpvUpdate, this);
    }

    bool takeNewFrame() override
    {
        // The update call returns a set of flags; only the frame flag means there is something new
        // to draw.
        return (m_core->library().mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME) != 0;
    }

    void renderOpenGl(quint32 fbo, QSize size, bool flipY) override
    {
        if (!m_openGl || size.isEmpty())
            return;
        // The last field is the framebuffer's internal format; 0 tells libmpv that it is unknown.
        mpv_opengl_fbo target{static_cast<int>(fbo), size.width(), size.height(), 0};
        int flip = flipY ? 1 : 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        m_core->library().mpv_render_context_render(m_context, params);
    }

    bool renderSoftware(QImage &image) override
    {
        if (m_openGl || image.isNull())
            return false;
        // This format stores the bytes as R, G, B and a filler, matching "rgb0" below. The
        // converted image replaces the caller's, so passing it in again needs no conversion.
        if (image.format() != QImage::Format_RGBX8888)
            image = image.convertToFormat(QImage::Format_RGBX8888);
        int size[2] = {image.width(), image.height()};
        // In bytes, not pixels: a 1920 pixel wide image that QImage allocated itself has 1920 * 4
        // = 7680.
        size_t stride = static_cast<size_t>(image.bytesPerLine());
        char format[] = "rgb0";
        // bits() detaches pixel data shared with other QImage copies, so libmpv draws into this
        // image alone.
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        return m_core->library().mpv_render_context_render(m_context, params) >= 0;
    }

    void reportSwap() override
    {
        if (m_openGl)
            m_core->library().mpv_render_context_report_swap(m_context);
    }

private:
    // m_onUpdate is not empty here, because setUpdateCallback() registers this function only when
    // there is one to call. libmpv forbids calling its API from inside this callback, so the
    // function should just signal another thread.
    static void onMpvUpdate(void *self) { static_cast<MpvRenderContext *>(self)->m_onUpdate(); }

    std::shared_ptr<MpvVideoController> m_owner;
    // libmpv requires a render context to be freed before its player handle is destroyed; this
    // reference is released only after the destructor body has done so.
    std::shared_ptr<MpvCore> m_core;
    mpv_render_context *m_context;
    bool m_openGl;
    std::function<void()> m_onUpdate;
};

void MpvVideoController::setCore(std::shared_ptr<MpvCore> core)
{
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_core, core);
    }
    // The previous core is let go outside the lock: the last reference destroys the core, which
    // waits until libmpv has shut down.
    core.reset();
}

// Taking the lock waits for a listener call in progress, so once this returns the old listener is
// no longer running and will not be called again. An empty function turns notification off.
void MpvVideoController::setChangeListener(ChangeListener listener)
{
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_listener, listener);
    }
}

// A snapshot that may be outdated on return. Reading this and renderContextCount() takes the lock
// twice, so the two values need not belong to the same moment.
int MpvVideoController::surfaceCount() const
{
    std::lock_guard lock(m_mutex);
    return m_surfaces;
}

int MpvVideoController::renderContextCount() const
{
    std::lock_guard lock(m_mutex);
    return m_renderContexts;
}

// count refers to m_surfaces or m_renderContexts and is touched only under the lock. The mutex is
// not recursive, so a listener that called surfaceCount() directly would block itself. The
// listener runs on every change, also from 1 to 2, and has to read the counts later to learn what
// changed.
void MpvVideoController::changeCount(int &count, int delta)
{
    std::lock_guard lock(m_mutex);
    count += delta;
    // The listener only posts an event, so calling it under the lock cannot deadlock; holding
    // the lock keeps the worker from going away meanwhile.
    if (m_listener)
        m_listener();
}

std::unique_ptr<IVideoController::SurfaceHandle> MpvVideoController::registerSurface()
{
    // shared_from_this() needs a controller that is already owned by a shared_ptr; otherwise it
    // throws.
    return std::make_unique<MpvSurfaceHandle>(shared_from_this());
}

Result<std::unique_ptr<IVideoRenderContext>> MpvVideoController::createOpenGlContext(GlProcResolver resolve,
                                                                                     void *resolverContext)
{
    // libmpv expects the caller's OpenGL context to be current on this thread, here and whenever
    // the render context is used or freed.
    return createContext(true, resolve, resolverContext);
}

Result<std::unique_ptr<IVideoRenderContext>> MpvVideoController::createSoftwareContext()
{
    return createContext(false, nullptr, nullptr);
}

Result<std::unique_ptr<IVideoRenderContext>> MpvVideoController::createContext(bool openGl, GlProcResolver resolve,
                                                                               void *resolverContext)
{
    std::shared_ptr<MpvCore> core;
    {
        // The copied reference keeps the core alive if setCore(nullptr) runs on another thread
        // while the context is being created.
        std::lock_guard lock(m_mutex);
        core = m_core;
    }
    if (!core)
        return fail(QStringLiteral("The media engine is not running"));

    // For a software context both values are null, which does no harm: only softwareParams is
    // passed on then.
    mpv_opengl_init_params glInit{resolve, resolverContext};
    char openGlApi[] = MPV_RENDER_API_TYPE_OPENGL;
    char softwareApi[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param glParams[] = {{MPV_RENDER_PARAM_API_TYPE, openGlApi},
                                   {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                   {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_param softwareParams[] = {{MPV_RENDER_PARAM_API_TYPE, softwareApi}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context *context = nullptr;
    const int error =
        core->library().mpv_render_context_create(&context, core->handle(), openGl ? glParams : softwareParams);
    if (error < 0)
        return fail(QStringLiteral("Could not create the video render context: ") + mpvErrorText(error));
    return std::make_unique<MpvRenderContext>(shared_from_this(), std::move(core), context, openGl);
}

} // namespace velmo::player
