#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/media/media_item.h"
#include "platform/result/failure.h"
#include "platform/storage/preference_store.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::catalog {

// Where the cache keeps its artwork and whose clock times its requests.
struct CatalogCacheEnvironment {
    // The user's documents folder; artwork goes to its "offline_catalog" subfolder. Empty: the
    // platform's documents folder.
    std::function<QString()> documentsDir;
    // Times the parent lookups and the artwork requests. Null: Clock::system().
    std::shared_ptr<Clock> clock;
};

// The options of CatalogCacheRepository::remember.
struct RememberOptions {
    // Records every remembered item as a member of this library.
    std::optional<QString> libraryId;
    // The items are the user's libraries: "views" becomes their ids, in order.
    bool views = false;
};

// What the library screens have read from one source for one user - items with their metadata,
// the library each belongs to, the list of the user's libraries and local copies of series
// artwork - kept so that the offline catalogue can place downloads in their real libraries,
// series and seasons. read() gives it as one JSON object:
//
//   {"items": {id: MediaItem JSON, ...}, "libraries": {id: library id, ...},
//    "views": [library id, ...], "artwork": {id: local image path, ...}}
//
// each member optional, other members kept as they are; entries are never removed. In the
// preference store the cache is a head under key() - the object without "items" and
// "libraries" - and one entry per item under key() + "/items/" + the item's id, the compact JSON
// {"item": {...}, "library": "..."}: remembering a page rewrites that page's entries, not the
// whole cache, which grows with browsing. (A head that still holds "items" or "libraries" is read
// with them; its own entries win.)
//
// Reads and changes of one cache (whatever instance makes them) run one after another in call
// order, each change on what the one before left; the JSON is decoded and encoded on a worker
// thread. Create it with std::make_shared: running operations keep it alive.
class CatalogCacheRepository : public std::enable_shared_from_this<CatalogCacheRepository> {
public:
    static constexpr std::chrono::seconds kLookupTimeout{5};
    static constexpr std::chrono::seconds kArtworkTimeout{3};
    static constexpr int kMaxParents = 12;

    CatalogCacheRepository(std::shared_ptr<storage::PreferenceStore> store, QString sourceId, QString userId,
                           CatalogCacheEnvironment environment = {});

    // "offline_catalog_v1_" and the URL-safe Base64 ("=" kept) of the compact JSON text
    // ["<source id>","<user id>"].
    static QString cacheKey(const QString &sourceId, const QString &userId);
    QString key() const { return m_key; }
    // Where the artwork of an item goes: "<documents>/offline_catalog/" and the hex SHA-256 of the
    // compact JSON text ["<source id>","<user id>","<item id>"], then ".jpg" (whatever the format).
    QString artworkPath(const QString &itemId) const;

    // The stored cache as one JSON object; an empty head when there is none or its text is not a
    // JSON object, an entry that does not read is left out. Sees every change asked for before it.
    // Never fails.
    QCoro::Task<nlohmann::ordered_json> read();

    // Merges the items into the cache: members the new item has replace the stored ones, members
    // it lacks keep the stored value (nested objects are replaced whole). Completes when every
    // entry is on disk; the first failed write, or a head whose "items" or "libraries" is not an
    // object, is returned.
    QCoro::Task<Result<void>> remember(QList<media::MediaItem> items, RememberOptions options = {});

    // Caches a downloaded item with its ancestors, fetched through `catalog` (each lookup given
    // kLookupTimeout), finds its library among the remembered views and pins its series' artwork
    // from `serverUrl` with `token`. Never fails: an error or a late lookup ends it, keeping what
    // was stored up to then.
    QCoro::Task<void> rememberDownload(std::shared_ptr<IMediaRepository> catalog, media::MediaItem item,
                                       QString serverUrl, QString token);

private:
    using Edit = std::function<void(nlohmann::ordered_json &head)>;

    QString itemKeyPrefix() const;
    QString itemKey(const QString &itemId) const;
    // Reads the head, applies `edit` to it on a worker thread and stores the result. `edit` may
    // throw to refuse the change.
    QCoro::Task<Result<void>> changeHead(Edit edit);
    // One member of the head (none when absent).
    QCoro::Task<std::optional<nlohmann::ordered_json>> headMember(QString name);
    // The stored item of an id, or none; throws FormatError when it does not read.
    QCoro::Task<std::optional<media::MediaItem>> storedItem(QString itemId);
    // Fetches and records an item's primary image unless a recorded one is still on disk.
    // Transfer errors are swallowed; a folder that cannot be made is returned.
    QCoro::Task<Result<void>> pinArtwork(QString itemId, QString serverUrl, QString token);
    QString artworkFolder() const;

    std::shared_ptr<storage::PreferenceStore> m_store;
    QString m_sourceId;
    QString m_userId;
    QString m_key;
    CatalogCacheEnvironment m_environment;
};

} // namespace velmo::catalog
