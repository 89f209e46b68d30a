#pragma once

#include "app/core/media/media_item.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velmo::library {

// A list of catalogue items loaded page by page.
struct PagedItems {
    // Loaded so far, in the catalogue's order: the first page whole, later pages without ids
    // already loaded.
    QList<media::MediaItem> items;
    // Entries the catalogue has given so far, repeats included: the start of the next page.
    qint64 nextStartIndex = 0;
    bool hasMore = false;
    bool isLoadingMore = false;
    // The error of the last further page, none when it did not fail.
    std::optional<state::AsyncError> loadMoreError;

    bool operator==(const PagedItems &) const = default;
};

// One page as the catalogue gives it.
struct CatalogPage {
    QList<media::MediaItem> items;
    // All entries of the list over all pages; 0 or less when the catalogue did not say.
    qint64 totalCount = 0;
};

// The paging shared by the library and the search cells. A build loads the first page (watched)
// and then further pages until as many entries have come as the list held before, so a rebuild
// gives the user back the list's length; loadMore appends one page, refreshItem puts a fresh copy
// of an item in place. Work started under an older build, or before the cell was disposed, drops
// its result. Never retried; loadMore and refreshItem never fail.
class CatalogPager : public state::AsyncNotifier<PagedItems>, public std::enable_shared_from_this<CatalogPager> {
public:
    QCoro::Task<PagedItems> build(state::Ref ref) final;
    // Appends the next page: only from a settled list with more to come and no page on the way. A
    // failed page keeps the list and is recorded in loadMoreError.
    QCoro::Task<> loadMore();
    // Reads the item again from the catalogue the screens read and puts the copy in place of every
    // entry with its id. Anything that goes wrong leaves the list as it was.
    QCoro::Task<> refreshItem(QString itemId);

    // How many entries a rebuild loads again.
    qint64 targetCount() const { return m_targetCount; }

protected:
    // `firstTarget`: how many entries the first build loads.
    explicit CatalogPager(qint64 firstTarget);

    // Watches what the list depends on, at the start of every build; false when there is nothing
    // to list (the list is then empty and nothing is asked).
    virtual bool prepare(state::Ref &ref) = 0;
    // The first page, watched: the list is built again when it changes.
    virtual QCoro::Task<CatalogPage> firstPage(state::Ref ref) = 0;
    // A fresh read of the page that starts at `startIndex`, kept alive only while it loads.
    virtual QCoro::Task<CatalogPage> page(state::Ref ref, qint64 startIndex) = 0;
    // Whether another page may follow `page`, once `loaded` entries have come; `broughtNew` tells
    // whether the page held an id not loaded before.
    virtual bool moreAfter(const CatalogPage &page, qint64 loaded, bool broughtNew) const = 0;

    // The next build loads as many entries as the first did.
    void restartTarget() { m_targetCount = m_firstTarget; }

    // The cell's value once `page` is read afresh: invalidated first, and held while it loads so
    // the otherwise unwatched page is not disposed under it.
    template <class V, class Cell>
    static QCoro::Task<V> freshRead(state::Ref ref, Cell page)
    {
        auto &container = ref.container();
        container.invalidate(page);
        const auto holding = container.listen(page, [](const state::AsyncValue<V> &) {});
        auto waiting = container.future(page);
        co_return co_await waiting;
    }

private:
    // The items held now, taken as `remembered` when a page was asked for: the same entries, with
    // those refreshed since in their fresh form.
    QList<media::MediaItem> itemsHeldNow(const QList<media::MediaItem> &remembered) const;

    qint64 m_firstTarget;
    qint64 m_targetCount;
    quint64 m_generation = 0;
};

} // namespace velmo::library
