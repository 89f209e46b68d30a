#pragma once

#include "app/core/library/catalog_pager.h"
#include "app/core/media/media_item.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What the user chose while browsing libraries (a library's sort, the show-hidden switch, the
// library chosen in the side rail) and the paged list of one library's items. Every cell here is
// disposed once nothing watches it, so each choice starts again at its default when its screen
// opens again.
namespace velmo::library {

// The sort of one library: sortBy "SortName", "DateCreated", "PremiereDate", "ProductionYear" or
// "CommunityRating"; sortOrder "Ascending" or "Descending"; passed to the catalogue as they are.
//
// Deliberately without operator==: every value set is a change for whoever watches the sort, even
// one with the same texts (choosing the current field again reloads the list).
struct LibrarySort {
    QString sortBy = QStringLiteral("SortName");
    QString sortOrder = QStringLiteral("Ascending");

    // A copy; each field left out keeps its value.
    LibrarySort copyWith(std::optional<QString> sortBy = {}, std::optional<QString> sortOrder = {}) const;
    // Same field and order.
    bool sameOrder(const LibrarySort &other) const;
};

class LibrarySortState : public state::Notifier<LibrarySort> {
public:
    LibrarySort build(state::Ref &ref) override;
    void setSortBy(QString sortBy);
    // "Descending" after "Ascending", "Ascending" after anything else.
    void toggleSortOrder();
};

// One sort per library id.
extern const state::NotifierFamily<QString, LibrarySortState> librarySortStateProvider;

// Whether the library lists show the hidden libraries too; false at the start.
class ShowHiddenLibraries : public state::Notifier<bool> {
public:
    bool build(state::Ref &ref) override;
    // Flips the switch and returns the new value.
    bool toggle();
};

extern const state::NotifierProvider<ShowHiddenLibraries> showHiddenLibrariesProvider;

// What a switch for the hidden libraries shows: whether any library is hidden (the switch is
// offered only then) and whether the lists show them.
struct HiddenLibrariesSwitch {
    bool anyHidden = false;
    bool showing = false;

    bool operator==(const HiddenLibrariesSwitch &) const = default;
};

extern const state::Provider<HiddenLibrariesSwitch> hiddenLibrariesSwitchProvider;

// The position among the libraries of the one chosen in the wide shell's side rail; 0 at the start.
class SelectedIndex : public state::Notifier<int> {
public:
    int build(state::Ref &ref) override;
    void set(int index);
};

extern const state::NotifierProvider<SelectedIndex> selectedIndexProvider;

// The paged list of one library.
using LibraryPageState = PagedItems;

// Loads a library's first page (libraryItemsProvider, watched) and then further pages of 100
// until as many entries have come as the list held before: a rebuild with the same sort and the
// same catalogue keeps the list's length, a new sort or a switch between the server and the offline
// catalogue starts again from 100. A page brings more only when it is full and holds an id not
// loaded before.
class LibraryPagination final : public CatalogPager {
public:
    explicit LibraryPagination(QString libraryId);

protected:
    bool prepare(state::Ref &ref) override;
    QCoro::Task<CatalogPage> firstPage(state::Ref ref) override;
    QCoro::Task<CatalogPage> page(state::Ref ref, qint64 startIndex) override;
    bool moreAfter(const CatalogPage &page, qint64 loaded, bool broughtNew) const override;

private:
    struct ListKey {
        QString libraryId;
        QString sortBy;
        QString sortOrder;
        bool offline = false;
        bool operator==(const ListKey &) const = default;
    };

    QString m_libraryId;
    std::optional<ListKey> m_lastKey;
};

extern const state::AsyncNotifierFamily<QString, LibraryPagination> libraryPaginationProvider;

} // namespace velmo::library
