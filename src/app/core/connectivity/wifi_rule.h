#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>

namespace velmo::core {

// The one rule for "on Wi-Fi", for everything that allows work only on Wi-Fi (smart downloads,
// downloads while "Wi-Fi only" is on, sending offline positions, the Wi-Fi playback preset): true
// when the list holds Wi-Fi or Ethernet, whatever else it holds. A wired desktop is not a metered
// phone, so Ethernet counts like Wi-Fi; mobile, Bluetooth, VPN alone or other connections do not,
// and an empty (unknown) list is not Wi-Fi.
bool countsAsWifi(const QList<connectivity::ConnectionKind> &connections);

} // namespace velmo::core
