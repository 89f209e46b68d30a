/*
 * Tests a list of connection kinds with two lookups, so order and duplicates have no effect.
 */
#include "app/core/connectivity/wifi_rule.h"

namespace velmo::core {

bool countsAsWifi(const QList<connectivity::ConnectionKind> &connections)
{
    return connections.contains(connectivity::ConnectionKind::Wifi)
        || connections.contains(connectivity::ConnectionKind::Ethernet);
}

} // namespace velmo::core
