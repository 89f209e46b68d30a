#pragma once

#include "app/core/library/catalog_pager.h"
#include "app/core/media/media_item.h"
#include "app/core/media/search_results.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The search screen's hits: one page per searchPageProvider member, assembled without repeats by
// SearchPagination. Both read the catalogue the screens read (search runs offline too), are
// disposed once nothing watches them and never retry: a failure stays until the member is
// computed again.
namespace velmo::library {

// Hits a further page asks for; a page of this many or more counts as full.
inline constexpr qint64 kSearchPageSize = 50;

// One page of hits. `limit` is part of the key only: the catalogue's own page size applies.
struct SearchPageKey {
    QString text;
    qint64 startIndex = 0;
    std::optional<qint64> limit;

    bool operator==(const SearchPageKey &) const = default;
};
size_t qHash(const SearchPageKey &key, size_t seed = 0);

// The text is trimmed; an empty one gives no hits and asks nothing. Hits read online are
// remembered in the catalogue cache.
extern const state::FutureFamily<SearchPageKey, media::SearchResults> searchPageProvider;

// The hits loaded so far, each id once.
using SearchResultsState = PagedItems;

// The hits of one search text: the first page and further pages of 50 until as many hits came as
// the list held before (50 for a new text), so a recomputation (another catalogue, an invalidated
// first page) gives the user back the list's length. An empty text lists nothing.
class SearchPagination final : public CatalogPager {
public:
    explicit SearchPagination(QString text);

    // Whether a page may follow `page` once `loaded` hits were fetched.
    static bool hasMoreAfter(qint64 loaded, const media::SearchResults &page);

protected:
    bool prepare(state::Ref &ref) override;
    QCoro::Task<CatalogPage> firstPage(state::Ref ref) override;
    QCoro::Task<CatalogPage> page(state::Ref ref, qint64 startIndex) override;
    bool moreAfter(const CatalogPage &page, qint64 loaded, bool broughtNew) const override;

private:
    QString m_text;
};

// Keyed by the search text the screen applies.
extern const state::AsyncNotifierFamily<QString, SearchPagination> searchPaginationProvider;

} // namespace velmo::library
