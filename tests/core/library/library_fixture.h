#pragma once

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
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
#include "support/sources_fixture.h"
#include "support/test_env.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace velmo::test {

using Json = nlohmann::ordered_json;
using connectivity::ConnectionKind;

inline Json libraryJson(const QString &id, const QString &collectionType = QStringLiteral("movies"))
{
    return {{"Id", id.toStdString()},
            {"Name", "Library " + id.toStdString()},
            {"Type", "CollectionFolder"},
            {"CollectionType", collectionType.toStdString()}};
}

inline Json movieJson(const QString &id, const QString &lastPlayed = {})
{
    Json json = {{"Id", id.toStdString()}, {"Name", "Movie " + id.toStdString()}, {"Type", "Movie"}};
    if (!lastPlayed.isEmpty())
        json["UserData"] = {{"LastPlayedDate", lastPlayed.toStdString()}, {"PlaybackPositionTicks", 1000}};
    return json;
}

inline Json episodeJson(const QString &id, const QString &seriesId, const QString &lastPlayed)
{
    return {{"Id", id.toStdString()},
            {"Name", "Episode " + id.toStdString()},
            {"Type", "Episode"},
            {"SeriesId", seriesId.toStdString()},
            {"SeriesName", "Series " + seriesId.toStdString()},
            {"UserData", {{"LastPlayedDate", lastPlayed.toStdString()}, {"PlaybackPositionTicks", 1000}}}};
}

// A page answer as the server gives lists.
inline FakeResponse pageOf(const QList<Json> &items, std::optional<qint64> total = std::nullopt)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return FakeResponse::json({{"Items", list}, {"TotalRecordCount", total.value_or(items.size())}});
}

// A Jellyfin source on a fake media server, signed in, over a fake clock (which also runs the
// client's own time-outs) and a fake connectivity monitor. The library cells read it as the app
// does; start() builds the container once the test has set its routes and records.
struct LibraryFixture {
    IsolatedUserDirs dirs;
    FakeMediaServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor;
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    QList<media::DownloadItem> records;
    std::vector<state::Override> extraOverrides;
    sources::MediaServer source;
    std::unique_ptr<state::Container> container;
    std::vector<state::Subscription> watching;

    explicit LibraryFixture(QList<ConnectionKind> connections = {ConnectionKind::Wifi})
        : monitor(std::make_shared<connectivity::FakeConnectivityMonitor>(std::move(connections)))
    {
        source = jellyfinServer(QStringLiteral("u1"), server.baseUrl(), QStringLiteral("TOKEN-1"));
    }
    ~LibraryFixture()
    {
        watching.clear();
        container.reset();
    }

    void start()
    {
        jellyfin::JellyfinHttpSettings settings;
        settings.connectTimeout = std::chrono::milliseconds(30'000);
        settings.receiveTimeout = std::chrono::milliseconds(30'000);
        settings.clock = clock;
        std::vector<state::Override> overrides{core::sharedPreferencesProvider.overrideWithValue(store),
                                               core::credentialStoreProvider.overrideWithValue(credentials),
                                               sources::jellyfinHttpSettingsProvider.overrideWithValue(settings),
                                               core::connectivityMonitorProvider.overrideWithValue(monitor),
                                               library::downloadRecordsProvider.overrideWithValue(records)};
        for (auto &o : extraOverrides)
            overrides.push_back(std::move(o));
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        auto registry = c().read(sources::configuredServersProvider.notifier());
        QVERIFY(awaitTask(registry->addServer(source)));
        auto active = c().read(sources::activeServerIdProvider.notifier());
        QVERIFY(awaitTask(active->setActiveId(source.id)));
        // The main shell shows the offline banner by this cell for the whole run.
        watch(library::catalogOfflineProvider);
    }

    // start(), then waits for the libraries to load: the screens read the server.
    void startOnline()
    {
        start();
        QTRY_VERIFY(!offline());
    }

    state::Container &c() { return *container; }

    template <class V>
    void watch(const state::Cell<V> &cell)
    {
        watching.push_back(c().listen(cell, [](const V &) {}));
    }

    // Watches the cell (as a screen does) and awaits its next settled value.
    template <class T>
    T value(const state::AsyncCell<T> &cell)
    {
        watch(cell);
        return awaitTask(c().future(cell));
    }

    // Watches the cell and awaits its next settled error.
    template <class T>
    state::AsyncError error(const state::AsyncCell<T> &cell)
    {
        watch(cell);
        try {
            awaitTask(c().future(cell));
        } catch (...) {
            return state::AsyncError(std::current_exception());
        }
        return {};
    }

    // Watches the cell and awaits its next settled value or error, whichever it is.
    template <class T>
    void settle(const state::AsyncCell<T> &cell)
    {
        error(cell);
    }

    bool offline() { return c().read(library::catalogOfflineProvider); }

    int count(const QString &path) const { return int(server.requests("GET", path).size()); }

    // The query values of every GET of `path`, as "key=value" texts for the given keys.
    QStringList queries(const QString &path, const QStringList &keys) const
    {
        QStringList out;
        for (const auto &request : server.requests("GET", path)) {
            QStringList parts;
            for (const auto &key : keys)
                parts.append(key + u'=' + request.queryValue(key).value_or(QStringLiteral("-")));
            out.append(parts.join(u'&'));
        }
        return out;
    }

    void routeLibraries(const QList<Json> &libraries)
    {
        server.route("GET", QStringLiteral("/UserViews"), pageOf(libraries));
    }
};

} // namespace velmo::test
