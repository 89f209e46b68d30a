/*
 * Provides the screen's wake lock as a shared ScreenSaverWakeLock, typed as the interface so that
 * readers do not depend on the implementation.
 */
#include "screen_wake_lock_provider.h"

namespace velmo::player {

const state::Provider<std::shared_ptr<power::IWakeLock>> screenWakeLockProvider =
    state::provider<std::shared_ptr<power::IWakeLock>>(QStringLiteral("screenWakeLockProvider"), [](state::Ref &) {
        return std::shared_ptr<power::IWakeLock>(std::make_shared<power::ScreenSaverWakeLock>());
    });

} // namespace velmo::player
