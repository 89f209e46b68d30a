/*
 * Chooses between the server's catalogue and an offline one, and builds the offline one from the
 * active source's cache, its finished downloads and the playback positions kept on the device. The
 * providers at the end wrap the functions above them, and a computation runs again when something
 * it watched changes. Query errors feed back into the choice: examineQueryError invalidates the
 * user's libraries after a connection loss, and readsOffline answers true while they load. The
 * longer coroutines test ref.mounted() after an await, before they use the ref again, and give up
 * with an empty value or with what they have built so far.
 */
#include "app/core/library/catalog_source_providers.h"

#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/catalog/media_repository_provider.h"
#include "app/core/catalog/offline_downloads.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/files/file_share_error.h"
#include "platform/http/http_error.h"
#include "platform/logging/log_category.h"

#include <algorithm>

namespace velmo::library {

using catalog::CatalogCacheRepository;
using catalog::OfflineMediaRepository;
using connectivity::ConnectionKind;
using media::DownloadItem;

namespace {

const LogCategory kLog{QStringLiteral("Catalog")};

// True for a list holding nothing but None. The emptiness test is needed because all_of is true
// for an empty list, which here means unknown; a missing value also gives false.
bool reportsNoConnection(const state::AsyncValue<QList<ConnectionKind>> &connections)
{
    const auto *kinds = connections.value();
    return kinds && !kinds->isEmpty()
        && std::all_of(kinds->begin(), kinds->end(), [](ConnectionKind kind) { return kind == ConnectionKind::None; });
}

bool readsOffline(state::Ref &ref)
{
    // The libraries are not watched while the system says there is no connection: they are
    // loaded afresh once it comes back.
    if (reportsNoConnection(ref.watch(core::downloadConnectivityProvider)))
        return true;
    const auto libraries = ref.watch(allUserViewsProvider);
    return !libraries.isData();
}

QCoro::Task<CatalogPtr> chooseCatalog(state::Ref ref)
{
    // Watches the flag, so a switch between online and offline chooses again. Only the catalogue
    // of the branch taken is watched here.
    if (ref.watch(catalogOfflineProvider)) {
        auto offline = co_await ref.watchFuture(offlineCatalogProvider);
        co_return CatalogPtr(std::move(offline));
    }
    co_return co_await ref.watchFuture(catalog::mediaRepositoryProvider);
}

OfflineMediaRepository::Translate translateWith(std::shared_ptr<const l10n::Translator> translator)
{
    // An empty function tells the builder that there is no translator; the lambda below would
    // dereference null. The lambda holds its own share of the translator, which keeps it alive
    // while the worker runs.
    if (!translator)
        return {};
    // Called on the worker that builds the catalogue; the translator is only read.
    return [translator](const QString &key, const QStringList &args) { return translator->tr(key, args); };
}

// The cache and the downloads are watched, so a change in either builds the catalogue again. The
// translator, the server details and the positions are only read: a change in them alone does not
// cause a rebuild from here.
QCoro::Task<std::shared_ptr<OfflineMediaRepository>> buildOfflineCatalog(state::Ref ref)
{
    auto cacheWaiting = ref.watchFuture(catalogCacheProvider);
    const auto cache = co_await cacheWaiting;
    if (!ref.mounted())
        co_return {};
    auto downloadsWaiting = ref.watchFuture(localLibraryProvider);
    auto downloads = co_await downloadsWaiting;
    if (!ref.mounted())
        co_return {};
    const auto translate = translateWith(ref.read(libraryTranslatorProvider));
    // Without a cache the catalogue is built from the downloads and this empty object.
    nlohmann::ordered_json cached = nlohmann::ordered_json::object();
    if (cache) {
        auto reading = cache->read();
        cached = co_await reading;
    }
    auto building = OfflineMediaRepository::build(std::move(downloads), std::move(cached), translate);
    auto offline = co_await building;
    // From here on the catalogue is complete, and what follows only adds positions. Each early
    // exit therefore returns it without them instead of failing.
    if (!cache || !ref.mounted())
        co_return offline;
    // The cache is the active source's: its positions are that source's.
    auto serverWaiting = ref.readFuture(sources::activeServerDetailsProvider);
    const auto server = co_await serverWaiting;
    // The active source may have changed during the awaits above. If the cache was opened for
    // source A and the server read now is B, the keys differ and B's positions are not laid over
    // A's items. A change of user on the same server is noticed too, because the key is made from
    // both ids.
    if (!server || !ref.mounted() || cache->key() != CatalogCacheRepository::cacheKey(server->id, server->userId))
        co_return offline;
    const auto positions = ref.read(catalog::localPlaybackProgressRepositoryProvider)->getAllProgress(server->id);
    // Positions that cannot be read are left out, and the catalogue is still returned.
    if (positions) {
        for (const auto &position : *positions)
            offline->applyProgress(position.itemId, position.positionTicks, position.totalTicks,
                                   position.lastPlayedDate);
    }
    co_return offline;
}

QCoro::Task<std::shared_ptr<CatalogCacheRepository>> openCatalogCache(state::Ref ref)
{
    auto serverWaiting = ref.watchFuture(sources::activeServerDetailsProvider);
    const auto server = co_await serverWaiting;
    if (!ref.mounted())
        co_return {};
    auto storeWaiting = ref.watchFuture(core::sharedPreferencesProvider);
    auto store = co_await storeWaiting;
    // The server is tested after both providers have been watched, so a missing source gives null
    // without cutting the list of dependencies short.
    if (!server || !ref.mounted())
        co_return {};
    catalog::CatalogCacheEnvironment environment;
    // The cache takes its time from the container's clock, the one catalogQuery also measures its
    // limit with.
    environment.clock = ref.clock();
    co_return std::make_shared<CatalogCacheRepository>(std::move(store), server->id, server->userId,
                                                       std::move(environment));
}

QCoro::Task<QList<DownloadItem>> finishedDownloads(state::Ref ref)
{
    auto serverWaiting = ref.watchFuture(sources::activeServerDetailsProvider);
    const auto server = co_await serverWaiting;
    if (!ref.mounted())
        co_return {};
    // Only the completed records: a running transfer's progress changes nothing here.
    auto recordsWaiting = ref.watchFuture(downloads::completedDownloadRecordsProvider);
    auto records = co_await recordsWaiting;
    if (!server || !ref.mounted())
        co_return {};
    auto checking = catalog::finishedDownloadsOf(std::move(records), server->id);
    co_return co_await checking;
}

} // namespace

// The limit is cast to whole seconds for the message: 10'000 ms reads as 10 s, and 10'500 ms would
// read the same.
CatalogQueryTimeout::CatalogQueryTimeout()
    : Error(QStringLiteral("The catalogue did not answer within ")
            + QString::number(std::chrono::duration_cast<std::chrono::seconds>(kCatalogQueryTimeout).count())
            + QStringLiteral(" s"))
{}

bool isConnectionLoss(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so no error is answered before the
    // try.
    if (!error)
        return false;
    try {
        // The type behind an exception_ptr shows only when it is thrown again. The handlers below
        // sort it, and the last one swallows whatever is left, so no exception leaves this
        // function.
        std::rethrow_exception(error);
    } catch (const CatalogQueryTimeout &) {
        return true;
    } catch (const jellyfin::JellyfinException &e) {
        return e.type() == jellyfin::JellyfinErrorType::connection || e.type() == jellyfin::JellyfinErrorType::timeout;
    } catch (const files::FileShareError &e) {
        // A file share that cannot be reached is a lost connection like a Jellyfin server.
        return e.kind() == files::FileShareError::Kind::Connect || e.kind() == files::FileShareError::Kind::Timeout;
    } catch (const http::HttpError &e) {
        switch (e.kind()) {
        case http::HttpErrorKind::ConnectTimeout:
        case http::HttpErrorKind::SendTimeout:
        case http::HttpErrorKind::ReceiveTimeout:
        case http::HttpErrorKind::ConnectionError:
            return true;
        // The remaining kinds do not count as a lost connection, so they must not reload the
        // libraries.
        default:
            return false;
        }
    } catch (...) {
    }
    return false;
}

bool readsOnline(const state::Ref &ref)
{
    // The order matters: the provider is read only through a ref that is still mounted.
    return ref.mounted() && !ref.read(catalogOfflineProvider);
}

void examineQueryError(const state::Ref &ref, const std::exception_ptr &error)
{
    // While the screens are offline a loss changes nothing. This also covers several queries
    // failing together: once the first has set the libraries loading, the others find the flag
    // true and stop here.
    if (!isConnectionLoss(error) || !ref.mounted() || ref.read(catalogOfflineProvider))
        return;
    const auto guard = ref.read(connectionLossGuardProvider);
    // A first loss passes and reloads. If that load succeeds, the guard answers false and the next
    // loss ends here, which stops a slow server from causing one reload after another.
    if (!guard->mayReload()) {
        kLog.debug(QStringLiteral("The server answered since the last connection loss; a slow query "
                                  "leaves the libraries as they are"));
        return;
    }
    kLog.info(QStringLiteral("Connection lost in a catalogue query; reloading the libraries"));
    // Marked before the invalidation, because the guard looks at this mark when the load reports
    // its outcome. Set later, it could miss a load that had already ended, and that success would
    // count as an ordinary one.
    guard->reloadingForLoss();
    ref.invalidate(allUserViewsProvider);
}

const state::Provider<bool> catalogOfflineProvider =
    state::provider<bool>(QStringLiteral("catalogOfflineProvider"), &readsOffline);

const state::FutureProvider<CatalogPtr> catalogRepositoryProvider =
    state::futureProvider<CatalogPtr>(QStringLiteral("catalogRepositoryProvider"), &chooseCatalog);

const state::FutureProvider<std::shared_ptr<OfflineMediaRepository>> offlineCatalogProvider =
    state::futureProvider<std::shared_ptr<OfflineMediaRepository>>(QStringLiteral("offlineCatalogProvider"),
                                                                   &buildOfflineCatalog);

const state::FutureProvider<std::shared_ptr<CatalogCacheRepository>> catalogCacheProvider =
    state::futureProvider<std::shared_ptr<CatalogCacheRepository>>(QStringLiteral("catalogCacheProvider"),
                                                                   &openCatalogCache);

const state::FutureProvider<QList<DownloadItem>> localLibraryProvider =
    state::futureProvider<QList<DownloadItem>>(QStringLiteral("localLibraryProvider"), &finishedDownloads);

const state::Provider<std::shared_ptr<const l10n::Translator>> libraryTranslatorProvider =
    state::provider<std::shared_ptr<const l10n::Translator>>(
        QStringLiteral("libraryTranslatorProvider"),
        [](state::Ref &) { return std::shared_ptr<const l10n::Translator>(); });

const state::Provider<std::shared_ptr<ConnectionLossGuard>> connectionLossGuardProvider =
    state::provider<std::shared_ptr<ConnectionLossGuard>>(QStringLiteral("connectionLossGuardProvider"),
                                                          [](state::Ref &ref) {
                                                              // The value is not used. The watch is there so that
                                                              // a change of connection kinds replaces the guard
                                                              // with one whose flags are both false, which allows
                                                              // a reload again.
                                                              ref.watch(core::downloadConnectivityProvider);
                                                              return std::make_shared<ConnectionLossGuard>();
                                                          });

} // namespace velmo::library
