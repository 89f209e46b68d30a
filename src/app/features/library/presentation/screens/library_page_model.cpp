/*
 * Takes the library id and perhaps an item from the route payload, then keeps a title and the sort
 * state for the page. The route page has to be set before start(), which picks the title's source
 * and builds its provider keys from what the payload left behind. Sort changes make a round trip:
 * the setters only call the notifier, and the properties change when the watched sort state comes
 * back.
 */
#include "app/features/library/presentation/screens/library_page_model.h"

#include "app/core/library/library_paging.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/route_extras.h"
#include "app/shared/widgets/l10n.h"
#include "platform/router/router.h"

namespace velmo::library {

namespace {
QString translated(const char *key)
{
    const auto translator = L10n::translator();
    const auto k = QString::fromLatin1(key);
    // Without a translator the key itself serves as the text.
    return translator ? translator->tr(k) : k;
}
} // namespace

LibraryPageModel::LibraryPageModel(QObject *parent) : state::ViewModel(parent) {}

void LibraryPageModel::setRoutePage(QObject *page)
{
    if (page == m_routePage)
        return;
    m_routePage = page;
    if (const auto *routePage = qobject_cast<router::RoutePage *>(page)) {
        // A page with a payload of another type leaves the id and the passed item untouched.
        if (const auto *args = routePage->payloadAs<core::LibraryRouteArgs>()) {
            m_libraryId = args->libraryId;
            // Kept apart from the name: an item passed without a name must still prevent the
            // lookup by id in start().
            m_hasPassedItem = args->libraryItem != nullptr;
            if (args->libraryItem)
                m_passedName = args->libraryItem->name;
        }
    }
    Q_EMIT routeChanged();
}

void LibraryPageModel::start()
{
    if (m_hasPassedItem) {
        setTitle(m_passedName ? *m_passedName : translated("library"));
    } else {
        watch(itemDetailProvider(m_libraryId), [this](const state::AsyncValue<media::MediaItem> &value) {
            if (value.form() == state::AsyncValue<media::MediaItem>::Form::Data)
                setTitle(value.value()->name ? *value.value()->name : translated("library"));
            else if (value.isError())
                setTitle(translated("library"));
            else if (!value.hasValue())
                setTitle(translated("loading"));
        });
    }
    watch(librarySortStateProvider(m_libraryId), [this](const LibrarySort &sort) {
        m_sortBy = sort.sortBy;
        // An exact comparison: any other text counts as descending.
        m_ascending = sort.sortOrder == u"Ascending";
        Q_EMIT sortChanged();
    });
}

void LibraryPageModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void LibraryPageModel::setSortBy(const QString &field)
{
    // The member is not set here; the callback in start() updates it and emits sortChanged().
    if (container())
        container()->read(librarySortStateProvider(m_libraryId).notifier())->setSortBy(field);
}

void LibraryPageModel::toggleSortOrder()
{
    if (container())
        container()->read(librarySortStateProvider(m_libraryId).notifier())->toggleSortOrder();
}

} // namespace velmo::library
