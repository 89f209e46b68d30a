#pragma once

#include "platform/state/container.h"

#include <variant>

namespace velmo::downloads {

// Kept alive by the root view for the whole run; downloads refreshes hang off it.
extern const state::Provider<std::monostate> downloadLifecycleProvider;

} // namespace velmo::downloads
