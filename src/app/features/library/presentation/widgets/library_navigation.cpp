/*
 * Reads the router from the container and pushes library and detail pages on it; without a router
 * both functions do nothing.
 */
#include "app/features/library/presentation/widgets/library_navigation.h"

#include "app/core/router/app_router.h"

#include <any>
#include <memory>

namespace velmo::library {

void openLibraryPage(state::Container &container, const media::MediaItem &library)
{
    const auto router = container.read(core::routerProvider);
    if (!router)
        return;
    // Not awaited: the page that opens it does nothing when it closes.
    router->push(core::routes::libraryOf(library.id), std::any(std::make_shared<const media::MediaItem>(library)));
}

QCoro::Task<> openDetailPage(state::Container *container, QString itemId)
{
    const auto router = container->read(core::routerProvider);
    if (!router)
        co_return;
    // Waiting for the push is what lets a caller act after the page closes, as a refresh of the
    // opened item does.
    auto closing = router->push(core::routes::detailOf(itemId), std::any());
    co_await closing;
}

} // namespace velmo::library
