#pragma once

#include <QString>

namespace velmo::jellyfin {

// Who the client is, fixed when the client is created.
struct JellyfinCredentials {
    QString clientName; // name of the client application
    QString deviceName; // name of the device ("Linux", "Windows")
    QString deviceId;   // identity of the device
    QString version;    // version of the client application

    bool operator==(const JellyfinCredentials &) const = default;
};

} // namespace velmo::jellyfin
