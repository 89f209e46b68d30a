#pragma once

#include "platform/result/failure.h"

#include <QString>

#include <memory>

struct mpv_handle;

namespace velmo::player {

struct MpvLibrary;

// Owns one libmpv core (mpv_create … mpv_terminate_destroy). Shared by the engine's worker and
// the render contexts of its video surfaces: a render context must be freed before the core is
// destroyed, so each context keeps the core alive until it is gone.
class MpvCore {
public:
    // Creates an uninitialised core, loading libmpv first when no core has yet. libmpv refuses
    // to start unless LC_NUMERIC is "C", which the application sets once on the UI thread at
    // start-up (it must not change while threads run).
    static Result<std::shared_ptr<MpvCore>> create();

    MpvCore(const MpvLibrary &library, mpv_handle *handle);
    ~MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;

    mpv_handle *handle() const { return m_handle; }
    // The libmpv functions, for this core and its render contexts.
    const MpvLibrary &library() const { return m_library; }

private:
    const MpvLibrary &m_library;
    mpv_handle *m_handle;
};

// Text of a libmpv error code (its number alone while libmpv is not loaded).
QString mpvErrorText(int error);

} // namespace velmo::player
