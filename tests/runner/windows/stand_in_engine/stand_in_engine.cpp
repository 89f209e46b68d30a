// A stand-in for the UI engine DLL, so the Windows program runs under test without the real
// application. It logs every call as a JSON line (json_log.h), and its view is a child window
// painted #111111 that reports its first drawn picture like the real engine does. Being inside the
// program's process, it also logs what the program prepared: whether the process has a console
// and the icon of the top-level window's class.
//
// Knobs, read from the environment when they matter:
//   VELMO_STAND_IN_DPI=N            the DPI reported for every monitor (default 96)
//   VELMO_STAND_IN_FAIL_VIEW=1      view controllers come without a view
//   VELMO_STAND_IN_CLOSE_AFTER_MS=N the view closes its top-level window N ms after the first frame
//   VELMO_STAND_IN_CLAIM_MESSAGE=N  top-level message N is handled by the engine, with result 4242
#define VELMO_ENGINE_BUILDING
#include "json_log.h"
#include "velmo_engine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using velmo::stand_in::JsonLine;
using velmo::stand_in::utf8;

// Only remembers its plug-in's name; the program gets it as a pointer to pass on.
struct VelmoPluginRegistrar {
    std::string name;
};

// Owns the registrars by plug-in name. Each is a separate heap object, so a pointer handed out
// stays valid when more are added.
struct VelmoPluginRegistry {
    std::map<std::string, std::unique_ptr<VelmoPluginRegistrar>> registrars;
};

// Holds at most one waiting frame callback; a null frameCallback means nobody is waiting.
struct VelmoEngine {
    VelmoPluginRegistry registry;
    VelmoFrameCallback frameCallback = nullptr;
    void *frameUserData = nullptr;
};

// The window's user data points at this object, so it must outlive the window or be detached from
// it. The engine pointer is borrowed from the controller. drawn turns true at the first picture
// and stays so.
struct VelmoView {
    HWND window = nullptr;
    VelmoEngine *engine = nullptr;
    bool drawn = false;
};

// Owns both parts. Members are destroyed in reverse order, so the view goes before the engine it
// points to.
struct VelmoViewController {
    std::unique_ptr<VelmoEngine> engine;
    std::unique_ptr<VelmoView> view;
};

namespace {

const wchar_t kViewClass[] = L"VelmoStandInView";
// Numbers from WM_APP on are left to applications, so no system message collides with this one.
constexpr UINT kFrameDrawn = WM_APP + 1;
constexpr UINT_PTR kCloseTimer = 1;
constexpr LRESULT kClaimedResult = 4242;

// Reads a whole number from the environment. Unset, empty or 32 characters and longer give the
// fallback, but text that is not a number gives 0, since wcstoll finds no digits.
long long knob(const wchar_t *name, long long fallback)
{
    wchar_t value[32];
    const DWORD length = GetEnvironmentVariableW(name, value, 32);
    if (length == 0 || length >= 32)
        return fallback;
    return std::wcstoll(value, nullptr, 10);
}

// The kind must match as well: a file where a folder is expected counts as missing.
bool exists(const std::wstring &path, bool folder)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// In screen coordinates, unlike clientRect below, whose origin is always 0,0. If the call fails,
// the zeroed rectangle is returned.
RECT windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT clientRect(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// Follows the parents to the outermost window, so the answer changes once the program embeds the
// view in its own window.
HWND topLevelOf(HWND view)
{
    return GetAncestor(view, GA_ROOT);
}

// Whether the window's class carries the program's icon 101 (LoadIcon hands out the one shared
// handle of a resource).
bool classHasProgramIcon(HWND window)
{
    // The null module name means the running program, not this DLL, so the icon comes from the
    // program's resources.
    const HICON programIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    // Without the null check, a program lacking the icon and a class lacking one would compare
    // equal.
    return programIcon && reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)) == programIcon;
}

// What a real engine does once its rasteriser has finished a picture: tell the UI thread.
void pictureDrawn(VelmoView *view)
{
    // Geometry, visibility and icon are logged for the first picture only; later ones still serve
    // a waiting callback.
    if (!view->drawn) {
        view->drawn = true;
        HWND top = topLevelOf(view->window);
        JsonLine()
            .text("event", "first_paint")
            .rect("view", clientRect(view->window))
            .rect("parent_client", clientRect(GetParent(view->window)))
            .rect("top_level", windowRect(top))
            .flag("top_level_visible", IsWindowVisible(top) != FALSE)
            .flag("class_icon_101", classHasProgramIcon(top))
            .write();
    }
    // Posted, not called, so the callback runs from the message loop after the painting has
    // returned. Two pictures may queue two messages; the second finds no callback and does
    // nothing.
    if (view->engine->frameCallback)
        PostMessageW(view->window, kFrameDrawn, 0, 0);
}

// Creates and deletes the brush on each call, so repeated painting leaks no GDI handles.
void fill(HDC context, const RECT &area)
{
    HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x11, 0x11));
    FillRect(context, &area, brush);
    DeleteObject(brush);
}

// Paints at once through GetDC instead of waiting for WM_PAINT, which Windows does not send to a
// hidden window. This way a first frame can be reported before the program shows its window.
void draw(VelmoView *view)
{
    HDC context = GetDC(view->window);
    fill(context, clientRect(view->window));
    ReleaseDC(view->window, context);
    pictureDrawn(view);
}

// Serves the view's window. The VelmoView travels from CreateWindowExW through WM_NCCREATE into
// the window's user data, where later messages find it.
LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *view = static_cast<VelmoView *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        // The default handling must return TRUE here, or the window is not created.
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *view = reinterpret_cast<VelmoView *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE or after WM_NCDESTROY have no view to work with.
    if (!view)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted; without it Windows would keep sending WM_PAINT.
        // Only the part in rcPaint is filled.
        HDC context = BeginPaint(window, &paint);
        fill(context, paint.rcPaint);
        EndPaint(window, &paint);
        pictureDrawn(view);
        return 0;
    }
    case kFrameDrawn: {
        VelmoEngine *engine = view->engine;
        if (!engine->frameCallback)
            return 0;
        // Copied and cleared before the call, so each registration fires once and the callback may
        // register the next one. Clearing afterwards would wipe that new registration.
        const VelmoFrameCallback callback = engine->frameCallback;
        void *userData = engine->frameUserData;
        engine->frameCallback = nullptr;
        JsonLine().text("event", "frame_callback").write();
        callback(userData);
        // Compared with the flag in first_paint, this shows whether the window became visible
        // during the callback.
        JsonLine()
            .text("event", "frame_callback_returned")
            .flag("top_level_visible", IsWindowVisible(topLevelOf(window)) != FALSE)
            .write();
        // The fallback -1 means no timer, while a value of 0 still sets one.
        const long long closeAfter = knob(L"VELMO_STAND_IN_CLOSE_AFTER_MS", -1);
        if (closeAfter >= 0)
            SetTimer(window, kCloseTimer, static_cast<UINT>(closeAfter), nullptr);
        return 0;
    }
    case WM_TIMER:
        if (wparam == kCloseTimer) {
            // A Windows timer repeats until it is killed; this keeps the close request to one.
            KillTimer(window, kCloseTimer);
            JsonLine().text("event", "closing_top_level").write();
            // WM_CLOSE goes through the program's own window procedure, so its normal closing path
            // runs, after this handler has returned.
            PostMessageW(topLevelOf(window), WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // Detaches the view, so a late message cannot reach it through the window once it is
        // deleted.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Finds the module by an address inside it, since GetModuleHandleW(nullptr) would name the
// program. The reference count is left alone, so there is nothing to release.
HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&viewProcedure), &module);
    return module;
}

bool registerViewClass()
{
    // A class name can be registered once per module, and a second attempt fails. A class that
    // already exists therefore counts as success, so further controllers can be created.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(thisModule(), kViewClass, &existing))
        return true;
    WNDCLASSEXW viewClass{};
    viewClass.cbSize = sizeof(viewClass);
    viewClass.lpfnWndProc = viewProcedure;
    viewClass.hInstance = thisModule();
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClass;
    return RegisterClassExW(&viewClass) != 0;
}

} // namespace

extern "C" {

VelmoEngine *velmo_engine_create(const VelmoEngineProject *project)
{
    // A null path becomes an empty one, which exists() reports as missing, so the engine does not
    // start.
    const std::wstring assets = project->assets_path ? project->assets_path : L"";
    const std::wstring icu = project->icu_data_path ? project->icu_data_path : L"";
    const std::wstring library = project->app_library_path ? project->app_library_path : L"";
    std::vector<std::string> arguments;
    for (int i = 0; i < project->entrypoint_argc; ++i)
        arguments.emplace_back(project->entrypoint_argv[i]);
    // Like the real engine, it cannot start without the application's files.
    const bool found = exists(assets, true) && exists(icu, false) && exists(library, false);
    // Logged before the result is returned, so a refused start also leaves a line, with "started"
    // false.
    JsonLine()
        .text("call", "engine_create")
        .text("assets", utf8(assets))
        .text("icu_data", utf8(icu))
        .text("app_library", utf8(library))
        .texts("arguments", arguments)
        .flag("started", found)
        .flag("console", GetConsoleWindow() != nullptr)
        .write();
    return found ? new VelmoEngine() : nullptr;
}

// For an engine that no view controller has taken over; a controller deletes its engine itself.
void velmo_engine_destroy(VelmoEngine *engine)
{
    JsonLine().text("call", "engine_destroy").write();
    delete engine;
}

// The registry is part of the engine and ends with it; the caller does not free it.
VelmoPluginRegistry *velmo_engine_plugin_registry(VelmoEngine *engine)
{
    JsonLine().text("call", "engine_plugin_registry").write();
    return &engine->registry;
}

// Replaces a callback still waiting. It draws nothing itself: the callback fires after the next
// picture, from WM_PAINT or a forced redraw, and a picture drawn earlier does not count.
void velmo_engine_on_next_frame(VelmoEngine *engine, VelmoFrameCallback callback, void *user_data)
{
    JsonLine().text("call", "engine_on_next_frame").write();
    engine->frameCallback = callback;
    engine->frameUserData = user_data;
}

void velmo_engine_reload_system_fonts(VelmoEngine *)
{
    JsonLine().text("call", "engine_reload_system_fonts").write();
}

VelmoPluginRegistrar *velmo_plugin_registry_registrar(VelmoPluginRegistry *registry, const char *plugin_name)
{
    JsonLine().text("call", "plugin_registry_registrar").text("name", plugin_name).write();
    // Indexing creates an empty slot for a new name, filled just below; asking again for the same
    // name returns the same registrar.
    auto &registrar = registry->registrars[plugin_name];
    if (!registrar)
        registrar = std::make_unique<VelmoPluginRegistrar>(VelmoPluginRegistrar{plugin_name});
    return registrar.get();
}

// Takes ownership of the engine in every case. When the view cannot be made, the caller still gets
// a controller, with a null view, and destroying it frees the engine.
VelmoViewController *velmo_view_controller_create(int width, int height, VelmoEngine *engine)
{
    const bool failView = knob(L"VELMO_STAND_IN_FAIL_VIEW", 0) != 0;
    JsonLine()
        .text("call", "view_controller_create")
        .number("width", width)
        .number("height", height)
        .flag("view", !failView)
        .write();
    auto controller = std::make_unique<VelmoViewController>();
    controller->engine.reset(engine);
    if (failView || !registerViewClass())
        return controller.release();
    // The heap object keeps its address when it moves into the controller, so the pointer given to
    // the window stays right.
    auto view = std::make_unique<VelmoView>();
    view->engine = engine;
    // Parked under the message-only window until the program embeds it.
    view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                   nullptr, thisModule(), view.get());
    // If the window could not be created, the view is dropped here and the controller reports
    // none.
    if (view->window)
        controller->view = std::move(view);
    return controller.release();
}

void velmo_view_controller_destroy(VelmoViewController *controller)
{
    JsonLine().text("call", "view_controller_destroy").write();
    // The window has to go first, as its procedure still uses the view during destruction.
    // IsWindow covers the case where the parent has already destroyed its child window.
    if (controller->view && IsWindow(controller->view->window))
        DestroyWindow(controller->view->window);
    delete controller;
}

VelmoEngine *velmo_view_controller_engine(VelmoViewController *controller)
{
    JsonLine().text("call", "view_controller_engine").write();
    return controller->engine.get();
}

VelmoView *velmo_view_controller_view(VelmoViewController *controller)
{
    JsonLine().text("call", "view_controller_view").write();
    return controller->view.get();
}

void velmo_view_controller_force_redraw(VelmoViewController *controller)
{
    JsonLine().text("call", "view_controller_force_redraw").write();
    // Without a view only the call is logged.
    if (controller->view)
        draw(controller->view.get());
}

bool velmo_view_controller_offer_top_level_message(VelmoViewController *, HWND, UINT message, WPARAM, LPARAM,
                                                   LRESULT *result)
{
    // The fallback -1 equals no message number, as UINT values are never negative, so nothing is
    // claimed unless the knob is set.
    const bool claimed = knob(L"VELMO_STAND_IN_CLAIM_MESSAGE", -1) == static_cast<long long>(message);
    JsonLine()
        .text("call", "view_controller_offer_top_level_message")
        .number("message", message)
        .flag("handled", claimed)
        .write();
    // An unclaimed message leaves *result as the caller set it.
    if (claimed)
        *result = kClaimedResult;
    return claimed;
}

HWND velmo_view_native_window(VelmoView *view)
{
    JsonLine().text("call", "view_native_window").write();
    return view->window;
}

UINT velmo_desktop_monitor_dpi(HMONITOR)
{
    // The monitor is ignored: each one reports the same value. The default 96 is Windows' 100%
    // scale, and 144 would stand for 150%.
    const auto dpi = static_cast<UINT>(knob(L"VELMO_STAND_IN_DPI", 96));
    JsonLine().text("call", "desktop_monitor_dpi").number("dpi", dpi).write();
    return dpi;
}

// Only records that the program asked; no stream is touched.
void velmo_desktop_resync_output_streams()
{
    JsonLine().text("call", "desktop_resync_output_streams").write();
}

} // extern "C"
