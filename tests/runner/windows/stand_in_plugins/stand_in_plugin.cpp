// A stand-in native plug-in: logs its name when the program registers it, and the COM apartment
// of the thread it is registered on (real plug-ins use COM there). Built once per plug-in with
// STAND_IN_PLUGIN_NAME (the name it registers under) and STAND_IN_PLUGIN_ENTRY (its entry point).
#define VELMO_PLUGIN_BUILDING
#include "json_log.h"
#include "plugin_entry_points.h"

#include <objbase.h>

namespace {

const char *currentApartment()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return "none";
    switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
        return "single-threaded";
    case APTTYPE_MTA:
        return "multithreaded";
    default:
        return "other";
    }
}

} // namespace

extern "C" VELMO_PLUGIN_API void STAND_IN_PLUGIN_ENTRY(VelmoPluginRegistrar *registrar)
{
    velmo::stand_in::JsonLine()
        .text("plugin", STAND_IN_PLUGIN_NAME)
        .text("call", "register")
        .flag("registrar", registrar != nullptr)
        .text("apartment", currentApartment())
        .write();
}
