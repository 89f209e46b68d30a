// Connection lists, the readings of NetworkManager's and Qt's values, and the fake monitor: all
// without a bus.
#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/connectivity_monitor.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/connectivity/network_information_monitor.h"
#include "platform/connectivity/network_manager_mapping.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmo;
using namespace velmo::connectivity;

using Kinds = QList<ConnectionKind>;
using Reachability = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

namespace {

// The order of these constants is also the order in which normalizedConnections has to list the
// kinds: wifi first, none last.
constexpr auto Wifi = ConnectionKind::Wifi;
constexpr auto Ethernet = ConnectionKind::Ethernet;
constexpr auto Mobile = ConnectionKind::Mobile;
constexpr auto Bluetooth = ConnectionKind::Bluetooth;
constexpr auto Vpn = ConnectionKind::Vpn;
constexpr auto Other = ConnectionKind::Other;
constexpr auto None = ConnectionKind::None;

// A spy keeps each emission as a list of QVariants, so at(index) picks the emission and at(0) its
// first argument. The index must be below spy.size(). A variant of another type would come out as
// an empty list, which here also means "unknown".
Kinds reported(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<Kinds>();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a twin ending in
// _data runs once for each row the twin adds, and the columns are found again by name and type.
class TestConnectionKinds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsAreDeduplicatedInOneOrder_data();
    void listsAreDeduplicatedInOneOrder();
    void namesForLogs();
    void latestConnectionsDropsOvertakenAndRepeatedAnswers();

    void connectionTypes_data();
    void connectionTypes();
    void deviceTypes_data();
    void deviceTypes();
    void managerStateDecidesNoneAndUnknown_data();
    void managerStateDecidesNoneAndUnknown();

    void networkInformationValues_data();
    void networkInformationValues();
    void withoutNetworkInformationBackendTheListIsEmpty();

    void fakeAnnouncesOnlyRealChanges();
    void heldFakeQueryAnswersWithTheListOfItsMoment();
};

// An empty list and {None} are two different answers: empty means that nothing is known, None that
// there is known to be no connection. Neither may turn into the other.
void TestConnectionKinds::listsAreDeduplicatedInOneOrder_data()
{
    QTest::addColumn<Kinds>("input");
    QTest::addColumn<Kinds>("expected");
    QTest::newRow("empty stays empty (unknown)") << Kinds{} << Kinds{};
    QTest::newRow("none stays none") << Kinds{None} << Kinds{None};
    QTest::newRow("twice wifi") << Kinds{Wifi, Wifi} << Kinds{Wifi};
    QTest::newRow("order of the system does not matter") << Kinds{Ethernet, Wifi} << Kinds{Wifi, Ethernet};
    // Nine entries with Vpn and Mobile twice come down to seven.
    QTest::newRow("every kind, shuffled and repeated")
        << Kinds{None, Vpn, Other, Mobile, Ethernet, Bluetooth, Wifi, Vpn, Mobile}
        << Kinds{Wifi, Ethernet, Mobile, Bluetooth, Vpn, Other, None};
}

void TestConnectionKinds::listsAreDeduplicatedInOneOrder()
{
    QFETCH(Kinds, input);
    QFETCH(Kinds, expected);
    QCOMPARE(normalizedConnections(input), expected);
}

void TestConnectionKinds::namesForLogs()
{
    // The kinds go in already sorted, so this fixes the names and the punctuation, not whether the
    // function sorts.
    QCOMPARE(describeConnections({Wifi, Ethernet, Mobile, Bluetooth, Vpn, Other, None}),
             QStringLiteral("[wifi, ethernet, mobile, bluetooth, vpn, other, none]"));
    // Unknown is logged as "[]", which keeps it apart from "[none]".
    QCOMPARE(describeConnections({}), QStringLiteral("[]"));
}

// startRead hands out a ticket when a read begins, and accept takes the answer with that ticket.
// It returns true when the answer is news, and false when a later read has already answered or the
// list is the one accepted last.
void TestConnectionKinds::latestConnectionsDropsOvertakenAndRepeatedAnswers()
{
    LatestConnections latest;
    // Both reads are under way before either answers, with slow holding the older ticket.
    const auto slow = latest.startRead();
    const auto fast = latest.startRead();
    QVERIFY(latest.accept(fast, {Wifi}));
    // The slower read started first: its older answer must not replace the newer one.
    QVERIFY(!latest.accept(slow, {Ethernet}));
    QCOMPARE(*latest.last(), Kinds{Wifi});
    // The same list again is no change; a different one is.
    QVERIFY(!latest.accept(latest.startRead(), {Wifi}));
    // From {Wifi} to {} and from {} to {None} are both changes, as unknown and offline count as
    // different lists.
    QVERIFY(latest.accept(latest.startRead(), {}));
    QCOMPARE(*latest.last(), Kinds{});
    QVERIFY(latest.accept(latest.startRead(), {None}));
}

void TestConnectionKinds::connectionTypes_data()
{
    QTest::addColumn<QString>("type");
    // Kinds are compared as int so that -1 can stand for an empty optional. That works as long as
    // no ConnectionKind has the value -1.
    QTest::addColumn<int>("kind"); // -1: the type does not tell
    QTest::newRow("wifi") << QStringLiteral("802-11-wireless") << int(Wifi);
    QTest::newRow("ethernet") << QStringLiteral("802-3-ethernet") << int(Ethernet);
    QTest::newRow("gsm") << QStringLiteral("gsm") << int(Mobile);
    QTest::newRow("cdma") << QStringLiteral("cdma") << int(Mobile);
    QTest::newRow("bluetooth") << QStringLiteral("bluetooth") << int(Bluetooth);
    QTest::newRow("vpn") << QStringLiteral("vpn") << int(Vpn);
    QTest::newRow("wireguard") << QStringLiteral("wireguard") << int(Vpn);
    QTest::newRow("bridge") << QStringLiteral("bridge") << -1;
    QTest::newRow("empty") << QString() << -1;
    // Types are matched exactly, so a known type in other letters tells no kind.
    QTest::newRow("case matters") << QStringLiteral("802-11-WIRELESS") << -1;
}

void TestConnectionKinds::connectionTypes()
{
    QFETCH(QString, type);
    QFETCH(int, kind);
    const auto found = nm::kindFromConnectionType(type);
    QCOMPARE(found ? int(*found) : -1, kind);
    // The rows hold no loopback type, so this must be false in each of them. The check after it
    // does not depend on the row.
    QVERIFY(!nm::isLoopbackType(type));
    QVERIFY(nm::isLoopbackType(QStringLiteral("loopback")));
}

void TestConnectionKinds::deviceTypes_data()
{
    // The values below need their u suffix: Qt Test compares the type of a value with that of its
    // column at run time, and an int does not pass for a uint.
    QTest::addColumn<uint>("deviceType");
    QTest::addColumn<int>("kind");
    QTest::newRow("ethernet") << 1u << int(Ethernet);
    QTest::newRow("wifi") << 2u << int(Wifi);
    QTest::newRow("bt") << 5u << int(Bluetooth);
    QTest::newRow("modem") << 8u << int(Mobile);
    QTest::newRow("wireguard") << 29u << int(Vpn);
    QTest::newRow("unknown") << 0u << -1;
    QTest::newRow("bridge") << 13u << -1;
    QTest::newRow("loopback") << 32u << -1;
}

void TestConnectionKinds::deviceTypes()
{
    QFETCH(uint, deviceType);
    QFETCH(int, kind);
    const auto found = nm::kindFromDeviceType(deviceType);
    QCOMPARE(found ? int(*found) : -1, kind);
}

// The state comes first where it says there is no connection: 10 to 40 give None, even with a
// bridge listed as Other. At 50 and 70 an empty list becomes Other, because something is connected
// that could not be read. With state 0 or no state the list alone decides, and an empty one stays
// empty.
void TestConnectionKinds::managerStateDecidesNoneAndUnknown_data()
{
    QTest::addColumn<Kinds>("active");
    QTest::addColumn<int>("state"); // -1: not given
    QTest::addColumn<Kinds>("expected");
    QTest::newRow("connected wifi") << Kinds{Wifi} << 70 << Kinds{Wifi};
    QTest::newRow("kinds are normalized") << Kinds{Ethernet, Wifi, Ethernet} << 70 << Kinds{Wifi, Ethernet};
    QTest::newRow("disconnected") << Kinds{} << 20 << Kinds{None};
    QTest::newRow("asleep") << Kinds{} << 10 << Kinds{None};
    QTest::newRow("disconnecting") << Kinds{} << 30 << Kinds{None};
    QTest::newRow("connecting") << Kinds{} << 40 << Kinds{None};
    QTest::newRow("a container bridge while disconnected") << Kinds{Other} << 20 << Kinds{None};
    QTest::newRow("connected, nothing readable") << Kinds{} << 70 << Kinds{Other};
    QTest::newRow("local only, nothing readable") << Kinds{} << 50 << Kinds{Other};
    QTest::newRow("unknown state, nothing listed") << Kinds{} << 0 << Kinds{};
    QTest::newRow("no state, nothing listed") << Kinds{} << -1 << Kinds{};
    QTest::newRow("unknown state, ethernet listed") << Kinds{Ethernet} << 0 << Kinds{Ethernet};
}

void TestConnectionKinds::managerStateDecidesNoneAndUnknown()
{
    QFETCH(Kinds, active);
    QFETCH(int, state);
    QFETCH(Kinds, expected);
    // Without this case -1 would reach the mapping as the uint 4294967295, a state of its own,
    // instead of as "not given".
    const auto managerState = state < 0 ? std::nullopt : std::optional<uint>(uint(state));
    QCOMPARE(nm::connectionsFromManager(active, managerState), expected);
}

// Reachability is looked at before the medium. Unknown gives an empty list although the medium
// says WiFi, and Disconnected gives None although it says Ethernet. Online, Site and Local all
// leave the kind to the medium, and an unknown medium then gives Other.
void TestConnectionKinds::networkInformationValues_data()
{
    QTest::addColumn<Reachability>("reachability");
    QTest::addColumn<Medium>("medium");
    QTest::addColumn<Kinds>("expected");
    QTest::newRow("unknown is empty, not none") << Reachability::Unknown << Medium::WiFi << Kinds{};
    QTest::newRow("disconnected") << Reachability::Disconnected << Medium::Ethernet << Kinds{None};
    QTest::newRow("online wifi") << Reachability::Online << Medium::WiFi << Kinds{Wifi};
    QTest::newRow("site ethernet") << Reachability::Site << Medium::Ethernet << Kinds{Ethernet};
    QTest::newRow("local cellular") << Reachability::Local << Medium::Cellular << Kinds{Mobile};
    QTest::newRow("online bluetooth") << Reachability::Online << Medium::Bluetooth << Kinds{Bluetooth};
    QTest::newRow("online, medium unknown") << Reachability::Online << Medium::Unknown << Kinds{Other};
}

void TestConnectionKinds::networkInformationValues()
{
    QFETCH(Reachability, reachability);
    QFETCH(Medium, medium);
    QFETCH(Kinds, expected);
    QCOMPARE(connectionsFromNetworkInformation(reachability, medium), expected);
}

void TestConnectionKinds::withoutNetworkInformationBackendTheListIsEmpty()
{
    // No backend has this name, so none gets loaded. The query must still finish, with the list
    // for "unknown" rather than None.
    NetworkInformationMonitor monitor(QStringLiteral("velmo-no-such-backend"));
    QVERIFY(!monitor.hasBackend());
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{});
}

void TestConnectionKinds::fakeAnnouncesOnlyRealChanges()
{
    FakeConnectivityMonitor fake({Ethernet, Wifi, Wifi});
    // The parentheses are for the preprocessor, which would otherwise split the macro's arguments
    // at the comma inside the braces.
    QCOMPARE(fake.connections(), (Kinds{Wifi, Ethernet}));
    QSignalSpy changes(&fake, &IConnectivityMonitor::connectionsChanged);

    fake.setConnections({Ethernet, Wifi}); // the same connections, listed otherwise
    fake.setConnections({None});
    fake.setConnections({None});
    fake.setConnections({});
    // Four calls, two signals: the first call gives the same list once normalized, the second
    // changes it to {None}, the third repeats that, the fourth changes it to {}.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(reported(changes, 0), Kinds{None});
    QCOMPARE(reported(changes, 1), Kinds{});
    QCOMPARE(test::awaitTask(fake.currentConnections()), Kinds{});
    // Reading connections() above did not count as a query; currentConnections() did.
    QCOMPARE(fake.queryCount(), 1);
}

void TestConnectionKinds::heldFakeQueryAnswersWithTheListOfItsMoment()
{
    FakeConnectivityMonitor fake({Wifi});
    fake.holdQueries();
    std::optional<Kinds> answer;
    // The pointers are parameters and not captures because the lambda is gone at the end of this
    // statement while its coroutine is still suspended. Parameters are copied into the coroutine's
    // frame; captures would dangle. The task is kept in query until the answer is in.
    auto query = [](FakeConnectivityMonitor *monitor, std::optional<Kinds> *out) -> QCoro::Task<> {
        *out = co_await monitor->currentConnections();
    }(&fake, &answer);
    // The list changes while the query is held, so the answer shows which moment it speaks for:
    // Wifi is from the start of the query, Mobile would be from its release.
    fake.setConnections({Mobile});
    QVERIFY(!answer);
    fake.releaseQueries();
    // The coroutine may resume from the event loop, which this macro keeps running until the
    // answer is there or its time is up.
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, Kinds{Wifi});
}

// Runs the slots under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestConnectionKinds)
#include "test_connection_kinds.moc"
