#pragma once

#include "app/features/player/domain/engines/i_video_controller.h"

#include <functional>
#include <memory>
#include <mutex>

namespace velmo::player {

class MpvCore;

// The engine's video output over libmpv's render API. Surfaces (GUI thread) register here and
// create their render contexts (render thread) here; the engine's worker is told of every
// change through a listener that only posts to it, so no thread ever waits on another.
class MpvVideoController final : public IVideoController, public std::enable_shared_from_this<MpvVideoController> {
public:
    // Called on any thread after a surface or a render context came or went.
    using ChangeListener = std::function<void()>;

    // Set by the worker once the core is running; cleared (null) when the engine is disposed,
    // after which new render contexts fail and existing ones draw nothing new.
    void setCore(std::shared_ptr<MpvCore> core);
    void setChangeListener(ChangeListener listener);

    int surfaceCount() const;
    int renderContextCount() const;

    std::unique_ptr<SurfaceHandle> registerSurface() override;
    Result<std::unique_ptr<IVideoRenderContext>> createOpenGlContext(GlProcResolver resolve,
                                                                     void *resolverContext) override;
    Result<std::unique_ptr<IVideoRenderContext>> createSoftwareContext() override;

private:
    friend class MpvSurfaceHandle;
    friend class MpvRenderContext;

    Result<std::unique_ptr<IVideoRenderContext>> createContext(bool openGl, GlProcResolver resolve,
                                                               void *resolverContext);
    void changeCount(int &count, int delta);

    mutable std::mutex m_mutex;
    std::shared_ptr<MpvCore> m_core;
    ChangeListener m_listener;
    int m_surfaces = 0;
    int m_renderContexts = 0;
};

} // namespace velmo::player
