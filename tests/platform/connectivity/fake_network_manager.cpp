/*
 * Plays the NetworkManager service on the session bus from a table of objects, their interfaces
 * and properties. setNetwork rebuilds the table from a list of connections, and handleMessage
 * answers Get and GetAll from it. The change methods update the table before they send their
 * signals, so a client that reads back on a signal finds the new values. A mutex guards the table
 * and is released before a signal goes out.
 */
#include "fake_network_manager.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutexLocker>

namespace velmo::test {

namespace {

const QString root = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString nextConnectionName()
{
    // connectToBus returns the existing connection when a name is used again, so the counter gives
    // each fake its own.
    static int count = 0;
    return QStringLiteral("velmo-fake-network-manager-") + QString::number(++count);
}

} // namespace

FakeNetworkManager::FakeNetworkManager(QString service, const QList<ActiveConnection> &connections, uint state)
    : m_service(std::move(service)), m_connectionName(nextConnectionName()),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    setNetwork(connections, state);
    // The service name is claimed last, when the table is filled and the object answers, so a
    // client that sees the name appear can read at once. SubPath lets this one object answer for
    // the paths below root too. The first step that fails leaves m_onBus false.
    m_onBus = m_connection.isConnected() && m_connection.registerVirtualObject(root, this, QDBusConnection::SubPath)
        && m_connection.registerService(m_service);
}

FakeNetworkManager::~FakeNetworkManager()
{
    m_connection.unregisterService(m_service);
    m_connection.unregisterObject(root, QDBusConnection::UnregisterTree);
    // This only drops the name: the connection closes once m_connection, which still refers to it,
    // is destroyed.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString FakeNetworkManager::activePath(int index) const
{
    // Indexes start at 0 and paths at 1, so index 0 is ActiveConnection/1.
    return root + QStringLiteral("/ActiveConnection/") + QString::number(index + 1);
}

void FakeNetworkManager::setNetwork(const QList<ActiveConnection> &connections, uint state)
{
    QMutexLocker lock(&m_mutex);
    m_objects.clear();
    m_missedReads.clear();
    m_state = state;
    QList<QDBusObjectPath> active;
    for (int i = 0; i < connections.size(); ++i) {
        const auto &connection = connections.at(i);
        const QString path = activePath(i);
        active.append(QDBusObjectPath(path));
        // The path is already in the active list, so the manager names a connection whose object
        // can't be read.
        if (!connection.answers)
            continue;
        // The object exists here, but its first reads will fail.
        if (connection.missedReads > 0)
            m_missedReads[path] = connection.missedReads;
        QList<QDBusObjectPath> devices;
        // Without a device type the connection has an empty device list.
        if (connection.deviceType) {
            const QString device = root + QStringLiteral("/Devices/") + QString::number(i + 1);
            devices.append(QDBusObjectPath(device));
            m_objects[device][deviceInterface] = {
                {QStringLiteral("DeviceType"), *connection.deviceType},
                {QStringLiteral("Interface"), QString(QStringLiteral("dev") + QString::number(i))}};
        }
        m_objects[path][activeInterface] = {{QStringLiteral("Type"), connection.type},
                                            {QStringLiteral("State"), connection.state},
                                            {QStringLiteral("Devices"), QVariant::fromValue(devices)},
                                            {QStringLiteral("Vpn"), connection.type == QLatin1String("vpn")}};
    }
    // Comes last because the list of active paths is complete only now.
    m_objects[root][managerInterface] = {{QStringLiteral("ActiveConnections"), QVariant::fromValue(active)},
                                         {QStringLiteral("State"), state},
                                         {QStringLiteral("NetworkingEnabled"), true},
                                         {QStringLiteral("Version"), QStringLiteral("1.42.4")}};
}

void FakeNetworkManager::changeNetwork(const QList<ActiveConnection> &connections, uint state)
{
    // Must be read before setNetwork overwrites it.
    const uint before = m_state;
    setNetwork(connections, state);
    QVariantMap changed;
    {
        // setNetwork takes the same mutex, so the lock can only be taken after it returns.
        QMutexLocker lock(&m_mutex);
        const auto &manager = m_objects[root][managerInterface];
        changed = {{QStringLiteral("ActiveConnections"), manager.value(QStringLiteral("ActiveConnections"))},
                   {QStringLiteral("State"), state}};
    }
    emitPropertiesChanged(root, managerInterface, changed);
    // PropertiesChanged goes out on every call, StateChanged only when the state differs.
    if (state != before) {
        auto signal = QDBusMessage::createSignal(root, managerInterface, QStringLiteral("StateChanged"));
        signal << state;
        m_connection.send(signal);
    }
}

void FakeNetworkManager::changeConnectionState(int index, uint state)
{
    const QString path = activePath(index);
    {
        QMutexLocker lock(&m_mutex);
        // The index must be that of a connection that answers: operator[] would otherwise add an
        // object with nothing but a State.
        m_objects[path][activeInterface][QStringLiteral("State")] = state;
    }
    emitPropertiesChanged(path, activeInterface, {{QStringLiteral("State"), state}});
}

void FakeNetworkManager::emitUnchangedState()
{
    // Repeats the current value, so clients get a signal with no change behind it.
    emitPropertiesChanged(root, managerInterface, {{QStringLiteral("State"), m_state}});
}

void FakeNetworkManager::emitPropertiesChanged(const QString &path, const QString &interface,
                                               const QVariantMap &changed)
{
    auto signal = QDBusMessage::createSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without a value; there are none.
    signal << interface << changed << QStringList();
    m_connection.send(signal);
}

QString FakeNetworkManager::introspect(const QString &) const
{
    return {};
}

bool FakeNetworkManager::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Returns true because an error reply is still an answer; false would leave the message
    // unhandled.
    const auto fail = [&](const char *name, const QString &text) {
        connection.send(message.createErrorReply(QString::fromLatin1(name), text));
        return true;
    };
    const auto arguments = message.arguments();
    if (message.interface() != propertiesInterface || arguments.isEmpty())
        return fail("org.freedesktop.DBus.Error.UnknownMethod", message.member());

    // Copied under the lock, so the reply is built after it is released.
    QVariantMap properties;
    {
        QMutexLocker lock(&m_mutex);
        const auto object = m_objects.constFind(message.path());
        auto missed = m_missedReads.find(message.path());
        // Each Get or GetAll uses up one miss. With 2 set, the reads see 2 and 1 and fail, then 0
        // and pass; later values are negative and pass too.
        if (missed != m_missedReads.end() && missed.value()-- > 0)
            return fail("org.freedesktop.DBus.Error.UnknownObject", message.path());
        if (object == m_objects.constEnd())
            return fail("org.freedesktop.DBus.Error.UnknownObject", message.path());
        const auto interface = object->constFind(arguments.constFirst().toString());
        if (interface == object->constEnd())
            return fail("org.freedesktop.DBus.Error.UnknownInterface", arguments.constFirst().toString());
        properties = *interface;
    }
    if (message.member() == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(properties)));
        return true;
    }
    if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
        const QString name = arguments.at(1).toString();
        if (!properties.contains(name))
            return fail("org.freedesktop.DBus.Error.UnknownProperty", name);
        // The D-Bus Get call returns a variant, so the bare value has to be wrapped.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
        return true;
    }
    // Reached by Set, and by Get with the wrong number of arguments.
    return fail("org.freedesktop.DBus.Error.UnknownMethod", message.member());
}

} // namespace velmo::test
