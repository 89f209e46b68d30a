/*
 * Turns connection kinds into fixed lower-case names, joins them into a bracketed text, and
 * reduces a list to sorted, distinct kinds.
 */
#include "platform/connectivity/connection_kind.h"

#include <QStringList>

#include <algorithm>

namespace velmo::connectivity {

QString connectionKindName(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Wifi:
        return QStringLiteral("wifi");
    case ConnectionKind::Ethernet:
        return QStringLiteral("ethernet");
    case ConnectionKind::Mobile:
        return QStringLiteral("mobile");
    case ConnectionKind::Bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectionKind::Vpn:
        return QStringLiteral("vpn");
    case ConnectionKind::Other:
        return QStringLiteral("other");
    case ConnectionKind::None:
        return QStringLiteral("none");
    }
    // Reached only by a value outside the listed enumerators.
    return QStringLiteral("other");
}

QString describeConnections(const QList<ConnectionKind> &connections)
{
    QStringList names;
    names.reserve(connections.size());
    for (const auto kind : connections)
        names.append(connectionKindName(kind));
    // Wifi and Vpn give "[wifi, vpn]"; an empty list gives "[]".
    return QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QList<ConnectionKind> normalizedConnections(QList<ConnectionKind> connections)
{
    // std::unique drops only adjacent duplicates, so sorting must come first. Lists with the same
    // kinds then compare equal whatever their order or repeats; the caller's list is untouched, as
    // the parameter is a copy.
    std::sort(connections.begin(), connections.end());
    connections.erase(std::unique(connections.begin(), connections.end()), connections.end());
    return connections;
}

} // namespace velmo::connectivity
