// A stand-in native plug-in: logs its name when the program registers it. Built once per plug-in
// with STAND_IN_PLUGIN_NAME (the name it registers under) and STAND_IN_PLUGIN_ENTRY (its entry
// point).
#define VELMO_PLUGIN_BUILDING
#include "json_log.h"
#include "plugin_entry_points.h"

extern "C" VELMO_PLUGIN_API void STAND_IN_PLUGIN_ENTRY(VelmoPluginRegistrar *registrar)
{
    velmo::stand_in::JsonLine()
        .text("plugin", STAND_IN_PLUGIN_NAME)
        .text("call", "register")
        .flag("registrar", registrar != nullptr)
        .write();
}
