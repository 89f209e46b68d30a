// Registers the native plug-ins with the UI engine.
#pragma once

#include "velmo_engine.h"

namespace velmo::runner {

// In this order: network connectivity, the playback engine's libraries, permissions, URL
// launching, sharing, video output.
void registerNativePlugins(VelmoPluginRegistry *registry);

} // namespace velmo::runner
