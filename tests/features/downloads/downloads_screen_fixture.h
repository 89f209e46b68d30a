#pragma once

#include "controller_fixture.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_extras.h"
#include "app/core/storage/credential_store_provider.h"
#include "platform/storage/in_memory_credential_store.h"
#include "support/screens/screen_harness.h"
#include "support/screens/screen_input.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace velmo::test {

// The real download queue, counting what the page asks of it.
class CountingDownloadsController : public downloads::DownloadsController {
public:
    int refreshes = 0;
    int resumes = 0;

    QCoro::Task<void> refreshDownloads() override
    {
        ++refreshes;
        return DownloadsController::refreshDownloads();
    }
    QCoro::Task<void> resumeDownloads() override
    {
        ++resumes;
        return DownloadsController::resumeDownloads();
    }
};

// The downloads page on its own, over the real queue signed in to a source on the fake media
// server (its videos served there), in-memory stores, a fake clock and connectivity monitor, with
// the app's router kept alive as the root view keeps it. Records stored with store() before
// start() are the queue's first list.
struct DownloadsScreenFixture {
    static inline const QString kToken = QStringLiteral("TOKEN-SECRET-7");

    IsolatedUserDirs dirs;
    FakeMediaServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    std::shared_ptr<storage::PreferenceStore> prefs = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    std::shared_ptr<QueueCatalog> catalog = std::make_shared<QueueCatalog>();
    sources::MediaServer source;
    // When set, the downloads repository cannot be made: the queue's load fails with it.
    std::optional<QString> repositoryFailure;
    std::unique_ptr<state::Container> container;
    std::vector<state::Subscription> kept;
    std::unique_ptr<ScreenHarness> harness;
    QQuickWindow *window = nullptr;

    DownloadsScreenFixture()
    {
        source = jellyfinServer(QStringLiteral("u1"), server.baseUrl(), kToken);
        catalog->baseUrl = server.baseUrl();
        catalog->token = kToken;
    }
    ~DownloadsScreenFixture()
    {
        harness.reset();
        kept.clear();
        container.reset();
    }

    QString documents() const { return dirs.root() + QStringLiteral("/Documents"); }

    void makeContainer()
    {
        const QString documentsDir = documents();
        const auto fakeClock = clock;
        const auto failure = repositoryFailure;
        std::vector<state::Override> overrides{
            core::sharedPreferencesProvider.overrideWithValue(prefs),
            core::credentialStoreProvider.overrideWithValue(credentials),
            core::connectivityMonitorProvider.overrideWithValue(monitor),
            catalog::mediaRepositoryProvider.overrideWithValue(catalog),
            library::catalogCacheProvider.overrideWithValue(nullptr),
            downloads::downloadRepositoryProvider.overrideWith([documentsDir, fakeClock, failure](state::Ref &ref) {
                if (failure)
                    throw StateError(*failure);
                downloads::DownloadRepository::Environment environment;
                environment.clock = fakeClock;
                environment.documentsDir = [documentsDir] { return documentsDir; };
                return std::make_shared<downloads::DownloadRepository>(
                    ref.watch(downloads::downloadRecordStoreProvider), environment);
            }),
            downloads::downloadProtectedItemProvider.overrideWithValue([] { return std::optional<QString>(); }),
            downloads::downloadsControllerProvider.overrideWith(
                [] { return std::make_shared<CountingDownloadsController>(); }),
            downloads::downloadRecordsFromQueue()};
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        QVERIFY(awaitTask(container->read(sources::configuredServersProvider.notifier())->addServer(source)));
        QVERIFY(awaitTask(container->read(sources::activeServerIdProvider.notifier())->setActiveId(source.id)));
        kept.push_back(container->listen(core::routerProvider, [](const std::shared_ptr<router::Router> &) {}));
        kept.push_back(container->listen(downloads::downloadsControllerProvider, [](const auto &) {}));
    }

    // Shows the page at `size` once the queue has loaded (or failed to).
    void start(QSize size = {1280, 720})
    {
        if (!container)
            makeContainer();
        harness = std::make_unique<ScreenHarness>(*container);
        window = harness->showScreen(QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Downloads/DownloadsScreen.qml")), {}, size);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(screen());
    }

    // Stores a record before the queue starts.
    void store(const media::DownloadItem &record)
    {
        QVERIFY(awaitTask(std::make_shared<downloads::DownloadRecordStore>(prefs)->saveDownload(record)));
    }

    // A record of `item` on `sourceId` (the active source when empty) in `status`, created
    // `minute` minutes into the day, with the item's JSON.
    media::DownloadItem record(const media::MediaItem &item, media::DownloadStatus status, int minute,
                               const QString &sourceId = {})
    {
        media::DownloadItem r;
        r.id = media::downloadId(sourceId.isEmpty() ? source.id : sourceId, item.id, settings::QualityProfile::high);
        r.mediaItemId = item.id;
        r.title = item.name.value_or(QStringLiteral("Untitled"));
        r.seriesId = item.seriesId;
        r.seriesName = item.seriesName;
        r.status = status;
        r.mediaItemJson = item.toJson();
        r.qualityLabel = settings::label(settings::QualityProfile::high);
        r.createdAt = *DateTime::fromFields(2024, 5, 1, 10, minute, 0, 0);
        return r;
    }

    // An item the catalogue knows, with its video of `size` bytes on the fake server.
    media::MediaItem movie(const QString &id, qsizetype size = 2000, DownloadServing serving = {})
    {
        media::MediaItem item;
        item.id = id;
        item.name = QStringLiteral("Movie ") + id;
        item.type = QStringLiteral("Movie");
        catalog->items.insert(id, item);
        server.serveDownload(QStringLiteral("/Videos/") + id + QStringLiteral("/stream"), QByteArray(size, 'm'),
                             serving);
        return item;
    }

    std::shared_ptr<CountingDownloadsController> controller()
    {
        return std::static_pointer_cast<CountingDownloadsController>(
            container->read(downloads::downloadsControllerProvider.notifier()));
    }
    QList<media::DownloadItem> list()
    {
        return container->read(downloads::downloadsControllerProvider)
            .valueOrNone()
            .value_or(QList<media::DownloadItem>());
    }
    std::optional<media::DownloadItem> listed(const QString &id)
    {
        for (const auto &r : list()) {
            if (r.id == id)
                return r;
        }
        return std::nullopt;
    }

    void advanceSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock->advance(std::chrono::seconds(1));
            QTest::qWait(0);
        }
    }

    QQuickItem *screen() const { return harness ? harness->screenItem() : nullptr; }
    QObject *model() const { return screen()->property("model").value<QObject *>(); }
    QQuickItem *item(const QString &name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    static QQuickItem *inside(QQuickItem *under, const QString &name) { return findItem(under, name); }
    QQuickItem *focused() const { return window ? window->activeFocusItem() : nullptr; }
    std::shared_ptr<router::Router> router() { return container->read(core::routerProvider); }
    QString location() { return router()->location(); }

    // The tile of the record with that id, once the list has made it.
    QQuickItem *tile(const QString &downloadId)
    {
        auto *list = item(QStringLiteral("downloadsList"));
        if (!list)
            return nullptr;
        const auto tiles = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (auto *t : tiles) {
            if (t->property("downloadId").toString() == downloadId)
                return t;
        }
        return nullptr;
    }
    // The texts of the visible labels below `under`, in tree order.
    static QStringList texts(QQuickItem *under)
    {
        QStringList out;
        if (!under || !under->isVisible())
            return out;
        const QVariant text = under->property("text");
        if (text.isValid() && under->inherits("QQuickText") && !text.toString().isEmpty())
            out.append(text.toString());
        for (auto *child : under->childItems())
            out += texts(child);
        return out;
    }
};

} // namespace velmo::test
