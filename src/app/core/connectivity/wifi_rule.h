#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>

namespace velmo::core {

// The one rule for "on Wi-Fi", for everything that allows work only on Wi-Fi (smart downloads,
// downloads while "Wi-Fi only" is on, sending offline positions, the Wi-Fi playback preset):
// true exactly when the list holds Wi-Fi, whatever else it holds. Ethernet does not count as
// Wi-Fi, nor do mobile, Bluetooth, VPN or other connections; an empty (unknown) list is not Wi-Fi.
bool countsAsWifi(const QList<connectivity::ConnectionKind> &connections);

} // namespace velmo::core
