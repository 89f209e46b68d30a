#include "app/core/library/catalog_pager.h"

#include "app/core/library/catalog_source_providers.h"
#include "platform/result/background.h"

#include <QSet>

namespace velmo::library {

using media::MediaItem;
using PagedValue = state::AsyncValue<PagedItems>;

namespace {

// The items of `items` whose id is not in `seen`, each id once; adds the ids it takes to `seen`.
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

// The item read again from the catalogue in use, or none when it failed or `ref` went away.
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

// The settled list, or none while it loads, reloads or failed.
const PagedItems *settledList(const PagedValue &value)
{
    if (value.form() != PagedValue::Form::Data || value.isLoading())
        return nullptr;
    return value.value();
}

} // namespace

CatalogPager::CatalogPager(qint64 firstTarget) : m_firstTarget(firstTarget), m_targetCount(firstTarget) {}

QCoro::Task<PagedItems> CatalogPager::build(state::Ref ref)
{
    const quint64 token = ++m_generation;
    std::weak_ptr<CatalogPager> weak = weak_from_this();
    ref.onDispose([weak] {
        if (auto self = weak.lock())
            ++self->m_generation;
    });
    if (!prepare(ref))
        co_return PagedItems{};
    const qint64 target = m_targetCount;

    auto firstWaiting = firstPage(ref);
    const auto first = co_await firstWaiting;
    QList<MediaItem> items = first.items;
    QSet<QString> seen = idsOf(items);
    qint64 loaded = first.items.size();
    bool hasMore = moreAfter(first, loaded, !first.items.isEmpty());
    while (loaded < target && hasMore) {
        if (!ref.mounted() || m_generation != token)
            break;
        auto pageWaiting = page(ref, loaded);
        const auto next = co_await pageWaiting;
        const auto taken = takeNewItems(next.items, seen);
        items.append(taken);
        loaded += next.items.size();
        hasMore = moreAfter(next, loaded, !taken.isEmpty());
    }
    if (ref.mounted() && m_generation == token)
        m_targetCount = loaded;
    co_return PagedItems{std::move(items), loaded, hasMore, false, std::nullopt};
}

QCoro::Task<> CatalogPager::loadMore()
{
    const auto self = shared_from_this();
    const auto before = state();
    const auto *current = settledList(before);
    if (!current || current->isLoadingMore || !current->hasMore)
        co_return;
    const auto ref = this->ref();
    const quint64 token = m_generation;
    const QList<MediaItem> remembered = current->items;
    const qint64 start = current->nextStartIndex;
    setState(PagedValue::data(PagedItems{remembered, start, true, true, std::nullopt}));

    std::optional<CatalogPage> next;
    std::exception_ptr error;
    try {
        auto pageWaiting = page(ref, start);
        next = co_await pageWaiting;
    } catch (...) {
        error = std::current_exception();
    }
    if (!ref.mounted() || m_generation != token)
        co_return;
    // A page that cannot be read or joined leaves the list as it is now (an item refreshed
    // meanwhile stays fresh), and the next scroll asks for the page again.
    const auto fail = [&](std::exception_ptr failure) {
        setState(PagedValue::data(
            PagedItems{itemsHeldNow(remembered), start, true, false, state::AsyncError(std::move(failure))}));
    };
    if (error) {
        fail(error);
        co_return;
    }
    const qint64 loaded = start + next->items.size();
    try {
        // Joining copies every item held so far, thousands of them late in a long library: that
        // is the worker's job, not the UI thread's. The joined list is allocated here and only
        // filled there: a pool thread's heap would keep a freed block of this size rather than
        // give it back, one for every page, and the library's memory would grow by whole lists.
        struct Joined {
            QList<MediaItem> items;
            bool broughtNew = false;
        };
        QList<MediaItem> joinedItems;
        joinedItems.reserve(remembered.size() + next->items.size());
        auto joining = onWorkerThread([remembered, pageItems = next->items, items = std::move(joinedItems)]() mutable {
            auto seen = idsOf(remembered);
            const auto taken = takeNewItems(pageItems, seen);
            items.append(remembered);
            items.append(taken);
            return Joined{std::move(items), !taken.isEmpty()};
        });
        auto joined = co_await joining;
        if (!ref.mounted() || m_generation != token)
            co_return;
        const bool more = moreAfter(*next, loaded, joined.broughtNew);
        // From here to the new state nothing can land: an item refreshed while the page was on
        // its way or being joined is taken from the list as it is now, not as it was. A refresh
        // replaces the list held, so one still shared with `remembered` saw none, and the copy of
        // thousands of items on this thread is spared.
        if (const auto held = itemsHeldNow(remembered); !held.isSharedWith(remembered))
            std::copy(held.cbegin(), held.cend(), joined.items.begin());
        m_targetCount = loaded;
        setState(PagedValue::data(PagedItems{std::move(joined.items), loaded, more, false, std::nullopt}));
    } catch (...) {
        if (ref.mounted() && m_generation == token)
            fail(std::current_exception());
    }
}

QList<MediaItem> CatalogPager::itemsHeldNow(const QList<MediaItem> &remembered) const
{
    const auto now = state();
    const auto *current = settledList(now);
    // Only a refresh changes the list while a page loads, item for item.
    if (!current || current->items.size() != remembered.size())
        return remembered;
    return current->items;
}

QCoro::Task<> CatalogPager::refreshItem(QString itemId)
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
    const auto *current = settledList(now);
    if (!current)
        co_return;
    PagedItems next = *current;
    for (auto &item : next.items) {
        if (item.id == fresh->id)
            item = *fresh;
    }
    setState(PagedValue::data(std::move(next)));
}

} // namespace velmo::library
