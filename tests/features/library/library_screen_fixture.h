/*
 * Shows a single library screen on top of real app state whose storage, HTTP settings,
 * connectivity and download records are replaced by the fixture's own. A test fills `records` and
 * `extraOverrides`, calls signIn to build the container and settle the router, and then show to
 * load a screen on that container. After that it finds items by name, sends input and reads
 * location() to see where the router went. The container is shared by the screen, the router and
 * the kept subscriptions, so it is the last of them to go.
 */
#pragma once

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/time/clock.h"
#include "support/await_task.h"
#include "support/screens/screen_harness.h"
#include "support/screens/screen_input.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>
#include <vector>

namespace velmo::test {

// One library screen over a signed-in source (a fake media server or a share), on a fake clock,
// with the app's router kept alive as the root view keeps it. The screen is shown on its own; the
// router's location tells which page a tap opened.
struct LibraryScreenFixture {
    IsolatedUserDirs dirs;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Starts on Wi-Fi, since signIn waits for the catalogue to count as online.
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(
            QList<connectivity::ConnectionKind>{connectivity::ConnectionKind::Wifi});
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    // The downloads store's records (the offline catalogue reads the completed ones).
    QList<media::DownloadItem> records;
    // To be filled before signIn, which moves the entries out.
    std::vector<state::Override> extraOverrides;
    std::unique_ptr<state::Container> container;
    // Subscriptions held only to keep their providers in use; their callbacks do nothing.
    std::vector<state::Subscription> kept;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    ~LibraryScreenFixture()
    {
        // The screen was built on a reference to the container and the subscriptions listen to it,
        // so both go before it. Written out, the order doesn't hang on how the fields are
        // declared.
        harness.reset();
        kept.clear();
        container.reset();
    }

    // Makes `source` the active source and waits until the screens read it online.
    void signIn(const sources::MediaServer &source)
    {
        // Both timeouts are 30 seconds (30'000 ms), and the client gets the same fake clock as the
        // container, so they share one time.
        jellyfin::JellyfinHttpSettings settings;
        settings.connectTimeout = std::chrono::milliseconds(30'000);
        settings.receiveTimeout = std::chrono::milliseconds(30'000);
        settings.clock = clock;
        std::vector<state::Override> overrides{core::sharedPreferencesProvider.overrideWithValue(store),
                                               core::credentialStoreProvider.overrideWithValue(credentials),
                                               sources::jellyfinHttpSettingsProvider.overrideWithValue(settings),
                                               core::connectivityMonitorProvider.overrideWithValue(monitor),
                                               library::downloadRecordsProvider.overrideWithValue(records)};
        // Added after the fixture's own. The moved entries are spent, so a second signIn needs
        // `extraOverrides` filled again.
        for (auto &o : extraOverrides)
            overrides.push_back(std::move(o));
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        // The source is registered first, so that the active id set next names a configured
        // server.
        QVERIFY(awaitTask(container->read(sources::configuredServersProvider.notifier())->addServer(source)));
        QVERIFY(awaitTask(container->read(sources::activeServerIdProvider.notifier())->setActiveId(source.id)));
        // Without a listener the router could be dropped between two reads, and the location
        // reached would be lost with it.
        kept.push_back(container->listen(core::routerProvider, [](const std::shared_ptr<router::Router> &) {}));
        kept.push_back(container->listen(library::catalogOfflineProvider, [](const bool &) {}));
        // Waits until the source reads as online and the router has come to rest on home. A later
        // change of location then comes from the test's own action and not from a sign-in still
        // under way.
        QTRY_VERIFY(!container->read(library::catalogOfflineProvider));
        QTRY_COMPARE(location(), core::routes::home);
    }

    // Shows the screen `file` of the library module with `properties`.
    void show(const QString &file, const QVariantMap &properties = {}, QSize size = {1280, 900})
    {
        // Needs the container, so signIn has to come first. Calling show again replaces the
        // harness, and pointers taken from the earlier window must not be used any more.
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->showScreen(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Library/") + file), properties, size);
        QVERIFY(window);
        // The window is exposed before the test sends input. The screen may be ready later than
        // its window, so it is waited for separately.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(screen());
    }

    QQuickItem *screen() const { return harness ? harness->screenItem() : nullptr; }
    // To be called only once show has succeeded: unlike screen() and item(), it takes the screen
    // as given.
    QObject *model() const { return screen()->property("model").value<QObject *>(); }
    // Searches from the window's content item and not from the screen, so items placed beside the
    // screen are found too. Null before show.
    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    std::shared_ptr<router::Router> router() { return container->read(core::routerProvider); }
    QString location() { return router()->location(); }
    // Null before show, and also while nothing in the window has the focus.
    QQuickItem *focused() const { return window ? window->activeFocusItem() : nullptr; }
};

} // namespace velmo::test
