/*
 * Hands each plug-in a registrar obtained under that plug-in's own name, so the name and the
 * function on one line must stay paired. The registry belongs to a live engine, which MainWindow
 * checks for before it calls this.
 */
#include "plugin_registration.h"

#include "plugin_entry_points.h"

namespace velmo::runner {

void registerNativePlugins(VelmoPluginRegistry *registry)
{
    connectivity_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_CONNECTIVITY_PLUGIN));
    media_engine_libs_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_MEDIA_ENGINE_LIBS_PLUGIN));
    permissions_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_PERMISSIONS_PLUGIN));
    url_launcher_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_URL_LAUNCHER_PLUGIN));
    share_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_SHARE_PLUGIN));
    video_output_plugin_register(velmo_plugin_registry_registrar(registry, VELMO_VIDEO_OUTPUT_PLUGIN));
}

} // namespace velmo::runner
