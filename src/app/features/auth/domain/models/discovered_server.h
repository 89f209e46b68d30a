#pragma once

#include "platform/result/failure.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

namespace velmo::auth {

// A media server that answered the discovery probe on the local network. `address` is the
// server's own address with its scheme, as it announced it (not yet validated).
struct DiscoveredServer {
    QString id;
    QString name;
    QString address;

    // {"id": ..., "name": ..., "address": ...}
    nlohmann::ordered_json toJson() const;
    // Needs the three keys, each a text.
    static Result<DiscoveredServer> fromJson(const nlohmann::ordered_json &json);

    bool operator==(const DiscoveredServer &) const = default;
};

size_t qHash(const DiscoveredServer &server, size_t seed = 0);

} // namespace velmo::auth

Q_DECLARE_METATYPE(velmo::auth::DiscoveredServer)
