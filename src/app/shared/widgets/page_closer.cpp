/*
 * Looks the router up in the container on each call; without a container the request is dropped.
 */
#include "app/shared/widgets/page_closer.h"

#include "app/core/router/app_router.h"

namespace velmo {

void PageCloser::close()
{
    if (!container())
        return;
    const auto router = container()->read(core::routerProvider);
    if (!router->canPop() || !router->pop())
        router->go(core::routes::home);
}

} // namespace velmo
