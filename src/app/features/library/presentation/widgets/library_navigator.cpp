/*
 * Gives QML a singleton that opens detail pages and goes back, using the router of the engine's
 * container. Without a container both calls do nothing.
 */
#include "app/features/library/presentation/widgets/library_navigator.h"

#include "app/core/router/app_router.h"
#include "app/features/library/presentation/widgets/library_navigation.h"

namespace velmo::library {

LibraryNavigator::LibraryNavigator(state::Container *container)
{
    if (container)
        setContainer(container);
}

LibraryNavigator *LibraryNavigator::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new LibraryNavigator(state::containerOf(qmlEngine));
}

void LibraryNavigator::openDetail(const QString &itemId)
{
    // The task is not awaited: nothing here has to happen when the page closes.
    if (container() && !itemId.isEmpty())
        openDetailPage(container(), itemId);
}

void LibraryNavigator::back()
{
    if (!container())
        return;
    if (const auto router = container()->read(core::routerProvider))
        router->pop();
}

} // namespace velmo::library
