/* The UI engine's desktop embedding interface: everything the Windows program asks of the engine.
 *
 * The engine DLL ("velmo_engine.dll") runs the application library of a project folder and draws
 * its view into a child window that the program embeds in its own top-level window. All calls
 * are made on the thread that runs the message loop. */
#pragma once

#include <stdbool.h>
#include <windows.h>

#ifdef VELMO_ENGINE_BUILDING
#define VELMO_ENGINE_API __declspec(dllexport)
#else
#define VELMO_ENGINE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmoEngine VelmoEngine;
typedef struct VelmoViewController VelmoViewController;
typedef struct VelmoView VelmoView;
typedef struct VelmoPluginRegistry VelmoPluginRegistry;
typedef struct VelmoPluginRegistrar VelmoPluginRegistrar;

/* What the engine runs. The engine copies everything it needs during velmo_engine_create. */
typedef struct VelmoEngineProject {
    const wchar_t *assets_path;      /* folder of the application's assets */
    const wchar_t *icu_data_path;    /* the ICU data file */
    const wchar_t *app_library_path; /* the application library */
    int entrypoint_argc;
    const char *const *entrypoint_argv; /* UTF-8, without the program's name */
} VelmoEngineProject;

typedef void (*VelmoFrameCallback)(void *user_data);

/* An engine for the project, or NULL when it cannot start (for example a missing file). */
VELMO_ENGINE_API VelmoEngine *velmo_engine_create(const VelmoEngineProject *project);
/* Ends an engine that no view controller has taken. */
VELMO_ENGINE_API void velmo_engine_destroy(VelmoEngine *engine);
VELMO_ENGINE_API VelmoPluginRegistry *velmo_engine_plugin_registry(VelmoEngine *engine);
/* Calls callback once, on the message loop's thread, after the next picture has been drawn. */
VELMO_ENGINE_API void velmo_engine_on_next_frame(VelmoEngine *engine, VelmoFrameCallback callback, void *user_data);
VELMO_ENGINE_API void velmo_engine_reload_system_fonts(VelmoEngine *engine);

/* The registrar a native plug-in registers itself with, under the plug-in's own name. */
VELMO_ENGINE_API VelmoPluginRegistrar *velmo_plugin_registry_registrar(VelmoPluginRegistry *registry,
                                                                       const char *plugin_name);

/* A view of width x height physical pixels showing the engine's pictures. The controller takes
 * the engine in every case: it is ended with the controller, or at once when NULL is returned. */
VELMO_ENGINE_API VelmoViewController *velmo_view_controller_create(int width, int height, VelmoEngine *engine);
/* Ends the view and its engine. */
VELMO_ENGINE_API void velmo_view_controller_destroy(VelmoViewController *controller);
VELMO_ENGINE_API VelmoEngine *velmo_view_controller_engine(VelmoViewController *controller);
VELMO_ENGINE_API VelmoView *velmo_view_controller_view(VelmoViewController *controller);
VELMO_ENGINE_API void velmo_view_controller_force_redraw(VelmoViewController *controller);
/* Offers a message of the top-level window to the engine and its plug-ins. True when they
 * handled it; *result then holds the message's result. */
VELMO_ENGINE_API bool velmo_view_controller_offer_top_level_message(VelmoViewController *controller, HWND window,
                                                                    UINT message, WPARAM wparam, LPARAM lparam,
                                                                    LRESULT *result);

/* The child window that shows the view. */
VELMO_ENGINE_API HWND velmo_view_native_window(VelmoView *view);

/* The DPI of a monitor as the engine scales for it (96 is 100 %). */
VELMO_ENGINE_API UINT velmo_desktop_monitor_dpi(HMONITOR monitor);
/* Points the engine's output streams at the process's current standard output and error. */
VELMO_ENGINE_API void velmo_desktop_resync_output_streams(void);

#ifdef __cplusplus
}
#endif
