// The system media controls: the handler published over MPRIS on a private session bus, read and
// driven by a D-Bus client as a desktop shell would; and a run without any session bus.
//
// Run under run_with_private_bus.sh, except withoutASessionBusPlaybackStillWorks, which runs
// with a session bus address that leads nowhere.
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "platform/logging/logger.h"
#include "platform/media_session/mpris_media_session.h"
#include "player_fixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QtTest>

#include <mutex>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::test;
using media::MediaItem;
using media_session::MprisMediaSession;

namespace {

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The standard D-Bus interface through which both property reads (Get) and change signals
// (PropertiesChanged) travel.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Keeps formatted log records for as long as it is in scope. Writing and reading take the same
// mutex, so records may come from another thread.
class CapturedLog final : public LogOutput {
public:
    // Registration waits for the constructor body, when the mutex and the list already exist; the
    // destructor body unregisters before they are destroyed.
    CapturedLog() { logger().addOutput(m_self); }
    ~CapturedLog() { logger().removeOutput(m_self); }
    void write(const LogRecord &record) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(record.formatted());
    }
    QStringList matching(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.filter(part);
    }

private:
    // The logger takes a shared_ptr, but this object lives on the test's stack. The empty deleter
    // keeps the last reference from deleting it.
    std::shared_ptr<LogOutput> m_self{this, [](LogOutput *) {}};
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A desktop shell's side: its own connection to the bus, asynchronous calls (the service answers
// from this same thread).
class MprisClient : public QObject {
public:
    explicit MprisClient(QString service)
        : m_service(std::move(service)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-client")))
    {
        // Subscribing in the constructor means that only changes made after the client exists are
        // collected. The string-based SLOT needs the parameter types spelled exactly as in the
        // slot's declaration.
        m_bus.connect(m_service, MprisMediaSession::kObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // The connection name is fixed, so it is given up here for the next client to open a fresh
    // connection. Two clients alive at once would share one.
    ~MprisClient() override { QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client")); }

    // Sends the call and runs a nested event loop until the answer arrives or 5 s pass. Other
    // events, such as property signals and the service's own work, are handled meanwhile.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        auto message = QDBusMessage::createMethodCall(m_service, MprisMediaSession::kObjectPath, interface, method);
        message.setArguments(arguments);
        QDBusPendingCallWatcher watcher(m_bus.asyncCall(message));
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // With the answer already in, nothing would be left to end the loop but the 5 s timer.
        if (!watcher.isFinished())
            loop.exec();
        return watcher.reply();
    }

    // An error or a call without an answer gives an invalid QVariant, which reads as an empty
    // string or false in the comparisons. Get wraps its result in a D-Bus variant, which is taken
    // off here.
    QVariant property(const QString &interface, const QString &name)
    {
        const auto reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The map arrives as a still encoded QDBusArgument, so it has to be streamed out rather than
    // converted with toMap().
    QVariantMap metadata()
    {
        const QVariant value = property(kPlayer, QStringLiteral("Metadata"));
        QVariantMap out;
        value.value<QDBusArgument>() >> out;
        return out;
    }

    // Names pile up over all signals received, duplicates included, and are not cleared between
    // steps. Look for a name with contains(), not by count.
    QStringList changedProperties;

private:
    Q_OBJECT
private Q_SLOTS:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == kPlayer)
            changedProperties += changed.keys();
    }

private:
    QString m_service;
    QDBusConnection m_bus;
};

// A D-Bus array of strings ("as"); anything else (a plain string too) gives nothing.
QStringList textList(const QVariant &value)
{
    // A string array may come still encoded or already turned into a QStringList, so both forms
    // are handled.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // The signature is checked before extraction, as streaming out a value of another type
        // would not give a usable list.
        if (argument.currentSignature() != QLatin1String("as"))
            return {};
        QStringList out;
        argument >> out;
        return out;
    }
    // The type is compared first because toStringList() turns a plain string into a list of one,
    // which would hide a wrongly typed property.
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList();
}

// The screen saver's inhibition service, on a connection of its own.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    FakeScreenSaver() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver")))
    {
        // The object is exported before the name is claimed, so whoever sees the name can already
        // call it. The flag stays false if either step fails, for example when the name is taken.
        registered =
            m_bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    ~FakeScreenSaver() override
    {
        // The name is released by hand because m_bus still refers to the connection until this
        // body has ended.
        m_bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
    }

    bool registered = false;
    // Cookies handed out and not yet returned, whereas inhibits counts every request ever made,
    // released or not.
    QSet<uint> held;
    int inhibits = 0;

public Q_SLOTS:
    uint Inhibit(const QString &, const QString &)
    {
        // Each request gets a new cookie: 41 first, then 42. Releasing an unknown cookie changes
        // nothing.
        held.insert(++m_next);
        ++inhibits;
        return m_next;
    }
    void UnInhibit(uint cookie) { held.remove(cookie); }

private:
    QDBusConnection m_bus;
    uint m_next = 40;
};

} // namespace

class TestMediaControls : public QObject {
    Q_OBJECT

private:
    // Only the presence of the variable counts, not its value. It also decides the opposite way
    // for the test that needs no bus.
    static bool onPrivateBus() { return qEnvironmentVariableIsSet("VELMO_PRIVATE_BUS"); }

    // The handler of a fixture, published over MPRIS on the session bus.
    std::shared_ptr<player::VelmoAudioHandler> startWithMpris(PlayerFixture &f, QString *service)
    {
        // Gives nullptr, with *service untouched, if the session cannot be created; callers check
        // the handler before using the name.
        auto created = MprisMediaSession::create(QDBusConnection::sessionBus(), {});
        if (!created)
            return nullptr;
        *service = (*created)->serviceName();
        std::shared_ptr<media_session::IMediaSession> mpris(std::move(*created));
        // The factory returns this one session on every call and must be in place before start().
        f.platform.makeMediaSession = [mpris] { return mpris; };
        return f.start();
    }

private Q_SLOTS:
    void publishesStatusAndMetadata()
    {
        if (!onPrivateBus())
            QSKIP("needs the private session bus of run_with_private_bus.sh");
        PlayerFixture f;
        QString service;
        auto handler = startWithMpris(f, &service);
        QVERIFY(handler);
        QCOMPARE(service, QStringLiteral("org.mpris.MediaPlayer2.velmo"));
        MprisClient client(service);
        QCOMPARE(client.property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
                 QStringLiteral("Korvel Velmo"));
        QCOMPARE(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QVERIFY(client.metadata().isEmpty());

        auto item = itemOf(QStringLiteral("m1"), QStringLiteral("Movie"), std::nullopt);
        // The year is expected back as the album text further down.
        item.productionYear = 2001;
        QVERIFY(awaitTask(
            handler->playMedia(QStringLiteral("u"), item, QStringLiteral("http://127.0.0.1:8096"), std::nullopt)));
        QCOMPARE(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        const auto metadata = client.metadata();
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Unknown"));
        QCOMPARE(textList(metadata.value(QStringLiteral("xesam:artist"))), QStringList{QStringLiteral("Korvel Velmo")});
        QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("2001"));
        // MPRIS lengths are in microseconds: 40 min is 2,400,000,000, more than a 32-bit int
        // holds, hence the LL on the first factor.
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), qlonglong(40LL * 60 * 1'000'000));
        QCOMPARE(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 MprisMediaSession::trackPath(QStringLiteral("m1")));
        QVERIFY(metadata.value(QStringLiteral("mpris:artUrl"))
                    .toString()
                    .endsWith(QStringLiteral("/Items/m1/Images/Primary?maxWidth=400")));
        QCOMPARE(client.property(kPlayer, QStringLiteral("CanGoNext")).toBool(), true);
        QCOMPARE(client.property(kPlayer, QStringLiteral("CanSeek")).toBool(), false);
        // Signals arrive later than the call that caused them, so this one is awaited. The next
        // check does not wait and relies on PlaybackStatus having come by then.
        QTRY_VERIFY(client.changedProperties.contains(QStringLiteral("Metadata")));
        QVERIFY(client.changedProperties.contains(QStringLiteral("PlaybackStatus")));

        // The shell's play-pause pauses; stop ends playback.
        client.call(kPlayer, QStringLiteral("PlayPause"));
        QTRY_VERIFY(!f.engine->isPlaying());
        QCOMPARE(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        client.call(kPlayer, QStringLiteral("Stop"));
        // Each retry asks the service again over D-Bus.
        QTRY_COMPARE(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QVERIFY(client.metadata().isEmpty());
        QCOMPARE(f.repository->reportsOf(QStringLiteral("stopped")).size(), 1);
    }

    void nextReachesTheHandlersSkipToNext()
    {
        if (!onPrivateBus())
            QSKIP("needs the private session bus of run_with_private_bus.sh");
        PlayerFixture f;
        QString service;
        auto handler = startWithMpris(f, &service);
        QVERIFY(handler);
        const QList<MediaItem> playlist{itemOf(QStringLiteral("e1"), QStringLiteral("Episode")),
                                        itemOf(QStringLiteral("e2"), QStringLiteral("Episode"))};
        handler->setEpisodePlaylist(playlist);
        QVERIFY(
            awaitTask(handler->playMedia(QStringLiteral("u1"), playlist[0], QStringLiteral("http://h"), std::nullopt)));
        MprisClient client(service);
        const auto reply = client.call(kPlayer, QStringLiteral("Next"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(handler->currentItem()->id, QStringLiteral("e2"));
        // Only e2 had its address looked up: e1 was started with an address given directly to
        // playMedia.
        QCOMPARE(f.repository->streamUrlRequests, QStringList{QStringLiteral("e2")});
        QTRY_COMPARE(client.metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                     MprisMediaSession::trackPath(QStringLiteral("e2")));
        client.call(kPlayer, QStringLiteral("Previous"));
        QTRY_COMPARE(handler->currentItem()->id, QStringLiteral("e1"));
    }

    void aSecondInstanceTakesANameOfItsOwn()
    {
        if (!onPrivateBus())
            QSKIP("needs the private session bus of run_with_private_bus.sh");
        auto first = MprisMediaSession::create(QDBusConnection::sessionBus(), {});
        QVERIFY(first);
        // A bus name belongs to a connection, so a second connection stands in for a second
        // process. The first session stays alive and keeps the plain name.
        auto otherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-instance"));
        {
            // The inner scope destroys the second session before its connection is dropped.
            auto second = MprisMediaSession::create(otherBus, {});
            QVERIFY2(second, second ? "" : qPrintable(second.error().message()));
            QCOMPARE((*second)->serviceName(),
                     QStringLiteral("org.mpris.MediaPlayer2.velmo.instance")
                         + QString::number(QCoreApplication::applicationPid()));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("second-instance"));
    }

    void theWakeLockHoldsTheScreenSaverWhilePlaying()
    {
        if (!onPrivateBus())
            QSKIP("needs the private session bus of run_with_private_bus.sh");
        FakeScreenSaver screenSaver;
        QVERIFY(screenSaver.registered);
        PlayerFixture f;
        f.platform.makeWakeLock = [] { return std::make_shared<power::ScreenSaverWakeLock>(); };
        auto handler = f.start();
        QVERIFY(
            awaitTask(handler->playMedia(QStringLiteral("u"), itemOf(QStringLiteral("m")), QString(), std::nullopt)));
        QTRY_COMPARE(screenSaver.held.size(), 1);
        awaitTask(handler->pause());
        QTRY_VERIFY(screenSaver.held.isEmpty());
        // Asked and released at once, before the answer came: nothing stays held.
        awaitTask(handler->play());
        awaitTask(handler->pause());
        // Waiting for the second request comes first: the set is already empty before it arrives,
        // so checking that alone could pass too early. Cookie 42 is then added and must be removed
        // again.
        QTRY_COMPARE(screenSaver.inhibits, 2);
        QTRY_VERIFY(screenSaver.held.isEmpty());
    }

    // The desktop's own platform, with no session bus to reach: logged, and the app plays.
    void withoutASessionBusPlaybackStillWorks()
    {
        if (onPrivateBus())
            QSKIP("runs without a session bus");
        // Must exist before start(), which is when the message is logged.
        CapturedLog log;
        PlayerFixture f;
        state::Container desktop;
        // Only the media session factory comes from the real platform provider; the rest of the
        // fixture's platform is left as it was.
        f.platform.makeMediaSession = desktop.read(player::audioHandlerPlatformProvider).makeMediaSession;
        auto handler = f.start();
        QVERIFY(handler);
        QVERIFY(!log.matching(QStringLiteral("Running without system media controls")).isEmpty());
        QVERIFY(
            awaitTask(handler->playMedia(QStringLiteral("u"), itemOf(QStringLiteral("m")), QString(), std::nullopt)));
        QVERIFY(handler->playbackState().playing);
        QCOMPARE(handler->nowPlaying()->id, QStringLiteral("m"));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop D-Bus needs without
// requiring a display.
QTEST_GUILESS_MAIN(TestMediaControls)
#include "test_media_controls.moc"
