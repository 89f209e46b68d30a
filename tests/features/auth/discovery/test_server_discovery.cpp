/*
 * Runs the server search over real loopback sockets while a fake clock holds time still. A test
 * scripts reply datagrams, points the search at the responder through its options, starts it and
 * lets the event loop carry the traffic until the signal spies show it. It then advances the clock
 * to close the three-second window, or ends the search early by cancelling or destroying it. The
 * port the probe came from is kept, so rebinding it tells whether the search has released its
 * socket. Wait for traffic before advancing the clock, or replies still in flight miss the window.
 */
#include "app/features/auth/data/discovery/server_discovery.h"
#include "support/await_task.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::auth;

namespace {

// Stands in for the media servers: listens on a loopback port, keeps every probe it receives and
// answers each with the scripted reply datagrams, in order, to the probe's sender.
class FakeResponder final : public QObject {
public:
    explicit FakeResponder(QList<QByteArray> replies = {}) : m_replies(std::move(replies))
    {
        // Port 0 lets the system pick a free port, so parallel runs don't collide. The QtTest
        // check macros only return from the current function, so a failed bind aborts the run
        // instead.
        if (!m_socket.bind(QHostAddress::LocalHost, 0))
            qFatal("fake responder: cannot bind a loopback port");
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            // One readyRead can stand for several datagrams, and the signal may not come again
            // while some are left unread, so the queue is drained.
            while (m_socket.hasPendingDatagrams()) {
                const auto probe = m_socket.receiveDatagram();
                probes.append(probe.data());
                senderPort = probe.senderPort();
                for (const auto &reply : std::as_const(m_replies))
                    m_socket.writeDatagram(reply, probe.senderAddress(), probe.senderPort());
            }
        });
    }

    // Only the target is overridden. The length of the window stays at its default, which the
    // tests below take to be 3 s.
    DiscoveryOptions options() const
    {
        DiscoveryOptions options;
        options.probeAddress = QHostAddress(QHostAddress::LocalHost);
        options.probePort = m_socket.localPort();
        return options;
    }

    QList<QByteArray> probes;
    // The port the search itself is bound to, as seen from here. It stays 0 until a probe has
    // arrived.
    quint16 senderPort = 0;

private:
    QUdpSocket m_socket;
    QList<QByteArray> m_replies;
};

// Plain concatenation with no JSON escaping, so arguments must not contain quotes or backslashes.
// Bytes pass through unchanged, which keeps the "ó" of "Salón" as UTF-8.
QByteArray reply(const char *id, const char *name, const char *address)
{
    return QByteArray(R"({"Id":")") + id + R"(","Name":")" + name + R"(","Address":")" + address + R"("})";
}

DiscoveredServer server(const char *id, const char *name, const char *address)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(address)};
}

QList<DiscoveredServer> reported(const QSignalSpy &spy)
{
    QList<DiscoveredServer> servers;
    for (const auto &arguments : spy)
        servers.append(arguments.at(0).value<DiscoveredServer>());
    return servers;
}

// The port is free again only once the search's socket is closed (it is bound without sharing).
bool portIsFree(quint16 port)
{
    // The local socket closes on return, so the check itself never keeps the port occupied.
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, port, QUdpSocket::DontShareAddress);
}

} // namespace

class TestServerDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void probesOnceAndReportsServersInArrivalOrderUntilTheWindowEnds()
    {
        // "b2" is sent before "a1" so that a result sorted by id would fail the comparison with
        // arrival order.
        FakeResponder responder(
            {reply("b2", "Salón", "http://192.0.2.7:8096"), reply("a1", "Estudio", "https://media.example:8920")});
        auto clock = std::make_shared<FakeClock>();
        ServerDiscovery search(clock, responder.options());
        QSignalSpy found(&search, &ServerDiscovery::serverFound);
        QSignalSpy finished(&search, &ServerDiscovery::finished);
        search.start();

        // Waiting runs the event loop in real time, but the fake clock doesn't move, so a slow
        // machine can't end the window early.
        QTRY_COMPARE(found.count(), 2);
        QCOMPARE(responder.probes, QList<QByteArray>{QByteArrayLiteral("Who is JellyfinServer?")});
        // The text is 22 bytes long; a trailing NUL or newline sent with it would make 23.
        QCOMPARE(responder.probes.first().size(), 22);
        const QList<DiscoveredServer> expected{server("b2", "Salón", "http://192.0.2.7:8096"),
                                               server("a1", "Estudio", "https://media.example:8920")};
        QCOMPARE(reported(found), expected);
        QCOMPARE(search.servers(), expected);

        // Pins the boundary: at 2999 ms the search still runs, and one more millisecond, 3000 in
        // total, ends it.
        clock->advance(2999ms);
        QVERIFY(search.isRunning());
        QCOMPARE(finished.count(), 0);
        clock->advance(1ms);
        QCOMPARE(finished.count(), 1);
        QVERIFY(search.isFinished());
        QVERIFY(portIsFree(responder.senderPort));
        QCOMPARE(clock->activeTimerCount(), 0);
        search.cancel(); // after the end: nothing more
        QCOMPARE(finished.count(), 1);
    }

    void sameIdTwiceKeepsTheFirstReply()
    {
        // Three replies must give two reports: "a1" as First, then "c3". Since "c3" is sent last,
        // its report shows that the repeated "a1" has already been read and dropped.
        FakeResponder responder({reply("a1", "First", "http://10.0.0.1:8096"),
                                 reply("a1", "Second", "http://10.0.0.2:8096"),
                                 reply("c3", "Other", "http://10.0.0.3:8096")});
        auto clock = std::make_shared<FakeClock>();
        ServerDiscovery search(clock, responder.options());
        QSignalSpy found(&search, &ServerDiscovery::serverFound);
        search.start();

        QTRY_COMPARE(found.count(), 2);
        QCOMPARE(reported(found),
                 (QList<DiscoveredServer>{server("a1", "First", "http://10.0.0.1:8096"),
                                          server("c3", "Other", "http://10.0.0.3:8096")}));
    }

    void malformedRepliesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("malformed");
        // The byte FF can't occur in UTF-8. Here and in the next row a backslash follows the hex
        // escape, which ends it; a hex digit there would be taken into the escape.
        QTest::newRow("not UTF-8") << QByteArray("{\"Id\":\"x\xff\",\"Name\":\"n\",\"Address\":\"http://h\"}");
        // C0 AF spreads the bits of 2F, a plain "/", over two bytes. UTF-8 forbids such longer
        // forms, so a strict decoder has to refuse it.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"Id\":\"\xc0\xaf\",\"Name\":\"n\",\"Address\":\"http://h\"}");
        QTest::newRow("not JSON") << QByteArrayLiteral("Jellyfin here");
        QTest::newRow("truncated JSON") << QByteArray(R"({"Id":"x","Name":"n","Address":"http)");
        // UDP allows a payload of zero bytes, and it still arrives as a datagram to be read.
        QTest::newRow("empty datagram") << QByteArray();
        QTest::newRow("array") << QByteArray(R"([{"Id":"x","Name":"n","Address":"http://h"}])");
        QTest::newRow("text") << QByteArray(R"("x")");
        QTest::newRow("Id a number") << QByteArray(R"({"Id":17,"Name":"n","Address":"http://h"})");
        QTest::newRow("Name missing") << QByteArray(R"({"Id":"x","Address":"http://h"})");
        QTest::newRow("Address null") << QByteArray(R"({"Id":"x","Name":"n","Address":null})");
        // Replies use capitalised keys and the match is case-sensitive. The lower-case form is the
        // one toJson() writes, so a stored record doesn't pass as a reply.
        QTest::newRow("keys in lower case") << QByteArray(R"({"id":"x","name":"n","address":"http://h"})");
    }
    void malformedRepliesAreIgnored()
    {
        QFETCH(QByteArray, malformed);
        // The valid reply comes last: once it is reported, the malformed one has been read.
        FakeResponder responder({malformed, reply("ok", "Valid", "http://127.0.0.1:8096")});
        auto clock = std::make_shared<FakeClock>();
        ServerDiscovery search(clock, responder.options());
        QSignalSpy found(&search, &ServerDiscovery::serverFound);
        search.start();

        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(reported(found), QList<DiscoveredServer>{server("ok", "Valid", "http://127.0.0.1:8096")});
        QVERIFY(search.isRunning());
    }

    void noReplyEndsEmptyWhenTheWindowEnds()
    {
        FakeResponder responder;
        auto clock = std::make_shared<FakeClock>();
        ServerDiscovery search(clock, responder.options());
        QSignalSpy finished(&search, &ServerDiscovery::finished);
        search.start();
        // The probe must have arrived before the port is checked: with senderPort still 0,
        // portIsFree() would bind any free port and prove nothing.
        QTRY_COMPARE(responder.probes.size(), 1);

        clock->advance(3s);
        QCOMPARE(finished.count(), 1);
        QVERIFY(search.servers().isEmpty());
        QVERIFY(portIsFree(responder.senderPort));
    }

    void cancelOrDestroyClosesTheSocketAtOnce_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroy") << true;
    }
    void cancelOrDestroyClosesTheSocketAtOnce()
    {
        QFETCH(bool, destroy);
        FakeResponder responder;
        auto clock = std::make_shared<FakeClock>();
        // Held by pointer so that one row can destroy the search while it is still running.
        auto search = std::make_unique<ServerDiscovery>(clock, responder.options());
        QSignalSpy finished(search.get(), &ServerDiscovery::finished);
        search->start();
        QTRY_COMPARE(responder.probes.size(), 1);
        QVERIFY(responder.senderPort != 0);
        // Shows that portIsFree() does notice a port in use, which gives the opposite result below
        // its meaning.
        QVERIFY(!portIsFree(responder.senderPort));

        if (destroy) {
            search.reset();
        } else {
            search->cancel();
            // No event loop runs between the call and this check, so cancel() has to emit finished
            // before it returns. The second cancel() must add nothing.
            QCOMPARE(finished.count(), 1);
            QVERIFY(search->isFinished());
            search->cancel();
            QCOMPARE(finished.count(), 1);
        }
        QVERIFY(portIsFree(responder.senderPort));
        QCOMPARE(clock->activeTimerCount(), 0);
    }

    void cancelFromTheListenerStopsAtTheFirstServer()
    {
        FakeResponder responder({reply("a1", "One", "http://h1"), reply("b2", "Two", "http://h2")});
        auto clock = std::make_shared<FakeClock>();
        auto search = std::make_unique<ServerDiscovery>(clock, responder.options());
        QList<DiscoveredServer> seen;
        // The search is destroyed inside its own signal, so it must not touch its members after
        // emitting. The server is copied into the list first, which keeps the result independent
        // of the search's lifetime.
        connect(search.get(), &ServerDiscovery::serverFound, this, [&](const DiscoveredServer &found) {
            seen.append(found);
            search.reset(); // the step is closed as soon as it sees a server
        });
        search->start();
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first().id, QStringLiteral("a1"));
        QVERIFY(portIsFree(responder.senderPort));
    }

    void probeThatCannotBeSentEndsEmptyLater()
    {
        auto clock = std::make_shared<FakeClock>();
        DiscoveryOptions options;
        options.probeAddress = QHostAddress(QHostAddress::LocalHostIPv6); // the socket is IPv4 only
        options.probePort = 7359;
        ServerDiscovery search(clock, options);
        QSignalSpy found(&search, &ServerDiscovery::serverFound);
        QSignalSpy finished(&search, &ServerDiscovery::finished);
        search.start();
        QCOMPARE(finished.count(), 0); // never from inside start()
        // The clock is never advanced in this test, so the failed send must end the search without
        // waiting for the window.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(found.count(), 0);
        QCOMPARE(clock->activeTimerCount(), 0);
    }

    void allServersWaitsForTheEnd()
    {
        FakeResponder responder({reply("a1", "One", "http://h1"), reply("b2", "Two", "http://h2")});
        auto clock = std::make_shared<FakeClock>();
        ServerDiscovery search(clock, responder.options());
        QSignalSpy found(&search, &ServerDiscovery::serverFound);
        search.start();
        // Requested while the replies are still on their way: the task must deliver the full list
        // at the end, not the servers known at this moment.
        auto all = search.allServers();
        QTRY_COMPARE(found.count(), 2);
        clock->advance(3s);
        QCOMPARE(test::awaitTask(std::move(all)),
                 (QList<DiscoveredServer>{server("a1", "One", "http://h1"), server("b2", "Two", "http://h2")}));
    }

    void collectOwnsItsSearchToTheEnd()
    {
        FakeResponder responder;
        auto clock = std::make_shared<FakeClock>();
        // The task is the only handle the test holds, so the search behind it has to stay alive by
        // itself. The probe arrives before anything awaits the task, so the work starts with the
        // call.
        auto all = collectDiscoveredServers(clock, responder.options());
        QTRY_COMPARE(responder.probes.size(), 1);
        clock->advance(3s);
        QVERIFY(test::awaitTask(std::move(all)).isEmpty());
        QVERIFY(portIsFree(responder.senderPort));
    }

    void recordJsonRoundTrip()
    {
        const auto record = server("id-1", "Casa", "http://casa:8096");
        const auto json = record.toJson();
        // ordered_json keeps insertion order, so the exact text also fixes the order of the keys.
        const std::string expected = R"({"id":"id-1","name":"Casa","address":"http://casa:8096"})";
        QCOMPARE(json.dump(), expected);
        QCOMPARE(DiscoveredServer::fromJson(json).value(), record);
        const auto missingAddress = nlohmann::ordered_json::parse(R"({"id":"x","name":"n"})");
        const auto numericId = nlohmann::ordered_json::parse(R"({"id":1,"name":"n","address":"a"})");
        // A missing field and a field of the wrong type both give an empty result, not a record
        // with defaults.
        QVERIFY(!DiscoveredServer::fromJson(missingAddress));
        QVERIFY(!DiscoveredServer::fromJson(numericId));
        // Two records built separately but equal must hash alike, or lookups in hashed containers
        // would miss them.
        QCOMPARE(qHash(record), qHash(server("id-1", "Casa", "http://casa:8096")));
    }
};

// Sockets and signals need only a core application, so this runs without a display.
QTEST_GUILESS_MAIN(TestServerDiscovery)
#include "test_server_discovery.moc"
