/*
 * Chooses where connection news comes from: NetworkManager while its name has an owner on the bus,
 * otherwise a fallback made when first needed. Presence is learned from the first query or from
 * the service watcher, and it decides both which source is read and whose change signals are let
 * through. Readings and forwarded changes alike carry a number from m_latest, which decides
 * whether they are still reported. The coroutines hold a QPointer and check it after a wait, since
 * the monitor may be gone by then.
 */
#include "platform/connectivity/system_connectivity_monitor.h"

#include "platform/connectivity/dbus_calls.h"
#include "platform/connectivity/kernel_connectivity_monitor.h"
#include "platform/connectivity/network_information_monitor.h"
#include "platform/connectivity/network_manager_monitor.h"
#include "platform/logging/log_category.h"

namespace velmo::connectivity {

namespace {
const LogCategory kLog{QStringLiteral("Connectivity")};
} // namespace

std::unique_ptr<IConnectivityMonitor> makeNetworkInformationMonitor()
{
    return std::make_unique<NetworkInformationMonitor>();
}

std::unique_ptr<IConnectivityMonitor> makeKernelConnectivityMonitor()
{
    return std::make_unique<KernelConnectivityMonitor>(QStringLiteral("/"), std::make_unique<NetlinkChangeSource>(),
                                                       systemRoutes(), systemLinkInfos());
}

// Members are initialised in the order the class declares them, so m_bus and m_service must stay
// declared before the monitor and the watcher built from them.
SystemConnectivityMonitor::SystemConnectivityMonitor(QDBusConnection bus, QString service, FallbackFactory makeFallback)
    : m_bus(std::move(bus)), m_service(std::move(service)), m_makeFallback(std::move(makeFallback)),
      m_networkManager(std::make_unique<NetworkManagerMonitor>(m_bus, m_service)),
      m_watcher(std::make_unique<QDBusServiceWatcher>(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange))
{
    connect(m_networkManager.get(), &IConnectivityMonitor::connectionsChanged, this,
            [this](const QList<ConnectionKind> &connections) {
                // The NetworkManager monitor lives on while the fallback is in use, so its signals
                // are dropped unless it is the current source.
                if (m_managerPresent == true)
                    onSourceChanged(connections);
            });
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { onOwnerChanged(newOwner); });
}

SystemConnectivityMonitor::~SystemConnectivityMonitor() = default;

QCoro::Task<QList<ConnectionKind>> SystemConnectivityMonitor::currentConnections()
{
    return query(QPointer<SystemConnectivityMonitor>(this));
}

QCoro::Task<QList<ConnectionKind>> SystemConnectivityMonitor::query(QPointer<SystemConnectivityMonitor> self)
{
    // The bus is asked only while presence is unknown; later the watcher keeps it up to date. No
    // answer counts as absent and leads to the fallback.
    if (!self->m_managerPresent) {
        const auto owned = co_await dbus::nameHasOwner(self->m_bus, self->m_service);
        if (!self)
            co_return QList<ConnectionKind>{};
        // The watcher may have answered meanwhile; it is the newer word.
        if (!self->m_managerPresent)
            self->setManagerPresent(owned.value_or(false));
    }
    co_return co_await readSource(self, self->m_latest.startRead());
}

QCoro::Task<QList<ConnectionKind>> SystemConnectivityMonitor::readSource(QPointer<SystemConnectivityMonitor> self,
                                                                         quint64 read)
{
    // A switch of source during the reading makes it read the new source.
    while (self) {
        IConnectivityMonitor *source = self->source();
        if (!source) {
            self->report(read, {});
            co_return QList<ConnectionKind>{};
        }
        QPointer<IConnectivityMonitor> asked(source);
        auto connections = co_await source->currentConnections();
        if (!self)
            co_return connections;
        // If NetworkManager leaves the bus while it is being read, sourceIfMade() gives the
        // fallback, or null when none is made yet; the list is then discarded and the loop reads
        // again. The null check on asked keeps a destroyed source from matching a missing one.
        if (asked && asked == self->sourceIfMade()) {
            self->report(read, connections);
            co_return connections;
        }
        // The next reading starts now, so it needs a number of its own rather than that of the
        // discarded one.
        read = self->m_latest.startRead();
    }
    co_return QList<ConnectionKind>{};
}

IConnectivityMonitor *SystemConnectivityMonitor::source()
{
    if (m_managerPresent == true)
        return m_networkManager.get();
    // A flag of its own, not a null check on m_fallback, so that a factory that yields nothing is
    // not run again at each reading.
    if (!m_fallbackMade) {
        m_fallbackMade = true;
        m_fallback = m_makeFallback ? m_makeFallback() : nullptr;
        if (m_fallback) {
            connect(m_fallback.get(), &IConnectivityMonitor::connectionsChanged, this,
                    [this](const QList<ConnectionKind> &connections) {
                        if (m_managerPresent == false)
                            onSourceChanged(connections);
                    });
        }
    }
    return m_fallback.get();
}

IConnectivityMonitor *SystemConnectivityMonitor::sourceIfMade() const
{
    // Unlike source(), this does not create the fallback, so comparing against it has no side
    // effect.
    if (m_managerPresent == true)
        return m_networkManager.get();
    return m_fallback.get();
}

void SystemConnectivityMonitor::setManagerPresent(bool present)
{
    // Unknown presence differs from both true and false, so the first word is always stored and
    // logged.
    if (m_managerPresent == present)
        return;
    m_managerPresent = present;
    kLog.info(present ? QStringLiteral("Reading connections from NetworkManager")
                      : QStringLiteral("NetworkManager is not on the bus; using the fallback"));
}

void SystemConnectivityMonitor::onOwnerChanged(const QString &newOwner)
{
    const bool present = !newOwner.isEmpty();
    // A handover from one owner straight to another leaves presence as it was, and nothing is read
    // again.
    if (m_managerPresent == present)
        return;
    // Has to come before readSource(), which picks the source by this value. The task returned
    // there is not awaited: QCoro starts it at once, and listeners get the list through report().
    setManagerPresent(present);
    readSource(QPointer<SystemConnectivityMonitor>(this), m_latest.startRead());
}

void SystemConnectivityMonitor::onSourceChanged(const QList<ConnectionKind> &connections)
{
    // Numbered on arrival, so a pushed list ranks after a reading that is still under way.
    report(m_latest.startRead(), connections);
}

void SystemConnectivityMonitor::report(quint64 read, const QList<ConnectionKind> &connections)
{
    if (!m_latest.accept(read, connections))
        return;
    kLog.info(QStringLiteral("Connections: ") + describeConnections(connections));
    Q_EMIT connectionsChanged(connections);
}

} // namespace velmo::connectivity
