// The NetworkManager monitor and the system monitor against a fake NetworkManager on a private
// session bus (see run_with_private_bus.sh).
#include "fake_network_manager.h"

#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/connectivity/network_information_monitor.h"
#include "platform/connectivity/network_manager_monitor.h"
#include "platform/connectivity/system_connectivity_monitor.h"
#include "support/await_task.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace velmo;
using namespace velmo::connectivity;
using test::FakeNetworkManager;

using Kinds = QList<ConnectionKind>;
using Active = FakeNetworkManager::ActiveConnection;
using ActiveList = QList<Active>;

namespace {

constexpr auto Wifi = ConnectionKind::Wifi;
constexpr auto Ethernet = ConnectionKind::Ethernet;
constexpr auto Mobile = ConnectionKind::Mobile;
constexpr auto Bluetooth = ConnectionKind::Bluetooth;
constexpr auto Vpn = ConnectionKind::Vpn;
constexpr auto Other = ConnectionKind::Other;
constexpr auto None = ConnectionKind::None;

// Connection types as NetworkManager itself spells them; the rows below use them for the
// connections of the fake.
const QString wifiType = QStringLiteral("802-11-wireless");
const QString ethernetType = QStringLiteral("802-3-ethernet");
constexpr uint activating = 1;
constexpr uint activated = 2;

// The real NetworkManager lives on the system bus. The monitors take their connection as an
// argument, which is what lets the tests point them at the private session bus instead.
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

} // namespace

// Each test makes its own fake and monitor and drops them at its end, so that a service name is
// free again for the next one. Tests of the system monitor use names of their own, which keeps
// them apart from the tests that claim NetworkManager's real name.
class TestNetworkManagerMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void readsTheKindsOfTheActiveConnections_data();
    void readsTheKindsOfTheActiveConnections();
    void followsChangesWhileWatched();
    void aBurstOfChangesEndsOnTheLatestList();
    void managerNotOnTheBusIsUnknown();

    void systemMonitorReadsNetworkManagerWhenPresent();
    void withoutNetworkManagerTheFallbackIsUsed();
    void withoutAnyBackendTheListIsEmptyNotNone();
    void switchesWhenNetworkManagerAppearsAndLeaves();
};

void TestNetworkManagerMonitor::initTestCase()
{
    // Fakes are registered on the session bus: only ever on a private one.
    QVERIFY2(qEnvironmentVariableIsSet("VELMO_PRIVATE_BUS"), "run through run_with_private_bus.sh");
    // Checked once here, since without a bus every later reading would fail for a reason that has
    // nothing to do with the monitors.
    QVERIFY2(bus().isConnected(), qPrintable(bus().lastError().message()));
}

void TestNetworkManagerMonitor::readsTheKindsOfTheActiveConnections_data()
{
    QTest::addColumn<ActiveList>("active");
    QTest::addColumn<uint>("state");
    QTest::addColumn<Kinds>("expected");

    const auto global = FakeNetworkManager::connectedGlobal;
    QTest::newRow("wifi only") << ActiveList{{wifiType}} << global << Kinds{Wifi};
    QTest::newRow("ethernet only") << ActiveList{{ethernetType}} << global << Kinds{Ethernet};
    // The fake lists ethernet first while wifi is expected first: the order of the result does not
    // follow the order of the active connections.
    QTest::newRow("wifi and ethernet") << ActiveList{{ethernetType}, {wifiType}} << global << Kinds{Wifi, Ethernet};
    QTest::newRow("mobile (gsm)") << ActiveList{{QStringLiteral("gsm")}} << global << Kinds{Mobile};
    QTest::newRow("mobile (cdma)") << ActiveList{{QStringLiteral("cdma")}} << global << Kinds{Mobile};
    QTest::newRow("two wifi connections, one kind") << ActiveList{{wifiType}, {wifiType}} << global << Kinds{Wifi};
    QTest::newRow("vpn over ethernet") << ActiveList{{QStringLiteral("vpn")}, {ethernetType}} << global
                                       << Kinds{Ethernet, Vpn};
    QTest::newRow("bluetooth") << ActiveList{{QStringLiteral("bluetooth")}} << global << Kinds{Bluetooth};
    // The third value is the device's type, consulted when the connection's type names no known
    // kind: "team" says nothing, device type 2 gives Wifi.
    QTest::newRow("type unknown: the device tells")
        << ActiveList{{QStringLiteral("team"), activated, 2u}} << global << Kinds{Wifi};
    QTest::newRow("neither tells: other")
        << ActiveList{{QStringLiteral("bridge"), activated, 13u}} << global << Kinds{Other};
    // Loopback is left out altogether and does not turn into Other, so ethernet remains alone.
    QTest::newRow("loopback is no connection")
        << ActiveList{{QStringLiteral("loopback"), activated, 32u}, {ethernetType}} << global << Kinds{Ethernet};
    QTest::newRow("still activating does not count")
        << ActiveList{{wifiType, activating}, {ethernetType}} << global << Kinds{Ethernet};
    // The first connection is still in the manager's list but can no longer be read. It must not
    // spoil the reading of the others.
    QTest::newRow("a connection gone between reads is skipped")
        << ActiveList{{wifiType, activated, std::nullopt, false}, {ethernetType}} << global << Kinds{Ethernet};
    // Unlike the row above, the wifi connection is expected in the result, so the monitor may not
    // settle for a first reading that lacks it.
    QTest::newRow("a half-done change is read again")
        << ActiveList{{wifiType, activated, std::nullopt, true, 1}, {ethernetType}} << global << Kinds{Wifi, Ethernet};
    // From here on the manager's state decides, as no connection is active. None means known to be
    // disconnected; the empty list of the last row means that nothing is known.
    QTest::newRow("disconnected: none") << ActiveList{} << FakeNetworkManager::disconnected << Kinds{None};
    QTest::newRow("asleep: none") << ActiveList{} << FakeNetworkManager::asleep << Kinds{None};
    QTest::newRow("connecting wifi: none")
        << ActiveList{{wifiType, activating}} << FakeNetworkManager::connecting << Kinds{None};
    QTest::newRow("unknown state, nothing active: unknown") << ActiveList{} << FakeNetworkManager::unknown << Kinds{};
}

void TestNetworkManagerMonitor::readsTheKindsOfTheActiveConnections()
{
    QFETCH(ActiveList, active);
    QFETCH(uint, state);
    QFETCH(Kinds, expected);
    FakeNetworkManager manager(QStringLiteral("org.freedesktop.NetworkManager"), active, state);
    // Without this check a fake that failed to register would look like an absent manager, and the
    // row expecting an empty list would pass for the wrong reason.
    QVERIFY(manager.isOnBus());
    NetworkManagerMonitor monitor(bus());
    QCOMPARE(test::awaitTask(monitor.currentConnections()), expected);
}

void TestNetworkManagerMonitor::followsChangesWhileWatched()
{
    FakeNetworkManager manager(QStringLiteral("org.freedesktop.NetworkManager"), {{ethernetType}},
                               FakeNetworkManager::connectedGlobal);
    NetworkManagerMonitor monitor(bus());
    // Connected before the first reading, whose announcement is then cleared, so that the counts
    // below start from zero.
    QSignalSpy changes(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});
    changes.clear(); // the first reading is announced too; what follows are the changes

    // A new connection appears (PropertiesChanged of the manager) but is still activating: no
    // change. The query's answer comes after the reading that notice started.
    manager.changeNetwork({{ethernetType}, {wifiType, activating}}, FakeNetworkManager::connectedGlobal);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});
    // An activating connection leaves the list at Ethernet, and a list that stays the same must
    // not be announced.
    QCOMPARE(changes.size(), 0);
    // It finishes activating: only the active connection says so.
    manager.changeConnectionState(1, activated);
    QTRY_COMPARE(lastReport(changes), (Kinds{Wifi, Ethernet}));

    // A notice that changes nothing is not reported; the disconnection after it is.
    manager.emitUnchangedState();
    // Sent after the notice without a change, so that by the time None arrives any wrong report of
    // the earlier notice would already be in the spy.
    manager.changeNetwork({}, FakeNetworkManager::disconnected);
    QTRY_COMPARE(lastReport(changes), Kinds{None});
    QCOMPARE(reports(changes), (QList<Kinds>{{Wifi, Ethernet}, {None}}));

    manager.changeNetwork({{QStringLiteral("gsm")}}, FakeNetworkManager::connectedGlobal);
    QTRY_COMPARE(lastReport(changes), Kinds{Mobile});
    // Counted since the clear: wifi with ethernet, then None, then Mobile.
    QCOMPARE(changes.size(), 3);
}

void TestNetworkManagerMonitor::aBurstOfChangesEndsOnTheLatestList()
{
    FakeNetworkManager manager(QStringLiteral("org.freedesktop.NetworkManager"), {{ethernetType}},
                               FakeNetworkManager::connectedGlobal);
    NetworkManagerMonitor monitor(bus());
    QSignalSpy changes(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});

    // The three changes follow one another without a return to the event loop, so the monitor may
    // still be busy with one when the next is told. How many lists it reports in between is left
    // open; only the last one is fixed.
    manager.changeNetwork({{wifiType}}, FakeNetworkManager::connectedGlobal);
    manager.changeNetwork({}, FakeNetworkManager::disconnected);
    manager.changeNetwork({{QStringLiteral("cdma")}, {wifiType}}, FakeNetworkManager::connectedGlobal);
    QTRY_COMPARE(lastReport(changes), (Kinds{Wifi, Mobile}));
    // Every report differs from the one before it.
    const auto all = reports(changes);
    // Starts at 1 because each entry is compared with its predecessor; with a single report there
    // is nothing to compare.
    for (qsizetype i = 1; i < all.size(); ++i)
        QVERIFY2(all.at(i) != all.at(i - 1), qPrintable(describeConnections(all.at(i))));
}

void TestNetworkManagerMonitor::managerNotOnTheBusIsUnknown()
{
    NetworkManagerMonitor monitor(bus(), QStringLiteral("org.velmo.test.NobodyHere"));
    // The empty list, not None: an absent manager says nothing about whether the machine is
    // connected.
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{});
}

void TestNetworkManagerMonitor::systemMonitorReadsNetworkManagerWhenPresent()
{
    const QString service = QStringLiteral("org.velmo.test.PresentManager");
    FakeNetworkManager manager(service, {{wifiType}}, FakeNetworkManager::connectedGlobal);
    // Set only when the factory runs, which shows that the fallback is not even made while
    // NetworkManager answers.
    bool fallbackMade = false;
    SystemConnectivityMonitor monitor(bus(), service, [&fallbackMade]() -> std::unique_ptr<IConnectivityMonitor> {
        fallbackMade = true;
        return std::make_unique<FakeConnectivityMonitor>(Kinds{Mobile});
    });
    QSignalSpy changes(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Wifi});
    // The answer is an optional, so "no" and "not decided yet" are different values; comparing
    // with an engaged one rules out the latter.
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(true));
    QVERIFY(!fallbackMade);

    manager.changeNetwork({{ethernetType}}, FakeNetworkManager::connectedGlobal);
    // The change comes from the manager and is observed on the system monitor, so it has to be
    // passed on.
    QTRY_COMPARE(lastReport(changes), Kinds{Ethernet});
}

void TestNetworkManagerMonitor::withoutNetworkManagerTheFallbackIsUsed()
{
    // The system monitor owns the fallback through the unique_ptr it is given. The QPointer only
    // observes it and turns null if it is destroyed.
    QPointer<FakeConnectivityMonitor> fallback;
    SystemConnectivityMonitor monitor(bus(), QStringLiteral("org.velmo.test.AbsentManager"),
                                      [&fallback]() -> std::unique_ptr<IConnectivityMonitor> {
                                          auto made = std::make_unique<FakeConnectivityMonitor>(Kinds{Ethernet});
                                          fallback = made.get();
                                          return made;
                                      });
    QSignalSpy changes(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(false));
    // Guards the dereference below: the pointer is null if the factory never ran or its monitor is
    // already gone.
    QVERIFY(fallback);

    fallback->setConnections({Wifi});
    // Compared at once, without a retry: the fallback's change has to be passed on within the call
    // to setConnections().
    QCOMPARE(lastReport(changes), Kinds{Wifi});
}

void TestNetworkManagerMonitor::withoutAnyBackendTheListIsEmptyNotNone()
{
    // Qt's network information with no backend to load.
    SystemConnectivityMonitor monitor(bus(), QStringLiteral("org.velmo.test.AbsentManager"), [] {
        return std::make_unique<NetworkInformationMonitor>(QStringLiteral("velmo-no-such-backend"));
    });
    // A fallback that cannot tell must come through as the empty list, since None would claim that
    // the machine is disconnected.
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{});

    // No fallback at all.
    SystemConnectivityMonitor bare(bus(), QStringLiteral("org.velmo.test.AbsentManager"), {});
    // With an empty factory there is nothing to call, and the answer has to be the same as for a
    // backend that failed to load.
    QCOMPARE(test::awaitTask(bare.currentConnections()), Kinds{});
}

void TestNetworkManagerMonitor::switchesWhenNetworkManagerAppearsAndLeaves()
{
    const QString service = QStringLiteral("org.velmo.test.ComingAndGoing");
    QPointer<FakeConnectivityMonitor> fallback;
    SystemConnectivityMonitor monitor(bus(), service, [&fallback]() -> std::unique_ptr<IConnectivityMonitor> {
        auto made = std::make_unique<FakeConnectivityMonitor>(Kinds{Mobile});
        fallback = made.get();
        return made;
    });
    QSignalSpy changes(&monitor, &IConnectivityMonitor::connectionsChanged);
    // Makes the monitor settle on the fallback first, so that the manager's arrival below is a
    // real switch.
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Mobile});

    // Held by pointer so that it can leave the bus in the middle of the test.
    auto manager =
        std::make_unique<FakeNetworkManager>(service, ActiveList{{ethernetType}}, FakeNetworkManager::connectedGlobal);
    QTRY_COMPARE(lastReport(changes), Kinds{Ethernet});
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(true));

    // While NetworkManager is there, the fallback's word does not count.
    fallback->setConnections({Wifi});
    // Comes after the fallback's change, so once None has arrived a wrongly forwarded Wifi would
    // already be among the reports.
    manager->changeNetwork({}, FakeNetworkManager::disconnected);
    QTRY_COMPARE(lastReport(changes), Kinds{None});
    QVERIFY(!reports(changes).contains(Kinds{Wifi}));

    // NetworkManager leaves: the fallback's current list.
    manager.reset();
    // Wifi was set while the fallback was being ignored. Getting it now, and not the initial
    // Mobile, shows that the fallback was kept and is asked for its present list.
    QTRY_COMPARE(lastReport(changes), Kinds{Wifi});
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(false));
    // A direct query has to agree with the last announcement after the switch.
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Wifi});
}

// Runs the tests under a QCoreApplication: D-Bus and the retrying comparisons need an event loop,
// but no display.
QTEST_GUILESS_MAIN(TestNetworkManagerMonitor)
#include "test_network_manager_monitor.moc"
