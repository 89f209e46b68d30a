#pragma once

#include "app/jellyfin_api/jellyfin_credentials.h"

#include <QString>

#include <optional>

namespace velmo::jellyfin {

// The "Authorization" header the server reads the client, device and session from.
class JellyfinAuthHeader {
public:
    static inline const QString clientName = QStringLiteral("Korvel Velmo");
    static inline const QString clientVersion = QStringLiteral("1.0.10");

    // "MediaBrowser Client=\"Korvel%20Velmo\", Device=\"…\", DeviceId=\"…\", Version=\"1.0.10\""
    // and, whenever a token is given (an empty one too), ", Token=\"…\"". Values are
    // URI-component encoded. Client and Version are the library's own, never the credentials'.
    static QString build(const JellyfinCredentials &credentials, const std::optional<QString> &token);
};

} // namespace velmo::jellyfin
