/*
 * Turns typed text into an applied query and keeps the hit list and status in step with that
 * query's paginated results. Typing goes through a timer, while submitting and clearing act at
 * once; all three end in apply(), which replaces the watch on the results. Loading more and
 * refreshing an item act on the pagination's notifier, and their outcome comes back through that
 * watch.
 */
#include "app/features/library/presentation/search/search_model.h"

#include "app/core/library/search_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/sources/media_server_providers.h"
#include "app/features/library/presentation/common/screen_navigation.h"
#include "app/features/library/presentation/detail/detail_texts.h"

#include <QPointer>

namespace velmo::library {

namespace {
using ResultsValue = state::AsyncValue<SearchResultsState>;
}

SearchModel::SearchModel(QObject *parent) : state::ViewModel(parent), m_hits(this)
{
    m_hits.setDescribe([](const media::MediaItem &item) -> MediaItemListModel::Caption {
        const auto texts = hitTexts(item);
        return {texts.title, texts.subtitle};
    });
    m_hits.setSemanticLabel([](const media::MediaItem &item) { return hitTexts(item).label; });
}

SearchModel::~SearchModel() = default;

void SearchModel::start()
{
    watch(sources::serverUrlProvider,
          [this](const QString &url) { m_hits.setImageAddress(url, QStringLiteral("/Images/Primary?maxWidth=400")); });
}

void SearchModel::textEdited(const QString &text)
{
    if (!container())
        return;
    // Each edit replaces the waiting timer, so typing "a" then "ab" within the pause applies only
    // "ab".
    m_pause.reset();
    QPointer<SearchModel> self(this);
    m_pause = container()->clock()->startTimer(kTypingPause, [self, text] {
        if (self)
            self->apply(text);
    });
}

void SearchModel::submit(const QString &text)
{
    // A timer still waiting would otherwise apply its older text after this one.
    m_pause.reset();
    apply(text);
}

void SearchModel::clear()
{
    m_pause.reset();
    apply(QString());
}

void SearchModel::apply(const QString &text)
{
    // Trimming comes before the comparison, so adding a space at the end does not start a new
    // search.
    const QString trimmed = text.trimmed();
    if (trimmed == m_appliedQuery)
        return;
    m_appliedQuery = trimmed;
    Q_EMIT appliedQueryChanged();
    watchResults();
}

void SearchModel::watchResults()
{
    // The watch on the previous text goes first, so its results cannot land in the new text's
    // list.
    m_results.reset();
    if (m_appliedQuery.isEmpty()) {
        m_status = Status::Prompt;
        m_hits.setItems({});
        m_hasMore = m_loadingMore = m_loadMoreFailed = false;
        Q_EMIT resultsChanged();
        return;
    }
    // A new text starts from the spinner; a reload of the same text keeps what is shown.
    m_status = Status::Loading;
    m_hits.setItems({});
    Q_EMIT resultsChanged();
    m_results = container()->listen(
        searchPaginationProvider(m_appliedQuery),
        [this](const ResultsValue &v) {
            // An error changes the status alone; the hits and paging flags stay as they were. A
            // value that matches none of the three branches leaves the status unchanged.
            if (v.isError()) {
                m_status = Status::Failed;
            } else if (const auto *state = v.value()) {
                m_status = state->items.isEmpty() ? Status::Empty : Status::Results;
                m_hits.setItems(state->items);
                m_hasMore = state->hasMore;
                m_loadingMore = state->isLoadingMore;
                m_loadMoreFailed = state->loadMoreError.has_value();
            } else if (!v.hasValue() && !v.hasError()) {
                m_status = Status::Loading;
            }
            Q_EMIT resultsChanged();
        },
        true);
}

void SearchModel::loadMore()
{
    if (container() && !m_appliedQuery.isEmpty())
        container()->read(searchPaginationProvider(m_appliedQuery).notifier())->loadMore();
}

void SearchModel::retry()
{
    if (!container() || m_appliedQuery.isEmpty())
        return;
    // The page entry and the pagination are both invalidated for the applied text; the watch in
    // m_results stays and receives what follows.
    container()->invalidate(searchPageProvider(SearchPageKey{m_appliedQuery, 0, std::nullopt}));
    container()->invalidate(searchPaginationProvider(m_appliedQuery));
}

void SearchModel::openHit(int row)
{
    if (container() && row >= 0 && row < m_hits.count())
        openAndRefresh(m_appliedQuery, m_hits.items().at(row).id);
}

// Both strings are taken by value because they are used after the suspension, when the row or the
// applied text may have changed.
QCoro::Task<> SearchModel::openAndRefresh(QString query, QString itemId)
{
    // The model can be destroyed while the detail page is open, so self is checked before any
    // member is read.
    QPointer<SearchModel> self(this);
    auto *const c = container();
    auto viewing = pushAndWait(c, core::routes::detailOf(itemId));
    co_await viewing;
    // Only while the grid of that text is still shown.
    if (!self || query != m_appliedQuery || !m_results.active())
        co_return;
    auto refreshing = c->read(searchPaginationProvider(query).notifier())->refreshItem(itemId);
    co_await refreshing;
}

} // namespace velmo::library
