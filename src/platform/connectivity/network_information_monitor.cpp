/*
 * Turns Qt's reachability and transport medium into a list of at most one connection kind and
 * tells listeners when it changes. A direct query and Qt's change signals take the same path: read
 * both properties afresh, take a reading number, and emit only if m_latest accepts the result.
 */
#include "platform/connectivity/network_information_monitor.h"

#include "platform/logging/log_category.h"

namespace velmo::connectivity {

namespace {
const LogCategory kLog{QStringLiteral("Connectivity")};
} // namespace

QList<ConnectionKind> connectionsFromNetworkInformation(QNetworkInformation::Reachability reachability,
                                                        QNetworkInformation::TransportMedium medium)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    // Reachability is judged first, so the medium counts only when something is reachable:
    // Disconnected with Ethernet still gives [none]. Local and Site count like Online, so a
    // network without internet access is reported by its medium.
    switch (reachability) {
    case Reachability::Unknown:
        return {};
    case Reachability::Disconnected:
        return {ConnectionKind::None};
    case Reachability::Local:
    case Reachability::Site:
    case Reachability::Online:
        break;
    }
    switch (medium) {
    case Medium::Ethernet:
        return {ConnectionKind::Ethernet};
    case Medium::Cellular:
        return {ConnectionKind::Mobile};
    case Medium::WiFi:
        return {ConnectionKind::Wifi};
    case Medium::Bluetooth:
        return {ConnectionKind::Bluetooth};
    case Medium::Unknown:
        break;
    }
    return {ConnectionKind::Other};
}

NetworkInformationMonitor::NetworkInformationMonitor(QString backendName)
{
    // Loading is local (the installed plug-ins and what the system already knows) and happens once,
    // when the fallback is first needed.
    const bool loaded = backendName.isEmpty() ? QNetworkInformation::loadDefaultBackend()
                                              : QNetworkInformation::loadBackendByName(backendName);
    // The instance belongs to Qt, not to this monitor; the QPointer turns null if it is destroyed
    // first, and readNow() then gives the empty list.
    m_information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!m_information) {
        kLog.info(QStringLiteral("No network information backend: connections are unknown"));
        return;
    }
    // One change of network can move both properties, each with its own signal, so the slot
    // ignores which one fired and reads both.
    connect(m_information, &QNetworkInformation::reachabilityChanged, this,
            &NetworkInformationMonitor::onInformationChanged);
    connect(m_information, &QNetworkInformation::transportMediumChanged, this,
            &NetworkInformationMonitor::onInformationChanged);
}

QCoro::Task<QList<ConnectionKind>> NetworkInformationMonitor::currentConnections()
{
    auto connections = readNow();
    // Nothing is awaited here, so listeners hear of an accepted list before the caller receives
    // it.
    if (m_latest.accept(m_latest.startRead(), connections))
        Q_EMIT connectionsChanged(connections);
    co_return connections;
}

QList<ConnectionKind> NetworkInformationMonitor::readNow() const
{
    if (!m_information)
        return {};
    return connectionsFromNetworkInformation(m_information->reachability(), m_information->transportMedium());
}

void NetworkInformationMonitor::onInformationChanged()
{
    const auto connections = readNow();
    if (m_latest.accept(m_latest.startRead(), connections))
        Q_EMIT connectionsChanged(connections);
}

} // namespace velmo::connectivity
