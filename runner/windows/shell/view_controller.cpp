/*
 * Starts the engine and then its view controller from a project's paths and arguments, and
 * forwards window calls to that one handle. The handle stays null when either start fails, so the
 * accessors and forwarders test it first and answer with null, no result or no action.
 */
#include "view_controller.h"

#include "engine_project.h"

#include <string>
#include <vector>

namespace velmo::runner {

ViewController::ViewController(int width, int height, const EngineProject &project)
{
    // The description only points at this array, so argv must stay alive and unchanged until
    // velmo_engine_create returns.
    std::vector<const char *> argv;
    for (const std::string &argument : project.entrypointArguments())
        argv.push_back(argument.c_str());
    VelmoEngineProject description{};
    description.assets_path = project.assetsPath().c_str();
    description.icu_data_path = project.icuDataPath().c_str();
    description.app_library_path = project.appLibraryPath().c_str();
    description.entrypoint_argc = static_cast<int>(argv.size());
    description.entrypoint_argv = argv.data();
    VelmoEngine *engine = velmo_engine_create(&description);
    if (engine)
        m_controller = velmo_view_controller_create(width, height, engine);
}

ViewController::~ViewController()
{
    if (m_controller)
        velmo_view_controller_destroy(m_controller);
}

VelmoEngine *ViewController::engine() const
{
    return m_controller ? velmo_view_controller_engine(m_controller) : nullptr;
}

VelmoView *ViewController::view() const
{
    return m_controller ? velmo_view_controller_view(m_controller) : nullptr;
}

HWND ViewController::nativeWindow() const
{
    VelmoView *shown = view();
    return shown ? velmo_view_native_window(shown) : nullptr;
}

void ViewController::forceRedraw()
{
    if (m_controller)
        velmo_view_controller_force_redraw(m_controller);
}

std::optional<LRESULT> ViewController::offerTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Counts only when the call reports the message as handled. A handled result of 0 is still a
    // value, distinct from nullopt.
    LRESULT result = 0;
    if (m_controller
        && velmo_view_controller_offer_top_level_message(m_controller, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}

} // namespace velmo::runner
