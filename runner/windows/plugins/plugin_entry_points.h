/* The registration entry points of the native plug-ins the program imports. Each plug-in is a
 * DLL of its own, named after it (connectivity_plugin.dll, ...), and registers under its own
 * name with the registrar the engine hands out for that name. */
#pragma once

#include "velmo_engine.h"

#ifdef VELMO_PLUGIN_BUILDING
#define VELMO_PLUGIN_API __declspec(dllexport)
#else
#define VELMO_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Names the plug-ins register under. */
#define VELMO_CONNECTIVITY_PLUGIN "ConnectivityPlugin"
#define VELMO_MEDIA_ENGINE_LIBS_PLUGIN "MediaEngineLibsPlugin"
#define VELMO_PERMISSIONS_PLUGIN "PermissionsPlugin"
#define VELMO_URL_LAUNCHER_PLUGIN "UrlLauncherPlugin"
#define VELMO_SHARE_PLUGIN "SharePlugin"
#define VELMO_VIDEO_OUTPUT_PLUGIN "VideoOutputPlugin"

/* Network connectivity. */
VELMO_PLUGIN_API void connectivity_plugin_register(VelmoPluginRegistrar *registrar);
/* The playback engine's libraries: supplies libmpv beside the program. */
VELMO_PLUGIN_API void media_engine_libs_plugin_register(VelmoPluginRegistrar *registrar);
VELMO_PLUGIN_API void permissions_plugin_register(VelmoPluginRegistrar *registrar);
VELMO_PLUGIN_API void url_launcher_plugin_register(VelmoPluginRegistrar *registrar);
VELMO_PLUGIN_API void share_plugin_register(VelmoPluginRegistrar *registrar);
VELMO_PLUGIN_API void video_output_plugin_register(VelmoPluginRegistrar *registrar);

#ifdef __cplusplus
}
#endif
