#include "platform/connectivity/network_manager_monitor.h"

#include "platform/connectivity/dbus_calls.h"
#include "platform/logging/log_category.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <vector>

namespace velmo::connectivity {

namespace {
const LogCategory kLog{QStringLiteral("Connectivity")};
} // namespace

namespace {

QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

std::optional<uint> unsignedProperty(const QVariantMap &properties, const QString &name)
{
    const auto it = properties.constFind(name);
    if (it == properties.constEnd())
        return std::nullopt;
    bool ok = false;
    const uint value = it->toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

void logReadFailure(const QString &what, const QDBusMessage &reply)
{
    kLog.warning(QStringLiteral("NetworkManager: could not read ") + what + QStringLiteral(": ")
                 + (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
}

// The kind of one activated connection: none for the loopback, and not answered when its device
// went away before it could be asked. The device is asked only when the connection's type does
// not tell.
struct ActiveKind {
    std::optional<ConnectionKind> kind;
    bool answered = true;
};

QCoro::Task<ActiveKind> kindOfActiveConnection(QDBusConnection bus, QString service, QVariantMap properties)
{
    const QString type = properties.value(QStringLiteral("Type")).toString();
    if (nm::isLoopbackType(type))
        co_return ActiveKind{};
    if (const auto kind = nm::kindFromConnectionType(type))
        co_return ActiveKind{kind};
    const auto devices = objectPaths(properties.value(QStringLiteral("Devices")));
    if (devices.isEmpty())
        co_return ActiveKind{ConnectionKind::Other};
    const auto reply = co_await dbus::replyOf(
        dbus::startGet(bus, service, devices.constFirst().path(), nm::deviceInterface(), QStringLiteral("DeviceType")));
    const auto deviceType = dbus::propertyOf(reply);
    if (!deviceType)
        co_return ActiveKind{ConnectionKind::Other, false};
    const uint number = deviceType->toUInt();
    if (number == nm::deviceTypeLoopback)
        co_return ActiveKind{};
    co_return ActiveKind{nm::kindFromDeviceType(number).value_or(ConnectionKind::Other)};
}

struct Reading {
    QList<ConnectionKind> connections;
    // False when a listed connection or its device did not answer: NetworkManager changed
    // between the reads (it removes a connection after listing it).
    bool complete = true;
};

QCoro::Task<Reading> readOnce(QDBusConnection bus, QString service)
{
    const auto managerReply =
        co_await dbus::replyOf(dbus::startGetAll(bus, service, nm::managerPath(), nm::managerInterface()));
    const auto manager = dbus::propertiesOf(managerReply);
    if (!manager) {
        logReadFailure(QStringLiteral("the manager"), managerReply);
        co_return Reading{};
    }
    const auto state = unsignedProperty(*manager, QStringLiteral("State"));
    if (nm::managerSaysDisconnected(state))
        co_return Reading{{ConnectionKind::None}};

    // Ask for every active connection at once, then take the answers in order.
    std::vector<QDBusPendingCall> calls;
    for (const auto &path : objectPaths(manager->value(QStringLiteral("ActiveConnections"))))
        calls.push_back(dbus::startGetAll(bus, service, path.path(), nm::activeConnectionInterface()));
    QList<ConnectionKind> kinds;
    bool complete = true;
    for (auto &call : calls) {
        const auto properties = dbus::propertiesOf(co_await dbus::replyOf(call));
        if (!properties) {
            complete = false;
            continue;
        }
        const auto connectionState = unsignedProperty(*properties, QStringLiteral("State"));
        if (connectionState && *connectionState != nm::activeConnectionActivated)
            continue;
        const auto active = co_await kindOfActiveConnection(bus, service, *properties);
        complete = complete && active.answered;
        if (active.kind)
            kinds.append(*active.kind);
    }
    co_return Reading{nm::connectionsFromManager(kinds, state), complete};
}

} // namespace

QCoro::Task<QList<ConnectionKind>> readNetworkManagerConnections(QDBusConnection bus, QString service)
{
    // A reading that caught NetworkManager in the middle of a change is done again rather than
    // reported half-read; a few times at most, in case an object never answers.
    constexpr int attempts = 3;
    Reading reading;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        reading = co_await readOnce(bus, service);
        if (reading.complete)
            break;
    }
    co_return reading.connections;
}

NetworkManagerMonitor::NetworkManagerMonitor(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service))
{
    // Matched on path, interface and first argument rather than on the service name: a service
    // name would make QtDBus look its owner up with a blocking call.
    m_bus.connect(QString(), nm::managerPath(), nm::managerInterface(), QStringLiteral("StateChanged"), this,
                  SLOT(onManagerStateChanged(uint)));
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString changedSignal = QStringLiteral("PropertiesChanged");
    const QString signature = QStringLiteral("sa{sv}as");
    m_bus.connect(QString(), nm::managerPath(), properties, changedSignal, {nm::managerInterface()}, signature, this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(QString(), QString(), properties, changedSignal, {nm::activeConnectionInterface()}, signature, this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

QCoro::Task<QList<ConnectionKind>> NetworkManagerMonitor::currentConnections()
{
    QPointer<NetworkManagerMonitor> self(this);
    const auto read = m_latest.startRead();
    auto connections = co_await readNetworkManagerConnections(m_bus, m_service);
    if (self)
        self->report(read, connections);
    co_return connections;
}

void NetworkManagerMonitor::onManagerStateChanged(uint)
{
    followChange();
}

void NetworkManagerMonitor::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                const QStringList &invalidated)
{
    static const QStringList watched{QStringLiteral("ActiveConnections"), QStringLiteral("State"),
                                     QStringLiteral("Type"), QStringLiteral("Devices")};
    if (interface != nm::managerInterface() && interface != nm::activeConnectionInterface())
        return;
    for (const auto &name : watched) {
        if (changed.contains(name) || invalidated.contains(name)) {
            followChange();
            return;
        }
    }
}

void NetworkManagerMonitor::followChange()
{
    // Changes come in bursts; one reading runs at a time and a change during it asks for another.
    m_changedAgain = true;
    if (m_rereading)
        return;
    m_rereading = true;
    rereadWhileChanging(this);
}

QCoro::Task<> NetworkManagerMonitor::rereadWhileChanging(QPointer<NetworkManagerMonitor> self)
{
    while (self && self->m_changedAgain) {
        self->m_changedAgain = false;
        const auto read = self->m_latest.startRead();
        const auto connections = co_await readNetworkManagerConnections(self->m_bus, self->m_service);
        if (!self)
            co_return;
        self->report(read, connections);
    }
    if (self)
        self->m_rereading = false;
}

void NetworkManagerMonitor::report(quint64 read, const QList<ConnectionKind> &connections)
{
    if (m_latest.accept(read, connections))
        Q_EMIT connectionsChanged(connections);
}

} // namespace velmo::connectivity
