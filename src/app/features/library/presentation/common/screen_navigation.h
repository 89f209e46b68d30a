#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <any>
#include <chrono>
#include <memory>

namespace velmo::library {

// Pushes `location` on the app's router and completes when that page is popped again; at once when
// there is no router.
QCoro::Task<> pushAndWait(state::Container *container, QString location, std::any extra = {});

// Completes after `delay` on the container's clock.
QCoro::Task<> waitOnClock(std::shared_ptr<Clock> clock, std::chrono::milliseconds delay);

} // namespace velmo::library
