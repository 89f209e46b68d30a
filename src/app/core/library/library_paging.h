#pragma once

#include "app/core/media/media_item.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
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
struct LibraryPageState {
    // Loaded so far, in the catalogue's order; the first page whole, later pages without ids already
    // loaded.
    QList<media::MediaItem> items;
    // Entries the catalogue has given so far, repeats included: the start of the next page.
    qint64 nextStartIndex = 0;
    bool hasMore = false;
    bool isLoadingMore = false;
    // The error of the last further page, none when it did not fail.
    std::optional<state::AsyncError> loadMoreError;

    bool operator==(const LibraryPageState &) const = default;
};

// Loads a library's first page (libraryItemsProvider, watched) and then further pages of 100
// until as many entries have come as the list held before: a rebuild with the same sort and the
// same catalogue keeps the list's length, a new sort or a switch between the server and the offline
// catalogue starts again from 100. Work started under an older build (or before the cell was
// disposed) drops its result. Never retried.
class LibraryPagination : public state::AsyncNotifier<LibraryPageState>,
                          public std::enable_shared_from_this<LibraryPagination> {
public:
    explicit LibraryPagination(QString libraryId);

    QCoro::Task<LibraryPageState> build(state::Ref ref) override;
    // Appends the next page: only from a settled list with more to come and no page on the way. A
    // failed page keeps the list and is recorded in loadMoreError. Never fails.
    QCoro::Task<> loadMore();
    // Reads the item again from the catalogue the screens read and puts the copy in place of every
    // entry with its id. Anything that goes wrong leaves the list as it was. Never fails.
    QCoro::Task<> refreshItem(QString itemId);

    // How many entries a rebuild loads again.
    qint64 targetCount() const { return m_targetCount; }

private:
    struct ListKey {
        QString libraryId;
        QString sortBy;
        QString sortOrder;
        bool offline = false;
        bool operator==(const ListKey &) const = default;
    };

    // A fresh read of one page of 100 from startIndex, kept alive only while it loads.
    QCoro::Task<QList<media::MediaItem>> loadPage(state::Ref ref, qint64 startIndex) const;

    QString m_libraryId;
    quint64 m_generation = 0;
    std::optional<ListKey> m_lastKey;
    qint64 m_targetCount;
};

extern const state::AsyncNotifierFamily<QString, LibraryPagination> libraryPaginationProvider;

// The items of `items` whose id is not in `seen`, each id once; adds the ids it takes to `seen`.
QList<media::MediaItem> takeNewItems(const QList<media::MediaItem> &items, QSet<QString> &seen);
// The ids of `items`.
QSet<QString> idsOf(const QList<media::MediaItem> &items);
// The item read again from the catalogue in use, or none when it failed or `ref` went away.
QCoro::Task<std::optional<media::MediaItem>> freshItem(state::Ref ref, QString itemId);
// Puts `fresh` in the place of every item of `items` with its id.
void replaceItem(QList<media::MediaItem> &items, const media::MediaItem &fresh);

} // namespace velmo::library
