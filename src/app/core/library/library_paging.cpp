/*
 * Keeps the browsing choices as small state cells and feeds one library's items to the pager. For
 * a build, `prepare` watches the library's sort and the offline flag, and restarts the target
 * length when they differ from the last build. `firstPage` reads the watched first-page cell,
 * `page` reads later pages by start index, and `moreAfter` decides whether another is worth asking
 * for. The sort reaches the queries through the same per-library cell, which the item loader
 * watches itself.
 */
#include "app/core/library/library_paging.h"

#include "app/core/catalog/hidden_library_ids.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"

namespace velmo::library {

using media::MediaItem;

LibrarySort LibrarySort::copyWith(std::optional<QString> newSortBy, std::optional<QString> newSortOrder) const
{
    LibrarySort copy = *this;
    // An empty text is still a given value and replaces the old one; only nullopt keeps it.
    if (newSortBy)
        copy.sortBy = std::move(*newSortBy);
    if (newSortOrder)
        copy.sortOrder = std::move(*newSortOrder);
    return copy;
}

bool LibrarySort::sameOrder(const LibrarySort &other) const
{
    return sortBy == other.sortBy && sortOrder == other.sortOrder;
}

LibrarySort LibrarySortState::build(state::Ref &)
{
    return LibrarySort{};
}

void LibrarySortState::setSortBy(QString sortBy)
{
    setState(state().copyWith(std::move(sortBy)));
}

void LibrarySortState::toggleSortOrder()
{
    const bool ascending = state().sortOrder == u"Ascending";
    setState(state().copyWith(std::nullopt, ascending ? QStringLiteral("Descending") : QStringLiteral("Ascending")));
}

bool ShowHiddenLibraries::build(state::Ref &)
{
    return false;
}

bool ShowHiddenLibraries::toggle()
{
    const bool next = !state();
    setState(next);
    return next;
}

int SelectedIndex::build(state::Ref &)
{
    return 0;
}

void SelectedIndex::set(int index)
{
    setState(index);
}

LibraryPagination::LibraryPagination(QString libraryId)
    : CatalogPager(kLibraryPageSize), m_libraryId(std::move(libraryId))
{}

bool LibraryPagination::prepare(state::Ref &ref)
{
    const auto sort = ref.watch(librarySortStateProvider(m_libraryId));
    const bool offline = ref.watch(catalogOfflineProvider);
    const ListKey key{m_libraryId, sort.sortBy, sort.sortOrder, offline};
    // `m_lastKey` is empty on the first build, so that one restarts too. Keys compare by text:
    // setting "SortName" over "SortName" triggers a rebuild, yet the key is equal and the list
    // keeps its length.
    if (m_lastKey != key) {
        m_lastKey = key;
        restartTarget();
    }
    return true;
}

QCoro::Task<CatalogPage> LibraryPagination::firstPage(state::Ref ref)
{
    // No limit is given, so the item loader picks one to suit the catalogue; later pages name
    // theirs.
    auto firstWaiting = ref.watchFuture(libraryItemsProvider(LibraryItemsKey{m_libraryId, std::nullopt, 0}));
    auto first = co_await firstWaiting;
    co_return CatalogPage{std::move(first)};
}

QCoro::Task<CatalogPage> LibraryPagination::page(state::Ref ref, qint64 startIndex)
{
    auto reading = freshRead<QList<MediaItem>>(
        ref, libraryItemsProvider(LibraryItemsKey{m_libraryId, kLibraryPageSize, startIndex}));
    auto items = co_await reading;
    co_return CatalogPage{std::move(items)};
}

bool LibraryPagination::moreAfter(const CatalogPage &page, qint64, bool broughtNew) const
{
    // With 200 entries the second page is full, so a third is asked for, comes back empty and ends
    // the list. A catalogue that repeats the same page ends it through `broughtNew`.
    return page.items.size() == kLibraryPageSize && broughtNew;
}

const state::NotifierFamily<QString, LibrarySortState> librarySortStateProvider =
    state::notifierFamily<QString, LibrarySortState>(QStringLiteral("librarySortStateProvider"), [](const QString &) {
        return std::make_shared<LibrarySortState>();
    }).autoDispose();

const state::NotifierProvider<ShowHiddenLibraries> showHiddenLibrariesProvider =
    state::notifierProvider<ShowHiddenLibraries>(QStringLiteral("showHiddenLibrariesProvider")).autoDispose();

namespace {
HiddenLibrariesSwitch readHiddenLibrariesSwitch(state::Ref &ref)
{
    return {!ref.watch(catalog::hiddenLibraryIdsProvider).isEmpty(), ref.watch(showHiddenLibrariesProvider)};
}
} // namespace

const state::Provider<HiddenLibrariesSwitch> hiddenLibrariesSwitchProvider =
    state::provider<HiddenLibrariesSwitch>(QStringLiteral("hiddenLibrariesSwitchProvider"), &readHiddenLibrariesSwitch)
        .autoDispose();

const state::NotifierProvider<SelectedIndex> selectedIndexProvider =
    state::notifierProvider<SelectedIndex>(QStringLiteral("selectedIndexProvider")).autoDispose();

const state::AsyncNotifierFamily<QString, LibraryPagination> libraryPaginationProvider =
    state::asyncNotifierFamily<QString, LibraryPagination>(
        QStringLiteral("libraryPaginationProvider"),
        [](const QString &libraryId) { return std::make_shared<LibraryPagination>(libraryId); })
        .autoDispose()
        .noRetry();

} // namespace velmo::library
