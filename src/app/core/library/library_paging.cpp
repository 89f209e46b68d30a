#include "app/core/library/library_paging.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/catalog/hidden_library_ids.h"

namespace velmo::library {

using media::MediaItem;
using PageValue = state::AsyncValue<LibraryPageState>;

LibrarySort LibrarySort::copyWith(std::optional<QString> newSortBy, std::optional<QString> newSortOrder) const
{
    LibrarySort copy = *this;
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

QList<MediaItem> takeNewItems(const QList<MediaItem> &items, QSet<QString> &seen)
{
    QList<MediaItem> taken;
    for (const auto &item : items) {
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        taken.append(item);
    }
    return taken;
}

QSet<QString> idsOf(const QList<MediaItem> &items)
{
    QSet<QString> ids;
    ids.reserve(items.size());
    for (const auto &item : items)
        ids.insert(item.id);
    return ids;
}

QCoro::Task<std::optional<MediaItem>> freshItem(state::Ref ref, QString itemId)
{
    try {
        if (!ref.mounted())
            co_return std::nullopt;
        auto catalogWaiting = ref.readFuture(catalogRepositoryProvider);
        const auto catalog = co_await catalogWaiting;
        if (!ref.mounted())
            co_return std::nullopt;
        auto queryWaiting = catalogQuery(ref, catalog->getItem(itemId));
        const auto answer = co_await queryWaiting;
        if (!answer)
            co_return std::nullopt;
        co_return *answer;
    } catch (...) {
        co_return std::nullopt;
    }
}

void replaceItem(QList<MediaItem> &items, const MediaItem &fresh)
{
    for (auto &item : items) {
        if (item.id == fresh.id)
            item = fresh;
    }
}

namespace {

// The settled list, or none while it loads, reloads or failed.
const LibraryPageState *settledPage(const PageValue &value)
{
    if (value.form() != PageValue::Form::Data || value.isLoading())
        return nullptr;
    return value.value();
}

} // namespace

LibraryPagination::LibraryPagination(QString libraryId) : m_libraryId(std::move(libraryId)), m_targetCount(kLibraryPageSize)
{
}

QCoro::Task<LibraryPageState> LibraryPagination::build(state::Ref ref)
{
    const quint64 token = ++m_generation;
    std::weak_ptr<LibraryPagination> weak = weak_from_this();
    ref.onDispose([weak] {
        if (auto self = weak.lock())
            ++self->m_generation;
    });

    const auto sort = ref.watch(librarySortStateProvider(m_libraryId));
    const bool offline = ref.watch(catalogOfflineProvider);
    const ListKey key{m_libraryId, sort.sortBy, sort.sortOrder, offline};
    if (m_lastKey != key) {
        m_lastKey = key;
        m_targetCount = kLibraryPageSize;
    }
    const qint64 target = m_targetCount;

    auto firstWaiting = ref.watchFuture(libraryItemsProvider(LibraryItemsKey{m_libraryId, std::nullopt, 0}));
    const auto first = co_await firstWaiting;
    QList<MediaItem> items = first;
    QSet<QString> seen = idsOf(items);
    qint64 fetched = first.size();
    bool hasMore = first.size() == kLibraryPageSize;
    while (fetched < target && hasMore) {
        if (!ref.mounted() || m_generation != token)
            break;
        auto pageWaiting = loadPage(ref, fetched);
        const auto page = co_await pageWaiting;
        const auto taken = takeNewItems(page, seen);
        items.append(taken);
        hasMore = page.size() == kLibraryPageSize && !taken.isEmpty();
        fetched += page.size();
    }
    if (ref.mounted() && m_generation == token)
        m_targetCount = fetched;
    co_return LibraryPageState{std::move(items), fetched, hasMore, false, std::nullopt};
}

QCoro::Task<QList<MediaItem>> LibraryPagination::loadPage(state::Ref ref, qint64 startIndex) const
{
    const auto page = libraryItemsProvider(LibraryItemsKey{m_libraryId, kLibraryPageSize, startIndex});
    auto &container = ref.container();
    container.invalidate(page);
    // Held while the page loads, so the otherwise unwatched page is not disposed under it.
    const auto holding = container.listen(page, [](const state::AsyncValue<QList<MediaItem>> &) {});
    auto waiting = container.future(page);
    co_return co_await waiting;
}

QCoro::Task<> LibraryPagination::loadMore()
{
    const auto self = shared_from_this();
    const auto before = state();
    const auto *current = settledPage(before);
    if (!current || current->isLoadingMore || !current->hasMore)
        co_return;
    const auto ref = this->ref();
    const quint64 token = m_generation;
    const QList<MediaItem> remembered = current->items;
    const qint64 start = current->nextStartIndex;
    setState(PageValue::data(LibraryPageState{remembered, start, true, true, std::nullopt}));

    std::optional<QList<MediaItem>> page;
    std::exception_ptr error;
    try {
        auto pageWaiting = loadPage(ref, start);
        page = co_await pageWaiting;
    } catch (...) {
        error = std::current_exception();
    }
    if (!ref.mounted() || m_generation != token)
        co_return;
    if (error) {
        setState(PageValue::data(LibraryPageState{remembered, start, true, false, state::AsyncError(error)}));
        co_return;
    }
    auto seen = idsOf(remembered);
    const auto taken = takeNewItems(*page, seen);
    m_targetCount = start + page->size();
    setState(PageValue::data(LibraryPageState{remembered + taken, start + page->size(),
                                              page->size() == kLibraryPageSize && !taken.isEmpty(), false,
                                              std::nullopt}));
}

QCoro::Task<> LibraryPagination::refreshItem(QString itemId)
{
    const auto self = shared_from_this();
    const auto ref = this->ref();
    const quint64 token = m_generation;
    auto reading = freshItem(ref, itemId);
    const auto fresh = co_await reading;
    // A failed refresh leaves the list as it was.
    if (!fresh || !ref.mounted() || m_generation != token)
        co_return;
    const auto now = state();
    const auto *current = settledPage(now);
    if (!current)
        co_return;
    LibraryPageState next = *current;
    replaceItem(next.items, *fresh);
    setState(PageValue::data(std::move(next)));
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
    state::asyncNotifierFamily<QString, LibraryPagination>(QStringLiteral("libraryPaginationProvider"),
                                                           [](const QString &libraryId) {
                                                               return std::make_shared<LibraryPagination>(libraryId);
                                                           })
        .autoDispose()
        .noRetry();

} // namespace velmo::library
