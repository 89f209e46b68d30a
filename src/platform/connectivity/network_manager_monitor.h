#pragma once

#include "platform/connectivity/connectivity_monitor.h"
#include "platform/connectivity/network_manager_mapping.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velmo::connectivity {

// Reads NetworkManager over D-Bus: the kinds of the activated connections ("ActiveConnections",
// each one's "Type", else its first device's "DeviceType"), and the manager's "State" for "no
// connection". Follows the manager's StateChanged and the PropertiesChanged of the manager and of
// the active connections, reading afresh after each. Every call is asynchronous.
//
// When NetworkManager cannot be read (not on the bus, an error) the list is empty (unknown).
// SystemConnectivityMonitor falls back to another source when NetworkManager is absent.
class NetworkManagerMonitor final : public IConnectivityMonitor {
    Q_OBJECT

public:
    // `bus` is the system bus in the app; tests pass a private session bus and may use another
    // service name.
    explicit NetworkManagerMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QString service = nm::service());

    QCoro::Task<QList<ConnectionKind>> currentConnections() override;

private Q_SLOTS:
    void onManagerStateChanged(uint state);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void followChange();
    void report(quint64 read, const QList<ConnectionKind> &connections);
    static QCoro::Task<> rereadWhileChanging(QPointer<NetworkManagerMonitor> self);

    QDBusConnection m_bus;
    QString m_service;
    LatestConnections m_latest;
    bool m_rereading = false;
    bool m_changedAgain = false;
};

// One reading of NetworkManager's connections on `bus` (see NetworkManagerMonitor).
QCoro::Task<QList<ConnectionKind>> readNetworkManagerConnections(QDBusConnection bus, QString service);

} // namespace velmo::connectivity
