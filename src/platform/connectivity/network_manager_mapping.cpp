/*
 * Maps NetworkManager's type strings, device numbers and manager state to connection kinds, with
 * functions that keep no state, and holds the D-Bus names needed to ask for them. The kinds found
 * for single connections meet the manager's state in connectionsFromManager(), where a state that
 * says "no connection" overrides them.
 */
#include "platform/connectivity/network_manager_mapping.h"

namespace velmo::connectivity::nm {

namespace {

// NMState values.
constexpr uint stateAsleep = 10;
// This and the next value border on each other: up to 40 there is no connection, from 50 on there
// is one. The range checks rely on NMState's numbers rising in that order.
constexpr uint stateConnecting = 40;
constexpr uint stateConnectedLocal = 50;

} // namespace

QString service()
{
    return QStringLiteral("org.freedesktop.NetworkManager");
}

QString managerPath()
{
    return QStringLiteral("/org/freedesktop/NetworkManager");
}

QString managerInterface()
{
    return QStringLiteral("org.freedesktop.NetworkManager");
}

QString activeConnectionInterface()
{
    return QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
}

QString deviceInterface()
{
    return QStringLiteral("org.freedesktop.NetworkManager.Device");
}

std::optional<ConnectionKind> kindFromConnectionType(const QString &type)
{
    if (type == QLatin1String("802-11-wireless"))
        return ConnectionKind::Wifi;
    if (type == QLatin1String("802-3-ethernet"))
        return ConnectionKind::Ethernet;
    if (type == QLatin1String("gsm") || type == QLatin1String("cdma"))
        return ConnectionKind::Mobile;
    if (type == QLatin1String("bluetooth"))
        return ConnectionKind::Bluetooth;
    if (type == QLatin1String("vpn") || type == QLatin1String("wireguard"))
        return ConnectionKind::Vpn;
    return std::nullopt;
}

std::optional<ConnectionKind> kindFromDeviceType(uint deviceType)
{
    switch (deviceType) {
    case 1: // ethernet
        return ConnectionKind::Ethernet;
    case 2: // wifi
        return ConnectionKind::Wifi;
    case 5: // bt
        return ConnectionKind::Bluetooth;
    case 8: // modem
        return ConnectionKind::Mobile;
    case 29: // wireguard
        return ConnectionKind::Vpn;
    default:
        return std::nullopt;
    }
}

bool isLoopbackType(const QString &type)
{
    return type == QLatin1String("loopback");
}

bool managerSaysDisconnected(std::optional<uint> managerState)
{
    // A missing state, or one below 10 such as 0 (unknown), does not count as disconnected: 20
    // gives true, 0 and 70 give false.
    return managerState && *managerState >= stateAsleep && *managerState <= stateConnecting;
}

QList<ConnectionKind> connectionsFromManager(const QList<ConnectionKind> &activeKinds, std::optional<uint> managerState)
{
    if (managerSaysDisconnected(managerState))
        return {ConnectionKind::None};
    // Kinds that were read count even when the state is missing. With none read, state 70 gives
    // [other] and state 0 the empty list.
    if (!activeKinds.isEmpty())
        return normalizedConnections(activeKinds);
    if (managerState && *managerState >= stateConnectedLocal)
        return {ConnectionKind::Other};
    return {};
}

} // namespace velmo::connectivity::nm
