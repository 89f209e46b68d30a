#pragma once

#include "platform/state/container.h"

#include <variant>

namespace velmo::downloads {

// Drives the download queue from outside events for as long as it exists (the root view keeps it
// for the whole run): a refresh right after it is created, an environment change for every new
// value of the connections, of the active source and of the Wi-Fi-only setting, and a resume when
// the application returns to the foreground. None of them is awaited; errors are logged.
extern const state::Provider<std::monostate> downloadLifecycleProvider;

} // namespace velmo::downloads
