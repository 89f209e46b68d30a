#pragma once

#include "platform/state/container.h"

#include <variant>

namespace velmo::downloads {

// Kept alive by the root view for the whole run; downloads refreshes hang off it.
inline const auto downloadLifecycleProvider =
    state::provider<std::monostate>(QStringLiteral("downloadLifecycleProvider"), [](state::Ref &) { return std::monostate{}; });

} // namespace velmo::downloads
