#pragma once

#include "app/core/library/catalog_source_providers.h"
#include "app/core/media/library_counts.h"
#include "app/core/media/media_item.h"
#include "platform/l10n/translator.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The read side of the library screens. Every cell but allUserViewsProvider reads the catalogue
// the screens read (catalogRepositoryProvider) through catalogQuery, so it follows the switch
// between the server and the offline catalogue; what is read online is remembered in the
// catalogue cache. Every cell is disposed once nothing watches it; a failed computation is retried
// with the container's back-off, except libraryItemsProvider.
namespace velmo::library {

// One page of a library: no limit means the source's own page (a whole folder for a source that
// browses directories, else 100 items).
struct LibraryItemsKey {
    QString libraryId;
    std::optional<qint64> limit;
    qint64 startIndex = 0;

    bool operator==(const LibraryItemsKey &) const = default;
};
size_t qHash(const LibraryItemsKey &key, size_t seed = 0);

// The latest items of one library, or of every library shown when parentId is none.
struct LatestItemsKey {
    std::optional<QString> parentId;

    bool operator==(const LatestItemsKey &) const = default;
};
size_t qHash(const LatestItemsKey &key, size_t seed = 0);

inline constexpr int kHomeResumeLimit = 12;
inline constexpr int kHomeNextUpLimit = 24;
inline constexpr int kHomeLatestLimit = 20;
inline constexpr qint64 kLibraryPageSize = 100;

// Every library of the user, hidden ones included, from the active source itself (never the offline
// catalogue), given kCatalogQueryTimeout. Remembered in the catalogue cache after each load, which
// then takes in the completed downloads it does not know yet. catalogOfflineProvider watches it.
extern const state::FutureProvider<QList<media::MediaItem>> allUserViewsProvider;
// Every library of the catalogue the screens read, hidden ones included: while that is the source's
// own catalogue, the value of allUserViewsProvider (no request of its own), else the offline
// catalogue's libraries.
extern const state::FutureProvider<QList<media::MediaItem>> screensLibrariesProvider;
// The libraries without the hidden ones.
extern const state::FutureProvider<QList<media::MediaItem>> userViewsProvider;
// The libraries, the hidden ones too while the show-hidden switch is on.
extern const state::FutureProvider<QList<media::MediaItem>> displayedLibrariesProvider;
// Continue watching on the home screen: the resume items of every shown library, asked at once, a
// failing library left out, newest played first, one per series, at most kHomeResumeLimit. One
// request that throws (a time-out) fails the row.
extern const state::FutureProvider<QList<media::MediaItem>> resumeItemsProvider;
// The items to continue under a library or a series, one per series, newest played first.
extern const state::FutureFamily<QString, QList<media::MediaItem>> libraryResumeItemsProvider;
// Next up on the home screen: as the resume row, sorted by last played, else date added; at most
// kHomeNextUpLimit.
extern const state::FutureProvider<QList<media::MediaItem>> nextUpItemsProvider;
// With a parent, its latest items as the catalogue gives them; without, those of every shown library
// by date added, at most kHomeLatestLimit.
extern const state::FutureFamily<LatestItemsKey, QList<media::MediaItem>> latestItemsProvider;
extern const state::FutureFamily<QString, QList<media::MediaItem>> libraryGenresProvider;
// The collection type of a library: as the libraries of screensLibrariesProvider give it, else (a
// folder that is no library) from its item (itemDetailProvider). Settles with a change only when
// that text changes, so a page does not reload for every change of the library item.
extern const state::FutureFamily<QString, std::optional<QString>> libraryCollectionTypeProvider;
// One page of a library's movies and series, in the library's sort; never retried. Read online, it
// is remembered in the catalogue cache without the page waiting for the write.
extern const state::FutureFamily<LibraryItemsKey, QList<media::MediaItem>> libraryItemsProvider;
extern const state::FutureFamily<QString, media::MediaItem> itemDetailProvider;
extern const state::FutureFamily<QString, std::optional<media::MediaItem>> nextUpEpisodeProvider;
// What the play button plays for an item; asked directly, without time limit.
extern const state::FutureFamily<media::MediaItem, std::optional<media::MediaItem>> playableItemProvider;
// The counts of a library of movies, series, mixed content or collections (or of no collection
// type); none for other libraries, on a source without library views and on any failure.
extern const state::FutureFamily<media::MediaItem, std::optional<media::LibraryCounts>> libraryCountsProvider;

// Stores items read online in the catalogue cache (as members of libraryId when given; as the
// user's libraries when views), then, while the calling computation is current, has the offline
// catalogue rebuilt on its next read. Errors are logged and swallowed.
QCoro::Task<> rememberCatalog(state::Ref ref, QList<media::MediaItem> items, std::optional<QString> libraryId = {},
                              bool views = false);

// Newest played first (items never played last), then only the first item of each series: known by
// its seriesId, else by a non-empty seriesName; items of no series (or an empty key) are all kept.
QList<media::MediaItem> deduplicateResumeItems(QList<media::MediaItem> items);

// The one-line count of a library: elements for "movies", series and episodes for "tvshows", movies,
// series and episodes otherwise (collection type in any case, or none).
QString libraryCountText(const l10n::Translator &translator, const media::LibraryCounts &counts,
                         const std::optional<QString> &collectionType);

} // namespace velmo::library
