/*
 * Drives the real main window from a test: a state container is built over in-memory stores, a
 * harness loads the QML on top of it, and helpers look up items and read their properties. Stores,
 * clock and responder belong to the fixture, not to the container, so they carry over when
 * container and window are rebuilt. Overrides have to be in place before the container is made,
 * and the item helpers need a started window. Teardown goes the other way, window before
 * container.
 */
#pragma once

#include "app/core/router/app_router.h"
#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/auth/data/repositories/auth_repository.h"
#include "app/features/auth/presentation/login/login_step.h"
#include "app/features/auth/presentation/providers/auth_controller.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/time/clock.h"
#include "support/auth_fixture.h"
#include "support/await_task.h"
#include "support/screens/screen_harness.h"

#include <QAccessible>
#include <QNetworkDatagram>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace velmo::test {

// Answers the discovery probe on a loopback port with the scripted reply datagrams.
class DiscoveryResponder final : public QObject {
public:
    DiscoveryResponder()
    {
        if (!m_socket.bind(QHostAddress::LocalHost, 0))
            qFatal("discovery responder: cannot bind a loopback port");
        // The replies are read when a probe arrives, so a test can fill or change them after the
        // fixture is built, up to the moment of the search.
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const auto probe = m_socket.receiveDatagram();
                ++probes;
                for (const auto &reply : std::as_const(replies))
                    m_socket.writeDatagram(reply, probe.senderAddress(), probe.senderPort());
            }
        });
    }

    auth::DiscoveryOptions options() const
    {
        auth::DiscoveryOptions options;
        options.probeAddress = QHostAddress(QHostAddress::LocalHost);
        options.probePort = m_socket.localPort();
        return options;
    }

    // The three-argument arg() substitutes in one pass, so a name such as "50%3" stays as it is
    // instead of picking up the address. Nothing is escaped for JSON: keep quotes and backslashes
    // out.
    static QByteArray reply(const QString &id, const QString &name, const QString &address)
    {
        return QStringLiteral(R"({"Id":"%1","Name":"%2","Address":"%3"})").arg(id, name, address).toUtf8();
    }

    QList<QByteArray> replies;
    int probes = 0;

private:
    QUdpSocket m_socket;
};

// The whole app (root view, router, login screen) over in-memory stores, a fake clock and a
// discovery that only asks the loopback responder.
struct LoginFixture {
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    DiscoveryResponder responder;
    // Added to the container's overrides by makeContainer().
    std::vector<state::Override> extraOverrides;
    std::unique_ptr<state::Container> container;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    ~LoginFixture() { stop(); }

    // Call it before start() to read providers or add servers while no window exists; start() then
    // keeps this container. Changes to extraOverrides after this call count only for the next
    // container.
    void makeContainer()
    {
        auto overrides = sourcesTestOverrides(store, credentials);
        overrides.push_back(auth::discoveryOptionsProvider.overrideWithValue(responder.options()));
        for (const auto &extra : extraOverrides)
            overrides.push_back(extra);
        container = std::make_unique<state::Container>(std::move(overrides), clock);
    }

    // Opens the main window and waits for the router to settle on `location`.
    void start(QSize size = {1280, 720}, const QString &location = QStringLiteral("/login"))
    {
        if (!container)
            makeContainer();
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(window);
        window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The parameter hides the method of the same name, hence the explicit this.
        QTRY_COMPARE(this->location(), location);
        // Other locations may show no login screen, so only this one waits for it and for its step
        // to come to rest.
        if (location == QStringLiteral("/login"))
            QTRY_VERIFY(screen() && settled());
    }

    // What a restart of the app sees: a new container and window over the same stores.
    void restart(const QString &location)
    {
        // The old harness was built on the old container and must be gone before that container is
        // replaced. The clock isn't reset, and extraOverrides apply again.
        stop();
        makeContainer();
        start({1280, 720}, location);
    }

    // The harness holds a window bound to the container, so it goes first. Clearing the raw
    // pointer makes item() return null afterwards. Calling it twice does no harm, which the
    // destructor relies on.
    void stop()
    {
        harness.reset();
        window = nullptr;
        container.reset();
    }

    // Needs a container, though not a window.
    QString location() { return container->read(core::routerProvider)->location(); }

    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    QQuickItem *screen() const { return item(QStringLiteral("loginScreen")); }
    // Like the other readers of screen properties, it doesn't check for null: use it once start()
    // has found the login screen. The QML enum arrives as an int.
    auth::LoginStep::Step step() const { return auth::LoginStep::Step(screen()->property("step").toInt()); }
    QQuickItem *switcher() const { return item(QStringLiteral("stepSwitcher")); }
    // No step change is running.
    bool settled() const { return switcher() && switcher()->property("liveCount").toInt() == 1; }
    // Follows the switcher's current item, so inStep() doesn't find an equally named item in a
    // step that is on its way out.
    QQuickItem *currentStep() const { return switcher()->property("currentItem").value<QQuickItem *>(); }
    // An item of the step on screen.
    QQuickItem *inStep(const QString &name) const { return findItem(currentStep(), name); }
    // The login screen's list of configured sources.
    QAbstractItemModel *serverList() const
    {
        // Both properties hold QObject pointers; the final cast gives null if "servers" isn't an
        // item model.
        auto *model = screen()->property("model").value<QObject *>();
        return qobject_cast<QAbstractItemModel *>(model->property("servers").value<QObject *>());
    }
    QQuickItem *snackBars() const { return item(QStringLiteral("snackBarHost")); }
    QString snackText() const { return snackBars()->property("currentText").toString(); }
    bool snackFloating() const { return snackBars()->property("currentFloating").toBool(); }
    int snackCount() const { return snackBars()->property("shownCount").toInt(); }

    auth::AuthState authState() { return container->read(auth::authControllerProvider); }
    // Runs the event loop until the provider has its list, unlike authState(), which takes the
    // current value at once.
    QList<sources::MediaServer> servers() { return awaitTask(container->future(sources::configuredServersProvider)); }
    void addServer(const sources::MediaServer &server)
    {
        // Goes through the notifier rather than writing to the store, so whatever watches the
        // provider can see the change.
        const auto added = awaitTask(container->read(sources::configuredServersProvider.notifier())->addServer(server));
        QVERIFY(added);
    }
};

// A null item or one without an accessible interface gives an empty name, so a comparison fails
// instead of crashing.
inline QString accessibleName(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// NoRole stands for the same two cases here.
inline QAccessible::Role accessibleRole(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->role() : QAccessible::NoRole;
}

} // namespace velmo::test
