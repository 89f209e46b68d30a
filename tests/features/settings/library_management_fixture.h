/*
 * Lets a test drive the library management page in the full app window and check the outcome both
 * on screen and in the stores. A test sets the server's answer with routeLibraries() and calls
 * start(), which builds the container, adds and activates the source, subscribes to the library
 * cells, loads the window and pushes the page. The lookups then go from the window to the router's
 * stack, to the page on top and on to its model, so they need a start() that succeeded. What the
 * page changed is read below the UI, from the preference store and from the displayed-libraries
 * cell.
 */
#pragma once

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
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
#include "support/fake_media_server.h"
#include "support/screens/screen_harness.h"
#include "support/sources_fixture.h"
#include "support/test_env.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>
#include <vector>

namespace velmo::test {

using Json = nlohmann::ordered_json;

inline Json libraryJson(const QString &id, std::optional<QString> name)
{
    // The type is fixed to a movie collection, so tests vary only the id and the name.
    Json json = {{"Id", id.toStdString()}, {"Type", "CollectionFolder"}, {"CollectionType", "movies"}};
    // With no name the "Name" key is left out altogether, which is a different answer from an
    // empty string or a JSON null.
    if (name)
        json["Name"] = name->toStdString();
    return json;
}

inline FakeResponse librariesAnswer(const QList<Json> &libraries)
{
    // Starts as an explicit array: a default Json is null, so an empty list would otherwise be
    // sent as null and not as [].
    Json items = Json::array();
    for (const auto &library : libraries)
        items.push_back(library);
    // The total is the number of items sent, so two libraries give a TotalRecordCount of 2 and the
    // answer reads as one complete page.
    return FakeResponse::json({{"Items", items}, {"TotalRecordCount", items.size()}});
}

// The whole app window over a signed-in Jellyfin source on a fake media server, with the library
// management page pushed over "/home" as the settings entry pushes it. The container runs on a
// fake clock (the cells' retries and time limits wait for advance()); the main shell's watchers
// of the library cells are stood in for by subscriptions.
struct LibraryManagementFixture {
    IsolatedUserDirs dirs;
    FakeMediaServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(
            QList<connectivity::ConnectionKind>{connectivity::ConnectionKind::Wifi});
    // Default initialisers run in declaration order, so `server` must stay declared above this
    // member, which takes its base URL.
    sources::MediaServer source = jellyfinServer(QStringLiteral("ana"), server.baseUrl(), QStringLiteral("TOKEN-1"));
    std::unique_ptr<state::Container> container;
    std::vector<state::Subscription> watching;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    ~LibraryManagementFixture()
    {
        // The window goes first, while the container it was built on still exists, then the
        // subscriptions into that container, then the container itself.
        harness.reset();
        watching.clear();
        container.reset();
    }

    // Call it before start() for the libraries of the first load, as start() already begins to
    // watch the library cells.
    void routeLibraries(const QList<Json> &libraries)
    {
        server.route("GET", QStringLiteral("/UserViews"), librariesAnswer(libraries));
    }

    // A failed QVERIFY returns from start() only and the calling test runs on, so `window` may
    // still be null afterwards.
    void start(QSize size = {1280, 720})
    {
        jellyfin::JellyfinHttpSettings http;
        http.connectTimeout = std::chrono::milliseconds(30'000);
        http.receiveTimeout = std::chrono::milliseconds(30'000);
        // The same clock object is given to the container below, so one advance moves the
        // 30-second HTTP limits and the container's timers together.
        http.clock = clock;
        container = std::make_unique<state::Container>(
            std::vector<state::Override>{core::sharedPreferencesProvider.overrideWithValue(store),
                                         core::credentialStoreProvider.overrideWithValue(credentials),
                                         sources::jellyfinHttpSettingsProvider.overrideWithValue(http),
                                         core::connectivityMonitorProvider.overrideWithValue(monitor),
                                         library::downloadRecordsProvider.overrideWithValue({})},
            clock);
        // The source is stored before its id is made active, and each write is awaited, so the
        // window loads with both in place.
        QVERIFY(awaitTask(c().read(sources::configuredServersProvider.notifier())->addServer(source)));
        QVERIFY(awaitTask(c().read(sources::activeServerIdProvider.notifier())->setActiveId(source.id)));
        awaitTask(c().future(core::sharedPreferencesProvider));
        watch(library::catalogOfflineProvider);
        watch(library::displayedLibrariesProvider);

        harness = std::make_unique<ScreenHarness>(c());
        window = harness->loadWindow(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml")));
        QVERIFY(window);
        window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Waits for home to be the current location before pushing, so that the page has home
        // beneath it in the stack.
        QTRY_COMPARE(location(), core::routes::home);
        openPage();
    }

    // Pushes the page as the settings entry does and waits for it to be shown.
    void openPage()
    {
        c().read(core::routerProvider)->push(core::routes::manageLibraries);
        QTRY_VERIFY(screen() && screen()->objectName() == QStringLiteral("libraryManagementScreen"));
        // Becoming the current item is not enough: the stack is still busy while the page moves
        // in, and tests should find it at rest.
        QTRY_VERIFY(!stack()->property("busy").toBool());
    }

    state::Container &c() { return *container; }

    template <class V>
    void watch(const state::Cell<V> &cell)
    {
        // The callback ignores the value; what matters is the subscription, which is held in
        // `watching` until the destructor clears it.
        watching.push_back(c().listen(cell, [](const V &) {}));
    }

    QQuickItem *stack() const { return findItem(window->contentItem(), QStringLiteral("routerHost")); }
    // The page on top of the router's stack.
    QQuickItem *screen() const
    {
        // Null when the window has no router host yet, which lets openPage() poll this without a
        // crash.
        auto *host = stack();
        return host ? host->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QObject *model() const { return screen()->property("model").value<QObject *>(); }
    QAbstractItemModel *libraries() const
    {
        return qobject_cast<QAbstractItemModel *>(model()->property("libraries").value<QObject *>());
    }
    // Searches the page on top only, so an item of the same name on the home page below is not
    // found.
    QQuickItem *item(const QString &name) const { return screen() ? findItem(screen(), name) : nullptr; }
    QQuickItem *row(int index) const { return item(QStringLiteral("library_%1").arg(index)); }
    QString snackText() const { return item(QStringLiteral("snackBarHost"))->property("currentText").toString(); }

    QString location() { return c().read(core::routerProvider)->location(); }
    QStringList storedHiddenIds() const
    {
        return store->getStringList(catalog::keys::hiddenLibraryIds).value_or(QStringList{QStringLiteral("<none>")});
    }
    // The libraries the home screen is given, once that list has settled.
    QStringList displayedIds()
    {
        QStringList ids;
        for (const auto &library : awaitTask(c().future(library::displayedLibrariesProvider)))
            ids.append(library.id);
        return ids;
    }
};

} // namespace velmo::test
