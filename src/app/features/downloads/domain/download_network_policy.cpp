/*
 * Applies the shared Wi-Fi rule when either flag asks for it, and otherwise accepts a list holding
 * at least one connection other than None.
 */
#include "app/features/downloads/domain/download_network_policy.h"

#include "app/core/connectivity/wifi_rule.h"

#include <algorithm>

namespace velmo::downloads {

using connectivity::ConnectionKind;

bool canDownloadOnNetwork(const QList<ConnectionKind> &connections, bool isSmartDownload, bool wifiOnly)
{
    if (wifiOnly || isSmartDownload)
        return core::countsAsWifi(connections);
    return std::any_of(connections.begin(), connections.end(),
                       [](ConnectionKind kind) { return kind != ConnectionKind::None; });
}

} // namespace velmo::downloads
