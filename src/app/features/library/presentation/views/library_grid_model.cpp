/*
 * Feeds a paged grid from the container's providers: start() watches the server address, the sort
 * and the pagination of one library and copies what arrives into the members QML reads. The
 * library id must be set before start(), since the watches are made for the id held at that
 * moment. Requests go the other way, through the pagination's notifier or by invalidating
 * providers, and their outcome comes back through the pagination watch.
 */
#include "app/features/library/presentation/views/library_grid_model.h"

#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"
#include "app/core/sources/media_server_providers.h"
#include "app/features/library/presentation/widgets/library_navigation.h"

#include <QPointer>

namespace velmo::library {

namespace {
const QString kPoster = QStringLiteral("/Images/Primary?maxWidth=400");
}

LibraryGridModel::LibraryGridModel(QObject *parent) : state::ViewModel(parent) {}

void LibraryGridModel::setLibraryId(const QString &id)
{
    if (id == m_libraryId)
        return;
    m_libraryId = id;
    Q_EMIT libraryIdChanged();
}

void LibraryGridModel::start()
{
    using Page = state::AsyncValue<LibraryPageState>;
    watch(sources::serverUrlProvider, [this](const QString &url) {
        m_items.setImageAddress(url, kPoster);
        bumpScrollKey();
    });
    // Every value is a new sort, even with the same texts: a new key.
    watch(librarySortStateProvider(m_libraryId), [this](const LibrarySort &) { bumpScrollKey(); });
    watch(libraryPaginationProvider(m_libraryId), [this](const Page &page) {
        Status status = m_status;
        if (page.form() == Page::Form::Data) {
            const auto &state = *page.value();
            m_items.setItems(state.items);
            status = state.items.isEmpty() ? Empty : Ready;
            // The paging flags are written only with data, so an error or a reload leaves the
            // footer as it was.
            m_hasMore = state.hasMore;
            m_isLoadingMore = state.isLoadingMore;
            m_hasLoadMoreError = state.loadMoreError.has_value();
            m_errorText.clear();
        } else if (page.form() == Page::Form::Error) {
            // The items stay in the list; only the status and the text tell of the failure.
            status = Failed;
            m_errorText = page.error()->message();
        } else if (!page.hasValue() && !page.hasError()) {
            status = Loading;
        } else {
            // A reload: what is shown stays until the new state arrives.
            return;
        }
        m_status = status;
        Q_EMIT stateChanged();
    });
}

void LibraryGridModel::bumpScrollKey()
{
    ++m_scrollKey;
    Q_EMIT scrollKeyChanged();
}

void LibraryGridModel::loadMore()
{
    if (!container())
        return;
    auto pagination = container()->read(libraryPaginationProvider(m_libraryId).notifier());
    if (pagination)
        pagination->loadMore();
}

void LibraryGridModel::scrolledNearEnd(qreal remaining)
{
    // With more pages left and no load running or failed, 499 pixels asks for the next page and
    // 500 does not.
    if (remaining < kPrefetchDistance && !m_hasLoadMoreError && m_hasMore && !m_isLoadingMore)
        loadMore();
}

void LibraryGridModel::retry()
{
    if (!container())
        return;
    container()->invalidate(libraryItemsProvider(LibraryItemsKey{m_libraryId}));
    container()->invalidate(libraryPaginationProvider(m_libraryId));
}

void LibraryGridModel::open(int row)
{
    if (row < 0 || row >= m_items.count() || !container())
        return;
    openAndRefresh(m_items.at(row).id);
}

QCoro::Task<> LibraryGridModel::openAndRefresh(QString itemId)
{
    // The model may be destroyed while the detail page is open, so this pointer is checked before
    // any member is used again.
    QPointer<LibraryGridModel> self(this);
    auto closing = openDetailPage(container(), itemId);
    co_await closing;
    if (!self || !self->container())
        co_return;
    auto pagination = container()->read(libraryPaginationProvider(m_libraryId).notifier());
    if (pagination)
        pagination->refreshItem(itemId);
}

} // namespace velmo::library
