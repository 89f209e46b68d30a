/*
 * Removes the URL interceptors present at the call, walking a returned copy of the list.
 */
#include "app/shared/widgets/plain_addresses.h"

#include <QQmlEngine>

namespace velmo {

void usePlainAddresses(QQmlEngine &engine)
{
    for (auto *interceptor : engine.urlInterceptors())
        engine.removeUrlInterceptor(interceptor);
}

} // namespace velmo
