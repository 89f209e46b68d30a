/*
 * Resolves libmpv's functions at run time into one process-wide table of function pointers. load()
 * runs open() through a function-local static and, on success, publishes the table in g_loaded.
 * loaded() only reads that pointer and does not start a load itself.
 */
#include "app/features/player/data/engines/mpv_library.h"

#include "platform/loader/runtime_library.h"

#include <atomic>

namespace velmo::player {

namespace {

std::atomic<const MpvLibrary *> g_loaded{nullptr};

// The field name doubles as the symbol name to look up, so a field must be spelled exactly as
// libmpv exports it.
#define VELMO_RESOLVE(name) library.resolve(functions.name, #name)

Result<const MpvLibrary *> open()
{
    auto opened = loader::RuntimeLibrary::open(VELMO_LIBMPV_SONAME);
    if (!opened)
        return std::unexpected(opened.error());
    auto &library = *opened;
    // Static because callers keep the returned pointer long after this function has ended.
    static MpvLibrary functions;
    // The chain stops at the first name that does not resolve. A field added to MpvLibrary must be
    // added here too, or it stays null although load() succeeds.
    const bool complete = VELMO_RESOLVE(mpv_create) && VELMO_RESOLVE(mpv_initialize)
        && VELMO_RESOLVE(mpv_terminate_destroy) && VELMO_RESOLVE(mpv_error_string) && VELMO_RESOLVE(mpv_free)
        && VELMO_RESOLVE(mpv_set_option_string) && VELMO_RESOLVE(mpv_set_property_string)
        && VELMO_RESOLVE(mpv_set_property_async) && VELMO_RESOLVE(mpv_get_property_string)
        && VELMO_RESOLVE(mpv_observe_property) && VELMO_RESOLVE(mpv_command) && VELMO_RESOLVE(mpv_command_async)
        && VELMO_RESOLVE(mpv_wait_event) && VELMO_RESOLVE(mpv_set_wakeup_callback)
        && VELMO_RESOLVE(mpv_request_log_messages) && VELMO_RESOLVE(mpv_hook_add) && VELMO_RESOLVE(mpv_hook_continue)
        && VELMO_RESOLVE(mpv_render_context_create) && VELMO_RESOLVE(mpv_render_context_free)
        && VELMO_RESOLVE(mpv_render_context_render) && VELMO_RESOLVE(mpv_render_context_update)
        && VELMO_RESOLVE(mpv_render_context_report_swap) && VELMO_RESOLVE(mpv_render_context_set_update_callback);
    if (!complete)
        return std::unexpected(library.missing());
    return &functions;
}

#undef VELMO_RESOLVE

} // namespace

Result<const MpvLibrary *> MpvLibrary::load()
{
    // Once per process, whichever thread comes first; a failure is kept like a success.
    static const Result<const MpvLibrary *> library = open();
    // The release store pairs with the acquire load in loaded(): a thread that sees the pointer
    // also sees the filled table.
    if (library)
        g_loaded.store(*library, std::memory_order_release);
    return library;
}

const MpvLibrary *MpvLibrary::loaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

} // namespace velmo::player
