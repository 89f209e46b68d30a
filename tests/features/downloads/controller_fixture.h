/*
 * Runs the downloads controller and repository in a state container whose surroundings are
 * doubles, so a test can drive the queue and inspect its records, catalogue calls and video
 * requests. Records and extra overrides are put in place first; start() then builds the container,
 * subscribes to the controller and waits for its first load, and helpers that read the container
 * need that to have happened. The source, the protected item and the clock are shared with the
 * overrides through pointers, so a test can change them while the queue runs. movie() and series()
 * fill the catalogue and the fake server together.
 */
#pragma once

#include "transfer_fixture.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/downloads/download_records_provider.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "platform/connectivity/fake_connectivity_monitor.h"
#include "platform/result/completion.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/time/clock.h"
#include "support/await_task.h"
#include "support/catalog/failing_media_repository.h"
#include "support/fake_media_server.h"
#include "support/sources_fixture.h"
#include "support/test_env.h"

#include <QHash>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace velmo::test {

using connectivity::ConnectionKind;

// A media server's catalogue as the queue uses it: items by id, series by seasons, and download
// addresses on the fake media server (the token in the query, as the real catalogue builds them).
class QueueCatalog : public catalog::FailingMediaRepository {
public:
    QString baseUrl;
    QString token;
    QHash<QString, media::MediaItem> items;
    QHash<QString, QList<media::MediaItem>> seasons;  // by series id
    QHash<QString, QList<media::MediaItem>> episodes; // by season id
    QStringList failingSeries;                        // their seasons cannot be read
    // Gets "item <id>" or "seasons <id>" on entry to the call, before the gate or a failure, so
    // held and failed calls are listed too. Episode lookups leave no entry.
    QStringList calls;
    // While set and not complete, reading seasons (items) waits for it.
    std::optional<Completion<void>> seasonsGate;
    std::optional<Completion<void>> itemGate;

    media::SourceCapabilities capabilities() const override { return media::SourceCapabilities::jellyfin(); }
    // The lookup happens after the gate opens, so an item inserted while the call is held is still
    // found. An unknown id gives a failed Result carrying ItemNotFoundError; nothing is thrown at
    // the caller.
    QCoro::Task<Result<media::MediaItem>> getItem(QString itemId) override
    {
        calls.append(QStringLiteral("item ") + itemId);
        if (itemGate && !itemGate->isDone()) {
            auto waiting = itemGate->wait();
            co_await waiting;
        }
        if (!items.contains(itemId))
            co_return fail(QStringLiteral("Item not found"),
                           std::make_exception_ptr(catalog::ItemNotFoundError(QStringLiteral("Item not found"))));
        co_return media::MediaItem(items.value(itemId));
    }
    // Media source and quality are ignored, so each quality of an item leads to the same bytes.
    // For "m1" the path is /Videos/m1/stream, which must stay equal to the one movie() registers
    // on the server.
    QCoro::Task<QString> getDownloadUrl(QString itemId, std::optional<qint64>, settings::QualityProfile) override
    {
        co_return baseUrl + QStringLiteral("/Videos/") + itemId + QStringLiteral("/stream?static=true&api_key=")
            + token;
    }
    // The failure list is consulted after the wait, so a test can decide the outcome while the
    // call is held. A series with no entry gives an empty list, not an error.
    QCoro::Task<Result<QList<media::MediaItem>>> getSeasons(QString seriesId) override
    {
        calls.append(QStringLiteral("seasons ") + seriesId);
        if (seasonsGate && !seasonsGate->isDone()) {
            auto waiting = seasonsGate->wait();
            co_await waiting;
        }
        if (failingSeries.contains(seriesId))
            co_return fail(QStringLiteral("seasons of ") + seriesId + QStringLiteral(" failed"));
        co_return QList<media::MediaItem>(seasons.value(seriesId));
    }
    // Looks up by season id alone and ignores the series, so season ids must differ between
    // series; series() ensures this by starting them with the series id.
    QCoro::Task<Result<QList<media::MediaItem>>> getEpisodes(QString, QString seasonId) override
    {
        co_return QList<media::MediaItem>(episodes.value(seasonId));
    }
    // Succeeds with an empty list, so code that asks for items in progress sees none instead of an
    // error.
    QCoro::Task<Result<QList<media::MediaItem>>> getResumeItems(QString) override
    {
        co_return QList<media::MediaItem>();
    }
    QCoro::Task<Result<std::optional<media::MediaItem>>> getNextUpEpisode(QString) override
    {
        co_return std::optional<media::MediaItem>();
    }
    QCoro::Task<void> reportPlaybackStopped(QString, qint64) override { co_return; }
};

// The download queue as the app runs it: over a preference store, a fake clock and connectivity
// monitor, a catalogue double and the fake media server that serves the videos. The active source
// is `source` (none when empty); change it with switchSource().
struct ControllerFixture {
    static inline const QString kToken = QStringLiteral("TOKEN-SECRET-9");

    // Members are destroyed in reverse order, so being first keeps these directories in place
    // until the server, the stores and the container are gone.
    IsolatedUserDirs dirs;
    FakeMediaServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<connectivity::FakeConnectivityMonitor> monitor =
        std::make_shared<connectivity::FakeConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    std::shared_ptr<storage::PreferenceStore> prefs = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<QueueCatalog> catalog = std::make_shared<QueueCatalog>();
    // The override in start() holds this same pointer. Assign through it; pointing the member at a
    // new object after start() would leave the queue with the old one.
    std::shared_ptr<std::optional<sources::MediaServer>> source =
        std::make_shared<std::optional<sources::MediaServer>>();
    // Read afresh on each call of the function the provider hands out, so a change takes effect
    // without invalidating anything.
    std::shared_ptr<std::optional<QString>> protectedItem = std::make_shared<std::optional<QString>>();
    // Must be filled before start(), which moves the entries into the container.
    std::vector<state::Override> extraOverrides;
    std::unique_ptr<state::Container> container;
    std::vector<state::Subscription> watching;

    // The source and the catalogue get the same address and token, so the addresses the catalogue
    // builds reach this fixture's server.
    ControllerFixture()
    {
        *source = jellyfinServer(QStringLiteral("u1"), server.baseUrl(), kToken);
        catalog->baseUrl = server.baseUrl();
        catalog->token = kToken;
    }
    // Subscriptions end before the container they listen to, and both end while the server and the
    // other doubles still exist.
    ~ControllerFixture()
    {
        watching.clear();
        container.reset();
    }

    // Needs an active source: after switchSource(std::nullopt) there is nothing to dereference.
    // rule() and queued() have the same precondition because they call this.
    QString sourceId() const { return (*source)->id; }
    QString documents() const { return dirs.root() + QStringLiteral("/Documents"); }

    void start()
    {
        // The lambdas below capture these copies instead of `this`. The shared pointers among them
        // still lead to the fixture's own objects, while the documents path is fixed here.
        const QString documentsDir = documents();
        const auto fakeClock = clock;
        const auto activeSource = source;
        const auto protectedId = protectedItem;
        std::vector<state::Override> overrides{
            core::sharedPreferencesProvider.overrideWithValue(prefs),
            core::connectivityMonitorProvider.overrideWithValue(monitor),
            catalog::mediaRepositoryProvider.overrideWithValue(catalog),
            library::catalogCacheProvider.overrideWithValue(nullptr),
            sources::activeServerDetailsProvider.overrideWith(
                [activeSource](state::Ref) -> QCoro::Task<std::optional<sources::MediaServer>> {
                    // A coroutine lambda would read its captures through the closure object, which
                    // may be gone when it resumes. Passing the value to detachedValue() copies it
                    // into that coroutine's own frame.
                    return detachedValue(*activeSource);
                }),
            downloads::downloadRepositoryProvider.overrideWith([documentsDir, fakeClock](state::Ref &ref) {
                downloads::DownloadRepository::Environment environment;
                environment.clock = fakeClock;
                environment.documentsDir = [documentsDir] { return documentsDir; };
                return std::make_shared<downloads::DownloadRepository>(
                    ref.watch(downloads::downloadRecordStoreProvider), environment);
            }),
            downloads::downloadProtectedItemProvider.overrideWithValue([protectedId] { return *protectedId; }),
            downloads::downloadRecordsFromQueue()};
        // Leaves moved-from entries behind, so a second start() would need the list filled again.
        for (auto &o : extraOverrides)
            overrides.push_back(std::move(o));
        // The container and the repository share one fake clock, so advancing it moves both
        // together.
        container = std::make_unique<state::Container>(std::move(overrides), clock);
        // The callback does nothing; what matters is the subscription, which gives the controller
        // a listener until the destructor clears `watching`.
        watching.push_back(c().listen(downloads::downloadsControllerProvider, [](const auto &) {}));
        // Waits for the first load, so list() has the stored records as soon as start() returns.
        awaitTask(controller()->future());
    }

    static QCoro::Task<std::optional<sources::MediaServer>> detachedValue(std::optional<sources::MediaServer> value)
    {
        co_return value;
    }

    // Valid only after start(), since the container is null until then.
    state::Container &c() { return *container; }
    std::shared_ptr<downloads::DownloadsController> controller()
    {
        return c().read(downloads::downloadsControllerProvider.notifier());
    }
    std::shared_ptr<downloads::DownloadRepository> repository()
    {
        return c().read(downloads::downloadRepositoryProvider);
    }

    // The new source must be in place before the invalidation, because the override reads it when
    // it runs again. The catalogue keeps its address and token; a test that needs others sets them
    // itself.
    void switchSource(std::optional<sources::MediaServer> next)
    {
        *source = std::move(next);
        c().invalidate(sources::activeServerDetailsProvider);
    }

    // The controller's list as it stands.
    QList<media::DownloadItem> list()
    {
        // A state without a value, such as one still loading, also reads as an empty list, so
        // emptiness alone does not prove that the queue holds no records.
        const auto state = c().read(downloads::downloadsControllerProvider);
        return state.valueOrNone().value_or(QList<media::DownloadItem>());
    }
    // Asks the repository, not the controller, so a test can compare the saved record with the one
    // in list().
    std::optional<media::DownloadItem> stored(const QString &id) { return awaitTask(repository()->getDownload(id)); }

    // An item the catalogue knows, with its video on the fake server.
    media::MediaItem movie(const QString &id, qsizetype size = 2000)
    {
        media::MediaItem item;
        item.id = id;
        item.name = QStringLiteral("Movie ") + id;
        item.type = QStringLiteral("Movie");
        catalog->items.insert(id, item);
        // Registered without the query part that getDownloadUrl() adds. The body is `size` bytes
        // of 'm', so a larger size gives a longer transfer.
        server.serveDownload(QStringLiteral("/Videos/") + id + QStringLiteral("/stream"), QByteArray(size, 'm'));
        return item;
    }

    // A series of one season "<series>-s1" whose episodes "<series>-e1"… have their videos.
    QList<media::MediaItem> series(const QString &seriesId, int count)
    {
        media::MediaItem season;
        season.id = seriesId + QStringLiteral("-s1");
        season.type = QStringLiteral("Season");
        season.indexNumber = 1;
        // Assigning replaces an earlier entry, so calling series() twice with one id keeps the
        // later result.
        catalog->seasons[seriesId] = {season};
        QList<media::MediaItem> out;
        // Numbers start at 1: series("a", 2) gives "a-e1" and "a-e2" as episodes 1 and 2 of season
        // 1. A count of 0 leaves a season without episodes.
        for (int i = 1; i <= count; ++i) {
            media::MediaItem episode = movie(seriesId + QStringLiteral("-e%1").arg(i));
            episode.type = QStringLiteral("Episode");
            episode.seriesId = seriesId;
            episode.seriesName = QStringLiteral("Series ") + seriesId;
            episode.parentIndexNumber = 1;
            episode.indexNumber = i;
            // movie() has already stored this id with type "Movie"; inserting again overwrites it
            // with the completed episode.
            catalog->items.insert(episode.id, episode);
            out.append(episode);
        }
        catalog->episodes[season.id] = out;
        return out;
    }

    // Builds the series name just as series() does, so a rule and its episodes agree on it.
    media::SmartDownloadRule rule(const QString &seriesId, int count, const QString &userId = QStringLiteral("u1"))
    {
        return {
            sourceId(), userId, seriesId, QStringLiteral("Series ") + seriesId, count, settings::QualityProfile::high};
    }

    // A queued record stored before the queue starts, created `minute` minutes into the day.
    media::DownloadItem queued(const media::MediaItem &item, bool smart, int minute,
                               media::DownloadStatus status = media::DownloadStatus::pending)
    {
        media::DownloadItem record;
        // The id includes the quality, so it and the quality label below must name the same
        // preset.
        record.id = media::downloadId(sourceId(), item.id, settings::QualityProfile::high);
        record.mediaItemId = item.id;
        record.title = item.name.value_or(QString());
        record.seriesId = item.seriesId;
        record.isSmartDownload = smart;
        record.status = status;
        record.mediaItemJson = item.toJson();
        record.qualityLabel = settings::label(settings::QualityProfile::high);
        // Minute 5 gives 10:05. Stay within 0 to 59, as the result is dereferenced unchecked;
        // different minutes give records a definite order of creation.
        record.createdAt = *DateTime::fromFields(2024, 5, 1, 10, minute, 0, 0);
        // A store of its own over `prefs` needs no container, which is what lets this run before
        // start().
        const auto store = std::make_shared<downloads::DownloadRecordStore>(prefs);
        awaitTask(store->saveDownload(record));
        return record;
    }

    // The items whose video was asked for, in order.
    QStringList fetchedVideos() const
    {
        QStringList out;
        for (const auto &request : server.requests()) {
            if (request.path.startsWith(u"/Videos/"))
                out.append(request.path.section(u'/', 2, 2));
        }
        return out;
    }

    // Lets the queue run until nothing is left to transfer.
    void settle()
    {
        // Pending, waiting or paused records do not count as busy unless they have an activity, so
        // a queue held up by the network counts as settled.
        const auto busy = [this] {
            const auto records = list();
            return std::any_of(records.begin(), records.end(), [](const media::DownloadItem &r) {
                return r.status == media::DownloadStatus::downloading || r.activity.has_value();
            });
        };
        // Keeps the event loop running while it polls, which the transfers need to advance, and
        // fails the test if the queue is still busy at the time limit.
        QTRY_VERIFY(!busy());
        // Gives events already posted when the last record went idle another 20 ms to be handled.
        QTest::qWait(20);
    }
};

} // namespace velmo::test
