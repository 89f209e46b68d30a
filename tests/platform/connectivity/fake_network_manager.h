#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmo::test {

// A NetworkManager stand-in on a connection of its own to the (private) session bus: it owns the
// service name, answers Properties.Get and GetAll for the manager, its active connections and
// their devices, and sends the signals NetworkManager sends when they change.
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    struct ActiveConnection {
        QString type;                   // "Type", e.g. "802-11-wireless"
        uint state = 2;                 // "State": activated
        std::optional<uint> deviceType; // a device with this "DeviceType", else no device
        bool answers = true;            // false: listed, but its object is gone
        int missedReads = 0;            // its object answers only after this many reads
    };

    // NMState values.
    static constexpr uint asleep = 10;
    static constexpr uint disconnected = 20;
    static constexpr uint connecting = 40;
    static constexpr uint connectedGlobal = 70;
    static constexpr uint unknown = 0;

    // Joins the bus with this network already in place.
    explicit FakeNetworkManager(QString service = QStringLiteral("org.freedesktop.NetworkManager"),
                                const QList<ActiveConnection> &connections = {}, uint state = unknown);
    ~FakeNetworkManager() override;

    bool isOnBus() const { return m_onBus; }

    // Replaces the active connections and the manager state without telling anyone.
    void setNetwork(const QList<ActiveConnection> &connections, uint state);
    // setNetwork, then what NetworkManager emits: PropertiesChanged of the manager with
    // ActiveConnections and State, and StateChanged when the state changed.
    void changeNetwork(const QList<ActiveConnection> &connections, uint state);
    // Sets one active connection's "State" and emits its PropertiesChanged.
    void changeConnectionState(int index, uint state);
    // A PropertiesChanged of the manager that changes nothing.
    void emitUnchangedState();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void emitPropertiesChanged(const QString &path, const QString &interface, const QVariantMap &changed);
    QString activePath(int index) const;

    QString m_service;
    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_onBus = false;
    uint m_state = unknown;
    mutable QMutex m_mutex;                                // QtDBus may call handleMessage from its own thread
    QHash<QString, QHash<QString, QVariantMap>> m_objects; // path -> interface -> properties
    QHash<QString, int> m_missedReads;                     // path -> reads still to leave unanswered
};

} // namespace velmo::test
