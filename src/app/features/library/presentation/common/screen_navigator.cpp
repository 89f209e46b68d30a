/*
 * Lets a QML screen close its page through the container's router.
 */
#include "app/features/library/presentation/common/screen_navigator.h"

#include "app/features/library/presentation/common/screen_navigation.h"

namespace velmo::library {

bool ScreenNavigator::pop()
{
    return popPage(container());
}

} // namespace velmo::library
