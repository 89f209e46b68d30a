#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>
#include <QString>

#include <optional>

// How NetworkManager's names and numbers become connection kinds.
namespace velmo::connectivity::nm {

QString service();                   // "org.freedesktop.NetworkManager"
QString managerPath();               // "/org/freedesktop/NetworkManager"
QString managerInterface();          // "org.freedesktop.NetworkManager"
QString activeConnectionInterface(); // "org.freedesktop.NetworkManager.Connection.Active"
QString deviceInterface();           // "org.freedesktop.NetworkManager.Device"

// NM_ACTIVE_CONNECTION_STATE_ACTIVATED: only such connections carry traffic.
inline constexpr uint activeConnectionActivated = 2;
// NM_DEVICE_TYPE_LOOPBACK: "lo" is listed as an active connection by recent versions.
inline constexpr uint deviceTypeLoopback = 32;

// The kind of an active connection's "Type" ("802-11-wireless", "gsm", ...); none when the type
// alone does not tell (a bridge, a team, an empty type), so the device may be asked.
std::optional<ConnectionKind> kindFromConnectionType(const QString &type);
// The kind of a device's "DeviceType"; none when it does not tell.
std::optional<ConnectionKind> kindFromDeviceType(uint deviceType);
// The local loopback, which is no network connection at all.
bool isLoopbackType(const QString &type);

// Whether the manager's "State" says there is no connection: asleep, disconnected, disconnecting
// or connecting.
bool managerSaysDisconnected(std::optional<uint> managerState);

// The connection list from the kinds of the activated connections and the manager's "State".
// A state that says there is no connection gives [none], whatever is listed (bridges of containers stay active without
// any network). Otherwise the kinds, or [other] when the manager says it is connected but no connection could be read;
// with an unknown state and nothing listed, the empty (unknown) list.
QList<ConnectionKind> connectionsFromManager(const QList<ConnectionKind> &activeKinds,
                                             std::optional<uint> managerState);

} // namespace velmo::connectivity::nm
