#include "app/core/library/search_providers.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"

namespace velmo::library {

using media::MediaItem;
using media::SearchResults;
using SearchValue = state::AsyncValue<SearchResultsState>;

size_t qHash(const SearchPageKey &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.startIndex, key.limit.has_value(), key.limit.value_or(0));
}

namespace {

QCoro::Task<SearchResults> loadSearchPage(state::Ref ref, SearchPageKey key)
{
    const QString text = key.text.trimmed();
    if (text.isEmpty())
        co_return SearchResults{};
    auto catalogWaiting = ref.watchFuture(catalogRepositoryProvider);
    const auto catalog = co_await catalogWaiting;
    if (!ref.mounted())
        co_return SearchResults{};
    auto queryWaiting = catalogQuery(ref, catalog->searchItems(text, key.startIndex));
    auto page = valueOrThrow(co_await queryWaiting);
    if (readsOnline(ref)) {
        auto remembering = rememberCatalog(ref, page.items);
        co_await remembering;
    }
    co_return page;
}

// The settled state, or none while it loads, reloads or failed.
const SearchResultsState *settledState(const SearchValue &value)
{
    if (value.form() != SearchValue::Form::Data || value.isLoading())
        return nullptr;
    return value.value();
}

} // namespace

SearchPagination::SearchPagination(QString text) : m_text(std::move(text)) {}

bool SearchPagination::hasMoreAfter(qint64 loaded, const SearchResults &page)
{
    if (page.items.isEmpty())
        return false;
    if (page.totalCount < 1)
        return page.items.size() >= kSearchPageSize;
    return loaded < page.totalCount;
}

QCoro::Task<SearchResultsState> SearchPagination::build(state::Ref ref)
{
    const quint64 token = ++m_generation;
    std::weak_ptr<SearchPagination> weak = weak_from_this();
    ref.onDispose([weak] {
        if (auto self = weak.lock())
            ++self->m_generation;
    });
    const QString text = m_text.trimmed();
    if (text.isEmpty())
        co_return SearchResultsState{};
    const qint64 target = m_targetCount;

    auto firstWaiting = ref.watchFuture(searchPageProvider(SearchPageKey{text, 0, std::nullopt}));
    const auto first = co_await firstWaiting;
    QList<MediaItem> items = first.items;
    QSet<QString> seen = idsOf(items);
    qint64 loaded = first.items.size();
    bool hasMore = hasMoreAfter(loaded, first);
    while (loaded < target && hasMore) {
        if (!ref.mounted() || m_generation != token)
            break;
        auto pageWaiting = loadPage(ref, loaded);
        const auto page = co_await pageWaiting;
        if (page.items.isEmpty()) {
            hasMore = false;
            break;
        }
        items.append(takeNewItems(page.items, seen));
        loaded += page.items.size();
        hasMore = hasMoreAfter(loaded, page);
    }
    if (ref.mounted() && m_generation == token)
        m_targetCount = loaded;
    co_return SearchResultsState{std::move(items), loaded, hasMore, false, std::nullopt};
}

QCoro::Task<SearchResults> SearchPagination::loadPage(state::Ref ref, qint64 startIndex) const
{
    const auto page = searchPageProvider(SearchPageKey{m_text.trimmed(), startIndex, kSearchPageSize});
    auto &container = ref.container();
    container.invalidate(page);
    // Held while the page loads, so the otherwise unwatched page is not disposed under it.
    const auto holding = container.listen(page, [](const state::AsyncValue<SearchResults> &) {});
    auto waiting = container.future(page);
    co_return co_await waiting;
}

QCoro::Task<> SearchPagination::loadMore()
{
    const auto self = shared_from_this();
    const auto before = state();
    const auto *current = settledState(before);
    if (!current || current->isLoadingMore || !current->hasMore)
        co_return;
    const auto ref = this->ref();
    const quint64 token = m_generation;
    const QList<MediaItem> remembered = current->items;
    const qint64 start = current->nextStartIndex;
    const bool hadMore = current->hasMore;
    setState(SearchValue::data(SearchResultsState{remembered, start, true, true, std::nullopt}));

    std::optional<SearchResults> page;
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
        setState(SearchValue::data(SearchResultsState{remembered, start, hadMore, false, state::AsyncError(error)}));
        co_return;
    }
    auto seen = idsOf(remembered);
    const auto taken = takeNewItems(page->items, seen);
    const qint64 loaded = start + page->items.size();
    m_targetCount = loaded;
    setState(SearchValue::data(SearchResultsState{remembered + taken, loaded, hasMoreAfter(loaded, *page), false,
                                                  std::nullopt}));
}

QCoro::Task<> SearchPagination::refreshItem(QString itemId)
{
    const auto self = shared_from_this();
    const auto ref = this->ref();
    const quint64 token = m_generation;
    auto reading = freshItem(ref, itemId);
    const auto fresh = co_await reading;
    // A failed refresh leaves the hits as they were.
    if (!fresh || !ref.mounted() || m_generation != token)
        co_return;
    const auto now = state();
    const auto *current = settledState(now);
    if (!current)
        co_return;
    SearchResultsState next = *current;
    replaceItem(next.items, *fresh);
    setState(SearchValue::data(std::move(next)));
}

const state::FutureFamily<SearchPageKey, SearchResults> searchPageProvider =
    state::futureFamily<SearchPageKey, SearchResults>(QStringLiteral("searchPageProvider"), &loadSearchPage)
        .autoDispose()
        .noRetry();

const state::AsyncNotifierFamily<QString, SearchPagination> searchPaginationProvider =
    state::asyncNotifierFamily<QString, SearchPagination>(QStringLiteral("searchPaginationProvider"),
                                                          [](const QString &text) {
                                                              return std::make_shared<SearchPagination>(text);
                                                          })
        .autoDispose()
        .noRetry();

} // namespace velmo::library
