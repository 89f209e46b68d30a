#pragma once

#include "app/core/catalog/catalog_cache_repository.h"
#include "app/core/catalog/i_media_repository.h"
#include "app/core/catalog/offline_media_repository.h"
#include "app/core/catalog/within_time.h"
#include "app/core/downloads/download_records_provider.h"
#include "app/core/media/download_item.h"
#include "platform/l10n/translator.h"
#include "platform/result/failure.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace velmo::library {

using CatalogPtr = std::shared_ptr<catalog::IMediaRepository>;

// How long one catalogue query of the screens may take.
inline constexpr std::chrono::milliseconds kCatalogQueryTimeout{10'000};

// A catalogue query that gave no answer within kCatalogQueryTimeout.
class CatalogQueryTimeout : public Error {
public:
    CatalogQueryTimeout();
};

// True while the screens read the offline catalogue: the connectivity monitor reports only "no
// connection", or the user's libraries (allUserViewsProvider) are loading, have failed or have no
// value yet. An empty (unknown) connection list leaves it to the libraries. Derived each time, never
// stored; kept for the whole run.
extern const state::Provider<bool> catalogOfflineProvider;

// The catalogue the screens read: the offline catalogue while catalogOfflineProvider is true, else
// the active source's own (mediaRepositoryProvider). Kept for the whole run.
extern const state::FutureProvider<CatalogPtr> catalogRepositoryProvider;

// The offline catalogue: the active source's finished downloads placed by the catalogue cache, with
// the positions kept on the device laid over them. Rebuilt on its next read after it is invalidated
// (leaving the player, items remembered in the cache). Kept for the whole run.
extern const state::FutureProvider<std::shared_ptr<catalog::OfflineMediaRepository>> offlineCatalogProvider;

// The catalogue cache of the active source and its user; null without an active source. Kept for
// the whole run.
extern const state::FutureProvider<std::shared_ptr<catalog::CatalogCacheRepository>> catalogCacheProvider;

// The active source's completed downloads whose file exists, by season number, episode number and
// title (empty without an active source). Kept for the whole run.
extern const state::FutureProvider<QList<media::DownloadItem>> localLibraryProvider;

// Every download record, newest first (the download queue's list; see the downloads cells).
using downloads::downloadRecordsProvider;

// The translations the catalogue cells name things with (the offline libraries and seasons); null
// names them by their keys. Start-up overrides it with the translator of the run.
extern const state::Provider<std::shared_ptr<const l10n::Translator>> libraryTranslatorProvider;

// Keeps a slow server from flipping the screens between online and offline for ever. A connection
// loss in a query reloads the libraries; when that reload succeeds, the server has answered, so a
// later loss is a slow request rather than a lost connection and reloads nothing until the libraries
// load for another reason (another source, a failed reload) or the connectivity changes.
class ConnectionLossGuard {
public:
    bool mayReload() const { return !m_answeredAfterLoss; }
    void reloadingForLoss() { m_reloadingForLoss = true; }
    void librariesLoaded()
    {
        m_answeredAfterLoss = m_reloadingForLoss;
        m_reloadingForLoss = false;
    }
    void librariesFailed()
    {
        m_answeredAfterLoss = false;
        m_reloadingForLoss = false;
    }

private:
    bool m_reloadingForLoss = false;
    bool m_answeredAfterLoss = false;
};

// A fresh guard for every change of the connection kinds. Kept for the whole run.
extern const state::Provider<std::shared_ptr<ConnectionLossGuard>> connectionLossGuardProvider;

// "Online" as the cells test it at one moment: the computation is current and the screens read
// the server (catalogOfflineProvider read, not watched).
bool readsOnline(const state::Ref &ref);

// True for what a lost connection or a silent server throws: the query's own time-out, a transport
// error of the HTTP layer (connect, send, receive time-out, failed connection) and a client error of
// kind connection or timeout.
bool isConnectionLoss(const std::exception_ptr &error);

// What a catalogue query's error means for the screens: a connection loss in a computation that
// is still current, while online, reloads the user's libraries (once, see ConnectionLossGuard).
void examineQueryError(const state::Ref &ref, const std::exception_ptr &error);

// Waits at most kCatalogQueryTimeout (on the container's clock) for the query, examines its
// Failure's cause or what it throws (the time-out included, thrown as CatalogQueryTimeout), and
// hands on the result or the error unchanged. A late answer is dropped.
template <class T>
QCoro::Task<Result<T>> catalogQuery(state::Ref ref, QCoro::Task<Result<T>> query)
{
    const auto clock = ref.clock();
    std::optional<Result<T>> answer;
    try {
        // Named before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
        auto waiting = catalog::withinTime<Result<T>>(std::move(query), clock, kCatalogQueryTimeout);
        answer = co_await waiting;
    } catch (...) {
        examineQueryError(ref, std::current_exception());
        throw;
    }
    if (!answer) {
        const auto timeout = std::make_exception_ptr(CatalogQueryTimeout());
        examineQueryError(ref, timeout);
        std::rethrow_exception(timeout);
    }
    if (!*answer)
        examineQueryError(ref, answer->error().error());
    co_return std::move(*answer);
}

// The value of a catalogue result; its Failure is thrown as a FailureError.
template <class T>
T valueOrThrow(Result<T> result)
{
    if (!result)
        throw FailureError(std::move(result.error()));
    return std::move(*result);
}

} // namespace velmo::library
