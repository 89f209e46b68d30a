// The stream of connection kinds over a fake monitor, and the Wi-Fi rule.
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/connectivity/wifi_rule.h"
#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/fake_connectivity_monitor.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::core;
using connectivity::ConnectionKind;
using connectivity::FakeConnectivityMonitor;

using Kinds = QList<ConnectionKind>;

namespace {

// Short names let the tests write lists such as {Wifi, Ethernet}; None is a kind of its own, so
// {None} has one element and differs from the empty list.
constexpr auto Wifi = ConnectionKind::Wifi;
constexpr auto Ethernet = ConnectionKind::Ethernet;
constexpr auto Mobile = ConnectionKind::Mobile;
constexpr auto Bluetooth = ConnectionKind::Bluetooth;
constexpr auto Vpn = ConnectionKind::Vpn;
constexpr auto Other = ConnectionKind::Other;
constexpr auto None = ConnectionKind::None;

// Joins one fake monitor to one container through the provider override. The constructor relies on
// the declaration order: the monitor is built first because the container's override takes it. The
// listener captures this, so a harness must stay where it was built while it is subscribed.
struct Harness {
    explicit Harness(Kinds initial)
        : monitor(std::make_shared<FakeConnectivityMonitor>(std::move(initial))),
          container(std::vector<state::Override>{connectivityMonitorProvider.overrideWithValue(monitor)})
    {}

    // Listens to the cell (from its current value on) and keeps every settled list it shows.
    void listen()
    {
        subscription = container.listen(
            downloadConnectivityProvider,
            [this](const state::AsyncValue<Kinds> &value) {
                // The two checks are separate, and a state that is neither an error nor data adds
                // nothing. That is why the wait for the first query's answer leaves no entry in
                // seen.
                if (value.isError())
                    ++errors;
                if (value.isData())
                    seen.append(*value.value());
            },
            true);
    }

    // Shared with the provider, so what a test sets here is what the cell observes.
    std::shared_ptr<FakeConnectivityMonitor> monitor;
    state::Container container;
    state::Subscription subscription;
    QList<Kinds> seen;
    int errors = 0;
};

} // namespace

// Each stream test builds its own Harness, so the query counts and the seen list start afresh and
// no cell lives on from one test to the next.
class TestConnectivityProviders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstTheQueryThenEveryChange();
    void aChangeDuringTheQueryWinsOverItsAnswer();
    void keptForTheWholeRun();
    void wifiRule_data();
    void wifiRule();
};

void TestConnectivityProviders::firstTheQueryThenEveryChange()
{
    // The fake starts with an empty list, which its first query then reports.
    Harness harness(Kinds{});
    harness.listen();
    // Unknown is a value of its own: an empty list, not an error and not [none].
    QTRY_COMPARE(harness.seen, QList<Kinds>{Kinds{}});
    QCOMPARE(harness.monitor->queryCount(), 1);

    // These changes are compared further down without waiting, so each must have reached the
    // listener by the time setConnections returns. Four calls leave three new entries, because the
    // second only reorders the first one's kinds.
    harness.monitor->setConnections({Wifi, Ethernet});
    harness.monitor->setConnections({Ethernet, Wifi}); // the same connections: nothing new
    harness.monitor->setConnections({None});
    harness.monitor->setConnections({Mobile});
    QCOMPARE(harness.seen, (QList<Kinds>{{}, {Wifi, Ethernet}, {None}, {Mobile}}));
    QCOMPARE(harness.errors, 0);
    // Still one query after the changes: they arrive through the monitor's own notices, not by
    // asking again.
    QCOMPARE(harness.monitor->queryCount(), 1);
}

void TestConnectivityProviders::aChangeDuringTheQueryWinsOverItsAnswer()
{
    Harness harness(Kinds{Wifi});
    // Held before listening starts, since listening is what sets off the query; held later, it
    // might already have been answered.
    harness.monitor->holdQueries();
    harness.listen();
    harness.monitor->setConnections({Ethernet});
    QCOMPARE(harness.seen, QList<Kinds>{Kinds{Ethernet}});

    // The query, asked while on Wi-Fi, answers late with that older list.
    harness.monitor->releaseQueries();
    // Waiting until the late answer has been delivered gives the next comparison its meaning.
    // Without the wait it would pass simply because the old list had not arrived yet.
    QTRY_COMPARE(harness.monitor->answerCount(), 1);
    QCOMPARE(harness.seen, QList<Kinds>{Kinds{Ethernet}});
    // Reads the cell itself as well: the listener's history alone would not show what a new reader
    // gets.
    QCOMPARE(harness.container.read(downloadConnectivityProvider).valueOrNone(), std::optional<Kinds>(Kinds{Ethernet}));
}

void TestConnectivityProviders::keptForTheWholeRun()
{
    Harness harness(Kinds{Ethernet});
    harness.listen();
    QTRY_COMPARE(harness.seen, QList<Kinds>{Kinds{Ethernet}});

    // Nobody listens any more: the cell stays and keeps following the monitor.
    harness.subscription.reset();
    // Lets the container do its pending work before the cell's existence is asked about, so the
    // answer does not come from a moment when its removal was merely still due.
    harness.container.flush();
    QVERIFY(harness.container.exists(downloadConnectivityProvider));
    harness.monitor->setConnections({Wifi});
    QCOMPARE(harness.container.read(downloadConnectivityProvider).valueOrNone(), std::optional<Kinds>(Kinds{Wifi}));
    // A cell that had been dropped and built again for the read would have asked the monitor a
    // second time.
    QCOMPARE(harness.monitor->queryCount(), 1);
}

// The rule holds when the list contains Wifi or Ethernet, whatever stands beside them. So
// {Ethernet, Vpn} counts, while {Vpn} alone does not, since it says nothing of the link beneath
// it.
void TestConnectivityProviders::wifiRule_data()
{
    QTest::addColumn<Kinds>("connections");
    QTest::addColumn<bool>("wifi");
    QTest::newRow("wifi") << Kinds{Wifi} << true;
    QTest::newRow("wifi and ethernet") << Kinds{Wifi, Ethernet} << true;
    QTest::newRow("wifi and mobile") << Kinds{Wifi, Mobile} << true;
    QTest::newRow("wifi under a vpn") << Kinds{Wifi, Vpn} << true;
    QTest::newRow("ethernet counts like wifi") << Kinds{Ethernet} << true;
    QTest::newRow("ethernet under a vpn") << Kinds{Ethernet, Vpn} << true;
    QTest::newRow("ethernet and mobile") << Kinds{Ethernet, Mobile} << true;
    QTest::newRow("a vpn alone") << Kinds{Vpn} << false;
    QTest::newRow("mobile") << Kinds{Mobile} << false;
    QTest::newRow("bluetooth") << Kinds{Bluetooth} << false;
    QTest::newRow("other") << Kinds{Other} << false;
    QTest::newRow("none") << Kinds{None} << false;
    QTest::newRow("unknown") << Kinds{} << false;
}

void TestConnectivityProviders::wifiRule()
{
    // The fetched names and types must match the columns declared in wifiRule_data exactly.
    QFETCH(Kinds, connections);
    QFETCH(bool, wifi);
    QCOMPARE(countsAsWifi(connections), wifi);
}

QTEST_GUILESS_MAIN(TestConnectivityProviders)
#include "test_connectivity_providers.moc"
