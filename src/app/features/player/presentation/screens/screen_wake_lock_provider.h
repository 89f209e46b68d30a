#pragma once

#include "platform/power/wake_lock.h"
#include "platform/state/container.h"

#include <memory>

namespace velmo::player {

// The lock the player screen holds while it is open, apart from the handler's own lock while
// something plays: the screen saver's on the desktop. Tests override it with a FakeWakeLock.
extern const state::Provider<std::shared_ptr<power::IWakeLock>> screenWakeLockProvider;

} // namespace velmo::player
