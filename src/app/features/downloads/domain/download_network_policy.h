#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>

namespace velmo::downloads {

// Whether a download may transfer on these connections: a smart download, and every download
// while downloads are limited to Wi-Fi, needs Wi-Fi (Ethernet counts as Wi-Fi, see
// core::countsAsWifi); any other download needs any connection but none. An empty (unknown)
// list allows nothing.
bool canDownloadOnNetwork(const QList<connectivity::ConnectionKind> &connections, bool isSmartDownload, bool wifiOnly);

} // namespace velmo::downloads
