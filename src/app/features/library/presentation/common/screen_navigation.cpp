#include "app/features/library/presentation/common/screen_navigation.h"

#include "app/core/router/app_router.h"
#include "platform/result/completion.h"

namespace velmo::library {

QCoro::Task<> pushAndWait(state::Container *container, QString location, std::any extra)
{
    if (!container)
        co_return;
    // Held for the wait: the page's closing is reported by the router that made it.
    const auto router = container->read(core::routerProvider);
    auto closed = router->push(location, std::move(extra));
    co_await closed;
}

QCoro::Task<> waitOnClock(std::shared_ptr<Clock> clock, std::chrono::milliseconds delay)
{
    Completion<void> elapsed;
    const auto timer = clock->startTimer(delay, [elapsed]() mutable { elapsed.complete(); });
    auto waiting = elapsed.wait();
    co_await waiting;
}

} // namespace velmo::library
