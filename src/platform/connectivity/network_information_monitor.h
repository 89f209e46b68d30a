#pragma once

#include "platform/connectivity/connectivity_monitor.h"

#include <QNetworkInformation>
#include <QPointer>
#include <QString>

namespace velmo::connectivity {

// Qt's network information (its reachability and transport medium) as a connection list:
// unknown reachability gives the empty list, "disconnected" [none], anything reachable the kind
// of the medium ([other] when the medium is unknown).
QList<ConnectionKind> connectionsFromNetworkInformation(QNetworkInformation::Reachability reachability,
                                                        QNetworkInformation::TransportMedium medium);

// The connections as Qt's network information tells them, for systems without NetworkManager.
// Loads Qt's default backend (or the one named) once; without a backend the list stays empty.
class NetworkInformationMonitor final : public IConnectivityMonitor {
    Q_OBJECT

public:
    explicit NetworkInformationMonitor(QString backendName = {});

    QCoro::Task<QList<ConnectionKind>> currentConnections() override;
    bool hasBackend() const { return !m_information.isNull(); }

private:
    QList<ConnectionKind> readNow() const;
    void onInformationChanged();

    QPointer<QNetworkInformation> m_information;
    LatestConnections m_latest;
};

} // namespace velmo::connectivity
