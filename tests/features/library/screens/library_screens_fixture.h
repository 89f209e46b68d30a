/*
 * Starts the complete app window, already signed in, against a fake media server. The constructor
 * connects `library` to the server; a test then fills it, adds routes of its own and calls
 * start(), which builds the container if needed, loads the window and waits for home and the main
 * shell. From there the test acts on items found by name and checks the router's location, the
 * focus and the requests the server recorded. stop() takes down the window and the container but
 * leaves the stores and the server.
 */
#pragma once

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/jellyfin_client_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/library/presentation/screens/main_shell_model.h"
#include "app/shared/widgets/l10n.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/time/clock.h"
#include "support/await_task.h"
#include "support/fake_library.h"
#include "support/fake_media_server.h"
#include "support/screens/screen_harness.h"
#include "support/screens/screen_input.h"
#include "support/sources_fixture.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace velmo::test {

using connectivity::ConnectionKind;

// The whole app (root view, router, main shell) signed in to a Jellyfin source on a fake media
// server, over in-memory stores, a fake clock and a fake connectivity monitor. The test fills
// `library` before start(); the window opens on "/home".
struct LibraryScreensFixture {
    IsolatedUserDirs dirs;
    FakeMediaServer server;
    FakeLibrary library;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    sources::MediaServer source;
    // The downloads store's records (the offline catalogue reads the completed ones).
    QList<media::DownloadItem> records;
    // To be filled before the container is made, by makeContainer() or by the first start().
    std::vector<state::Override> extraOverrides;
    std::unique_ptr<state::Container> container;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    LibraryScreensFixture()
    {
        // The source points at the fake server's address, so what the app asks of it arrives
        // there.
        source = jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("SECRET-TOKEN-1"));
        // Connected while the library is still empty: tests fill it afterwards, and the answers
        // come from what it holds by then.
        library.install(server);
    }
    ~LibraryScreensFixture() { stop(); }

    // start() calls this when there is no container yet. A test calls it earlier to change
    // settings or providers before the window opens.
    void makeContainer()
    {
        jellyfin::JellyfinHttpSettings settings;
        settings.connectTimeout = std::chrono::milliseconds(30'000);
        settings.receiveTimeout = std::chrono::milliseconds(30'000);
        settings.clock = clock;
        // Besides the stores, the HTTP settings, the monitor and the records, the library's
        // translator is replaced, so its texts come from the L10n helper.
        std::vector<state::Override> overrides{
            core::sharedPreferencesProvider.overrideWithValue(store),
            core::credentialStoreProvider.overrideWithValue(credentials),
            sources::jellyfinHttpSettingsProvider.overrideWithValue(settings),
            core::connectivityMonitorProvider.overrideWithValue(monitor),
            library::downloadRecordsProvider.overrideWithValue(records),
            library::libraryTranslatorProvider.overrideWithValue(L10n::translator())};
        // Copied and not moved, so the same overrides serve again when a container is made after
        // stop().
        for (const auto &o : extraOverrides)
            overrides.push_back(o);
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        // The server is registered before it is made active. Both are done before a window exists,
        // so the app finds a signed-in source at launch and start() can wait for "/home".
        auto registry = container->read(sources::configuredServersProvider.notifier());
        QVERIFY(awaitTask(registry->addServer(source)));
        auto active = container->read(sources::activeServerIdProvider.notifier());
        QVERIFY(awaitTask(active->setActiveId(source.id)));
    }

    // Opens the main window at `size` and waits for the main shell.
    void start(QSize size = {1280, 720})
    {
        if (!container)
            makeContainer();
        // The harness refers to the container, which therefore has to exist by now and to stay
        // until the harness is gone.
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(window);
        // Resized before the wait for exposure, so the test begins with the layout for the size it
        // asked for.
        window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The location can change before the shell's items are made, so each has its own wait.
        QTRY_COMPARE(location(), QStringLiteral("/home"));
        // If the shell doesn't appear, the failure message carries the text of the error screen
        // when one is shown, and is empty otherwise.
        QTRY_VERIFY2(item(QStringLiteral("mainShell")),
                     qPrintable(item(QStringLiteral("screenFailedReason"))
                                    ? item(QStringLiteral("screenFailedReason"))->property("text").toString()
                                    : QString()));
    }

    void stop()
    {
        // The window's harness goes before the container it was built on. `window` is cleared as
        // well, so item() and focused() give null instead of reaching into a closed window. A
        // second call does nothing, which lets the destructor follow a stop() made by the test.
        harness.reset();
        window = nullptr;
        container.reset();
    }

    // Needs a container: valid from makeContainer() until stop().
    QString location() { return container->read(core::routerProvider)->location(); }

    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    // The first item of that name below `under`.
    static QQuickItem *inside(QQuickItem *under, const QString &name) { return findItem(under, name); }
    // The screen on top of the router's stack.
    QQuickItem *topScreen() const
    {
        // Null until the router's host exists. The host's `busy` property is true during a page
        // change; tests wait for it to clear before they take the page from here.
        auto *stack = item(QStringLiteral("routerHost"));
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QQuickItem *focused() const { return window ? window->activeFocusItem() : nullptr; }

    void setLayout(settings::AppLayoutMode mode)
    {
        // Waits for the setting to be changed, not for the window to follow; a test then waits for
        // the new shell's item.
        QVERIFY(awaitTask(container->read(settings::settingsProvider.notifier())->setLayoutMode(mode)));
    }

    // Counts from the server's start, so a test that looks for one more request notes the number
    // first: 2 before a retry, 3 after it.
    int count(const QByteArray &method, const QString &path) const { return int(server.requests(method, path).size()); }
    int gets(const QString &path) const { return count("GET", path); }
    // Requests whose path starts with `prefix` and holds `part`.
    QList<RecordedRequest> requestsLike(const QString &prefix, const QString &part) const
    {
        QList<RecordedRequest> found;
        for (const auto &request : server.requests()) {
            // Both conditions must hold: with "/Items/" and "/Images/", "/Items/m1/Images/Primary"
            // is taken and "/Items/m1" is not. The order of arrival is kept.
            if (request.path.startsWith(prefix) && request.path.contains(part))
                found.append(request);
        }
        return found;
    }
};

} // namespace velmo::test
