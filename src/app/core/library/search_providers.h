#pragma once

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

struct SearchResultsState {
    QList<media::MediaItem> items; // loaded so far, each id once
    qint64 nextStartIndex = 0;     // hits fetched so far, repeats included
    bool hasMore = false;
    bool isLoadingMore = false;
    std::optional<state::AsyncError> loadMoreError;

    bool operator==(const SearchResultsState &) const = default;
};

// The hits of one search text: the first page and further pages until as many hits came as the
// list held before (50 for a new text), so a recomputation (another catalogue, an invalidated
// first page) gives the user back the list's length. Work started under an older computation or
// before disposal drops its result.
class SearchPagination : public state::AsyncNotifier<SearchResultsState>,
                         public std::enable_shared_from_this<SearchPagination> {
public:
    explicit SearchPagination(QString text);

    QCoro::Task<SearchResultsState> build(state::Ref ref) override;
    // Appends the next page of 50; a failed page keeps the hits and is recorded in loadMoreError.
    // Only from a settled state with more to come and no page on the way. Never fails.
    QCoro::Task<> loadMore();
    // Puts a fresh copy of the item in place of every hit with its id; anything else changes
    // nothing. Never fails.
    QCoro::Task<> refreshItem(QString itemId);

    // Whether a page may follow `page` once `loaded` hits were fetched.
    static bool hasMoreAfter(qint64 loaded, const media::SearchResults &page);
    qint64 targetCount() const { return m_targetCount; }

private:
    QCoro::Task<media::SearchResults> loadPage(state::Ref ref, qint64 startIndex) const;

    QString m_text;
    quint64 m_generation = 0;
    qint64 m_targetCount = kSearchPageSize;
};

// Keyed by the search text the screen applies.
extern const state::AsyncNotifierFamily<QString, SearchPagination> searchPaginationProvider;

} // namespace velmo::library
