/*
 * Turns a search text into pages of hits and strings them together for the search screen.
 * loadSearchPage asks the current catalogue and, after an online read, waits until the hits are in
 * the catalogue cache before it returns them. SearchPagination feeds those pages to its base class
 * as CatalogPage values: it watches the first page, so a change there recomputes the list, and
 * takes the further ones through freshRead.
 */
#include "app/core/library/search_providers.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"

namespace velmo::library {

using media::MediaItem;
using media::SearchResults;

size_t qHash(const SearchPageKey &key, size_t seed)
{
    // A key without a limit and one with limit 0 are unequal but share value_or(0), so has_value()
    // is hashed as well to tell them apart.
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
    // The cell may have been disposed during the wait, so ref is checked before it is used for the
    // query.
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

} // namespace

SearchPagination::SearchPagination(QString text) : CatalogPager(kSearchPageSize), m_text(std::move(text)) {}

// An empty page ends the list even when the total promises more, otherwise the same request could
// repeat without progress. With a total of 120, 100 loaded hits mean more and 120 mean the end.
// Without a total, a page of 50 means more and one of 49 the end.
bool SearchPagination::hasMoreAfter(qint64 loaded, const SearchResults &page)
{
    if (page.items.isEmpty())
        return false;
    if (page.totalCount < 1)
        return page.items.size() >= kSearchPageSize;
    return loaded < page.totalCount;
}

bool SearchPagination::prepare(state::Ref &)
{
    return !m_text.trimmed().isEmpty();
}

QCoro::Task<CatalogPage> SearchPagination::firstPage(state::Ref ref)
{
    // This key has no limit, so it is a different member from one with start 0 and limit 50;
    // invalidating the first page has to use this exact key.
    auto firstWaiting = ref.watchFuture(searchPageProvider(SearchPageKey{m_text.trimmed(), 0, std::nullopt}));
    const auto first = co_await firstWaiting;
    co_return CatalogPage{first.items, first.totalCount};
}

QCoro::Task<CatalogPage> SearchPagination::page(state::Ref ref, qint64 startIndex)
{
    auto reading =
        freshRead<SearchResults>(ref, searchPageProvider(SearchPageKey{m_text.trimmed(), startIndex, kSearchPageSize}));
    const auto hits = co_await reading;
    co_return CatalogPage{hits.items, hits.totalCount};
}

// The unnamed argument is ignored: a page that brought only repeats does not end the list by
// itself.
bool SearchPagination::moreAfter(const CatalogPage &page, qint64 loaded, bool) const
{
    return hasMoreAfter(loaded, SearchResults{page.items, page.totalCount});
}

const state::FutureFamily<SearchPageKey, SearchResults> searchPageProvider =
    state::futureFamily<SearchPageKey, SearchResults>(QStringLiteral("searchPageProvider"), &loadSearchPage)
        .autoDispose()
        .noRetry();

const state::AsyncNotifierFamily<QString, SearchPagination> searchPaginationProvider =
    state::asyncNotifierFamily<QString, SearchPagination>(
        QStringLiteral("searchPaginationProvider"),
        [](const QString &text) { return std::make_shared<SearchPagination>(text); })
        .autoDispose()
        .noRetry();

} // namespace velmo::library
