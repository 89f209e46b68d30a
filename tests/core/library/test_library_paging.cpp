/*
 * Follows a library's list as it grows page by page: joining further pages, rebuilding after a
 * retry or a sort change, and keeping the list intact when a page fails, repeats items or comes
 * too late. Most tests run PagingFixture against a handler that works out each page from the
 * request's startIndex and limit, with scripted answers where a test needs a fault. The page log
 * then shows which pages were asked and in what order. A small in-memory pager covers a failure
 * that arises while a page is being joined, after it has been fetched.
 */
#include "app/core/library/library_paging.h"
#include "library_fixture.h"

#include <stdexcept>

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;
using library::LibraryItemsKey;
using library::LibraryPageState;
using library::LibraryPagination;
using library::libraryPaginationProvider;
using library::librarySortStateProvider;

namespace {

// The routes, the list cell and the sort cell are all keyed by this id, so they have to share it
// to concern the same library.
const QString kLibrary = QStringLiteral("lib");

// What the server answers for the page at a start index: the ids of its items, or a status.
struct PageAnswer {
    QStringList ids;
    // Anything but 200 is sent as an error, and the ids are then ignored.
    int status = 200;
    // Looked at before the status and the ids, so a stalled answer needs neither.
    bool stall = false;
    QString onlyForSort; // applies to requests with this sortBy only; empty: to all
};

// A library of movies "i0".."i<size-1>" paged as the server pages, or the answers in `script`
// where it has one for the request's start index.
FakeHandler libraryPages(int size, QHash<qint64, PageAnswer> script = {})
{
    // Captures by value, because the handler is run for requests that come long after this
    // function has returned.
    return [size, script](const RecordedRequest &request) {
        const qint64 start =
            request.queryValue(QStringLiteral("startIndex")).value_or(QStringLiteral("0")).toLongLong();
        const qint64 limit = request.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("100")).toLongLong();
        QList<Json> items;
        const auto sortBy = request.queryValue(QStringLiteral("sortBy")).value_or(QString());
        // A scripted answer whose sort does not match falls through to the computed page, so one
        // start index can behave differently before and after a sort change.
        if (const auto scripted = script.find(start);
            scripted != script.end() && (scripted->onlyForSort.isEmpty() || scripted->onlyForSort == sortBy)) {
            if (scripted->stall)
                return FakeResponse::stall();
            if (scripted->status != 200)
                return FakeResponse::json({{"Message", "broken"}}, scripted->status);
            for (const auto &id : scripted->ids)
                items.append(movieJson(id));
            // No library size is passed here, unlike for the computed pages below, so a script can
            // answer without fitting `size`.
            return pageOf(items);
        }
        // Cut off at the library's end: with size 250, start 200 and limit 100 this gives i200 to
        // i249, and a start at or past the size gives an empty page.
        for (qint64 i = start; i < std::min<qint64>(size, start + limit); ++i)
            items.append(movieJson(QStringLiteral("i%1").arg(i)));
        return pageOf(items, size);
    };
}

// `to` is excluded: idRange(0, 3) is i0, i1, i2. The ids match those libraryPages() makes up, so a
// range can be compared directly with a loaded list.
QStringList idRange(int from, int to)
{
    QStringList ids;
    for (int i = from; i < to; ++i)
        ids.append(QStringLiteral("i%1").arg(i));
    return ids;
}

// Sets the routes while it is constructed, so the server is complete before startOnline() is
// called. The library's own item and the pages are separate routes, and a test may replace the
// pages later on.
struct PagingFixture : LibraryFixture {
    explicit PagingFixture(FakeHandler pages)
    {
        const Json lib = libraryJson(kLibrary);
        routeLibraries({lib});
        server.route("GET", QStringLiteral("/Items/") + kLibrary, FakeResponse::json(lib));
        server.route("GET", QStringLiteral("/Items"), std::move(pages));
    }

    state::AsyncNotifierProvider<LibraryPagination> cell() const { return libraryPaginationProvider(kLibrary); }
    std::shared_ptr<LibraryPagination> pagination() { return c().read(cell().notifier()); }
    LibraryPageState page() { return value(cell()); }
    // Keeps the wrapper around the state, which is needed to see a reload or an error in progress;
    // page() above hands out the plain state.
    state::AsyncValue<LibraryPageState> now() { return c().read(cell()); }
    // "startIndex/limit" of every page request, in order.
    QStringList pagesAsked() const
    {
        // A parameter left out of a request shows as an empty part, so it cannot pass for "0/100".
        QStringList out;
        for (const auto &request : server.requests("GET", QStringLiteral("/Items")))
            out.append(request.queryValue(QStringLiteral("startIndex")).value_or(QString()) + u'/'
                       + request.queryValue(QStringLiteral("limit")).value_or(QString()));
        return out;
    }
};

// A pager over a list held in memory, whose page join fails while `failJoin` is set.
class JoinFailingPager final : public library::CatalogPager {
public:
    // Pages of two over a list of six, so one loadMore() already goes past the first page.
    JoinFailingPager() : CatalogPager(2) {}
    bool failJoin = false;

protected:
    bool prepare(state::Ref &) override { return true; }
    QCoro::Task<library::CatalogPage> firstPage(state::Ref ref) override { return page(ref, 0); }
    // Start 2 gives i2 and i3; start 6 gives an empty page.
    QCoro::Task<library::CatalogPage> page(state::Ref, qint64 startIndex) override
    {
        library::CatalogPage answer;
        for (qint64 i = startIndex; i < std::min<qint64>(startIndex + 2, 6); ++i)
            answer.items.append(media::MediaItem{QStringLiteral("i%1").arg(i)});
        co_return answer;
    }
    // Called when a page is added to the list, which makes it the place to let a join fail after
    // the page itself has come.
    bool moreAfter(const library::CatalogPage &page, qint64 loaded, bool) const override
    {
        // `loaded` is 2 after the first page, so that page gets through even with the flag set;
        // the second would bring it to 4 and throws.
        if (failJoin && loaded > 2)
            throw std::runtime_error("no memory left for the list");
        return !page.items.isEmpty() && loaded < 6;
    }
};

const auto joinFailingPagerProvider =
    state::asyncNotifierProvider<JoinFailingPager>(QStringLiteral("joinFailingPagerProvider"));

// Absent user data and an absent flag both count as not played.
bool played(const media::MediaItem &item)
{
    return item.userData && item.userData->played.value_or(false);
}

QStringList idsOf(const LibraryPageState &state)
{
    QStringList ids;
    for (const auto &item : state.items)
        ids.append(item.id);
    return ids;
}

} // namespace

class TestLibraryPaging : public QObject {
    Q_OBJECT

private slots:
    // 250 items take pages of 100, 100 and 50. The third ends the paging, so a further loadMore()
    // must send nothing.
    void pagesOfAHundredComeOneAfterAnother()
    {
        PagingFixture f(libraryPages(250));
        f.startOnline();
        auto first = f.page();
        QCOMPARE(first.items.size(), 100);
        QCOMPARE(first.nextStartIndex, 100);
        QVERIFY(first.hasMore);

        awaitTask(f.pagination()->loadMore());
        awaitTask(f.pagination()->loadMore());
        auto all = f.page();
        QCOMPARE(idsOf(all), idRange(0, 250));
        QCOMPARE(all.nextStartIndex, 250);
        QVERIFY(!all.hasMore);
        QVERIFY(!all.isLoadingMore);
        awaitTask(f.pagination()->loadMore()); // nothing more to load
        QCOMPARE(f.pagesAsked(),
                 (QStringList{QStringLiteral("0/100"), QStringLiteral("100/100"), QStringLiteral("200/100")}));
        // The length that a rebuild aims for; it follows what has been loaded, as the second half
        // of the test shows.
        QCOMPARE(f.pagination()->targetCount(), 250);

        // A rebuild with the same sort (the grid's retry) loads the list up to its length again.
        f.server.clearLog();
        // The first page has a cell of its own and is invalidated along with the list; kept, it
        // could serve the rebuild without the "0/100" request expected below.
        f.c().invalidate(library::libraryItemsProvider(LibraryItemsKey{kLibrary, std::nullopt, 0}));
        f.c().invalidate(f.cell());
        QTRY_VERIFY(f.now().isData());
        QCOMPARE(idsOf(*f.now().value()), idRange(0, 250));
        // The list gets back to 250 through the same three pages, not through one large request.
        QCOMPARE(f.pagesAsked(),
                 (QStringList{QStringLiteral("0/100"), QStringLiteral("100/100"), QStringLiteral("200/100")}));
    }

    void aSortChangeAsksOnceAndStartsAgainFromAHundred()
    {
        PagingFixture f(libraryPages(250));
        f.startOnline();
        f.page();
        awaitTask(f.pagination()->loadMore());
        QCOMPARE(f.page().items.size(), 200);
        f.server.clearLog();

        f.c().read(librarySortStateProvider(kLibrary).notifier())->setSortBy(QStringLiteral("DateCreated"));
        // Checked without waiting: the reload must be visible as soon as the sort is set, with the
        // old items still in place.
        QVERIFY(f.now().isReloading());
        QCOMPARE(f.now().value()->items.size(), 200); // the grid keeps showing the old list meanwhile
        QTRY_VERIFY(f.now().isData());
        QCOMPARE(f.now().value()->items.size(), 100);
        const QStringList keys{QStringLiteral("startIndex"), QStringLiteral("limit"), QStringLiteral("sortBy"),
                               QStringLiteral("sortOrder")};
        // Exactly one request, with limit 100 although 200 items were loaded: a new sort does not
        // take over the old length.
        QCOMPARE(f.queries(QStringLiteral("/Items"), keys),
                 QStringList{QStringLiteral("startIndex=0&limit=100&sortBy=DateCreated&sortOrder=Ascending")});

        // Two toggles lead back to the starting order, which shows that the change works in both
        // directions.
        const auto sort = f.c().read(librarySortStateProvider(kLibrary).notifier());
        sort->toggleSortOrder();
        QCOMPARE(f.c().read(librarySortStateProvider(kLibrary)).sortOrder, QStringLiteral("Descending"));
        sort->toggleSortOrder();
        QCOMPARE(f.c().read(librarySortStateProvider(kLibrary)).sortOrder, QStringLiteral("Ascending"));
    }

    // first: the first page's ids; then each further page's answer, in order.
    void furtherPagesEndPaging_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("further");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("nextStartIndex");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("a short first page") << idRange(0, 40) << QStringList{} << idRange(0, 40) << qint64(40) << false;
        // Nothing was received, so the next start index stays at 100, yet paging ends instead of
        // asking for the same empty page for ever.
        QTest::newRow("an empty page after a full one")
            << idRange(0, 100) << QStringList{} << idRange(0, 100) << qint64(100) << false;
        // The start index moves on by what was received, 100 + 100 = 200, while the list stays at
        // 100 items. A page that brings nothing new must end the paging.
        QTest::newRow("a full page of repeats")
            << idRange(0, 100) << idRange(0, 100) << idRange(0, 100) << qint64(200) << false;
        // i105 comes at position 5 and again at position 10: 51 items received, 50 of them new.
        // The list ends at 150 items and the next start index at 100 + 51 = 151.
        QStringList repeatInside = idRange(100, 150);
        repeatInside.insert(10, QStringLiteral("i105"));
        QTest::newRow("a repeat inside a page")
            << idRange(0, 100) << repeatInside << idRange(0, 150) << qint64(151) << false;
    }
    void furtherPagesEndPaging()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, further);
        QFETCH(QStringList, ids);
        QFETCH(qint64, nextStartIndex);
        QFETCH(bool, hasMore);
        // With a size of 0, a request at a start index outside the script would get an empty page.
        PagingFixture f(libraryPages(0, {{0, {first}}, {100, {further}}}));
        f.startOnline();
        f.page();
        awaitTask(f.pagination()->loadMore());
        const auto state = f.page();
        QCOMPARE(idsOf(state), ids);
        QCOMPARE(state.nextStartIndex, nextStartIndex);
        QCOMPARE(state.hasMore, hasMore);
        // loadMore() is called in every row, but after a short first page it must not reach the
        // server.
        QCOMPARE(f.count(QStringLiteral("/Items")), first.size() == 100 ? 2 : 1);
    }

    void aFailedFurtherPageKeepsTheListAndIsTriedAgain()
    {
        PagingFixture f(libraryPages(150, {{100, {{}, 500}}}));
        f.startOnline();
        f.page();
        // The task ends normally: the failure is reported through loadMoreError in the state, not
        // thrown at the caller.
        awaitTask(f.pagination()->loadMore());
        auto failed = f.page();
        QCOMPARE(failed.items.size(), 100);
        // Must not move on, or the retry would skip the page that failed.
        QCOMPARE(failed.nextStartIndex, 100);
        QVERIFY(failed.hasMore);
        QVERIFY(failed.loadMoreError);

        f.server.route("GET", QStringLiteral("/Items"), libraryPages(150));
        // The task is held and not awaited at once: it runs up to its first wait when called, so
        // the loading flag and the cleared error can be seen before the page comes.
        auto retrying = f.pagination()->loadMore();
        QVERIFY(f.now().value()->isLoadingMore);
        QVERIFY(!f.now().value()->loadMoreError);
        awaitTask(std::move(retrying));
        QCOMPARE(idsOf(f.page()), idRange(0, 150));
        // Leaves out the first page; the two left are the failed request and its retry, for the
        // same page.
        QCOMPARE(f.pagesAsked().mid(1), (QStringList{QStringLiteral("100/100"), QStringLiteral("100/100")}));
    }

    void workOfAnOlderListChangesNothing()
    {
        // The page at 100 stalls for SortName only, so the stall concerns the older list and not
        // the one built after the change.
        PagingFixture f(libraryPages(300, {{100, {{}, 200, true, QStringLiteral("SortName")}}}));
        f.startOnline();
        f.page();
        auto loading = f.pagination()->loadMore();
        // The request has to be out before the sort changes; otherwise there would be no older
        // work to drop.
        QTRY_COMPARE(f.pagesAsked().size(), 2);
        // The sort changes while the further page is out: the list starts again from its first page,
        // and the page that the older list asked for is dropped when it comes.
        f.c().read(librarySortStateProvider(kLibrary).notifier())->setSortBy(QStringLiteral("ProductionYear"));
        // The server never answers this page and the clock stands still, so the call can end only
        // because its list was replaced.
        awaitTask(std::move(loading));
        QTRY_VERIFY(f.now().isData());
        const auto rebuilt = *f.now().value();
        QCOMPARE(idsOf(rebuilt), idRange(0, 100));
        QVERIFY(!rebuilt.isLoadingMore);
        // The older list was growing towards 200; the new one must not inherit that goal.
        QCOMPARE(f.pagination()->targetCount(), 100);
        // The first query, still out, gives up at 10 s: its computation is stale, so nothing reloads.
        f.clock->advance(10s);
        // Compares the whole state, so an error or a loading flag left by the stale query would
        // show as well as a changed item.
        QCOMPARE(*f.now().value(), rebuilt);
        QCOMPARE(f.count(QStringLiteral("/UserViews")), 1);
    }

    void disposingTheListDuringAPageLeavesNothingBehind()
    {
        PagingFixture f(libraryPages(300, {{100, {{}, 200, true}}}));
        f.startOnline();
        f.page();
        {
            auto loading = f.pagination()->loadMore(); // runs on when let go
        }
        QTRY_COMPARE(f.pagesAsked().size(), 2);
        // Drops what kept the list alive. The offline cell is watched again right after, so that
        // it outlives the list and only the list's own disposal is tested.
        f.watching.clear();
        f.watch(library::catalogOfflineProvider);
        f.c().flush();
        QVERIFY(!f.c().exists(f.cell()));
        // A continuation of the abandoned page would run here; it must neither touch the disposed
        // list nor ask for another page.
        QCoreApplication::processEvents();
        QCOMPARE(f.pagesAsked().size(), 2);
    }

    void refreshItemReplacesTheEntryInPlace()
    {
        PagingFixture f(libraryPages(3));
        Json fresh = movieJson(QStringLiteral("i1"));
        fresh["Name"] = "Renamed";
        f.server.route("GET", QStringLiteral("/Items/i1"), FakeResponse::json(fresh));
        f.startOnline();
        f.page();
        // Reads this one item by its id, so its new name arrives without the page being loaded
        // again.
        awaitTask(f.pagination()->refreshItem(QStringLiteral("i1")));
        const auto state = f.page();
        QCOMPARE(idsOf(state), idRange(0, 3));
        QCOMPARE(state.items.at(1).name, QStringLiteral("Renamed"));
        // An item the catalogue cannot read leaves the list as it was.
        awaitTask(f.pagination()->refreshItem(QStringLiteral("missing")));
        // There is no route for "missing", so the read fails. The state must be equal as a whole,
        // with no error added to it.
        QCOMPARE(f.page(), state);
    }

    // Whether the further page comes or fails, an item refreshed while it was on its way keeps
    // its fresh copy.
    void anItemRefreshedWhileAPageComesKeepsItsFreshCopy_data()
    {
        QTest::addColumn<bool>("pageFails");
        QTest::newRow("page joined") << false;
        QTest::newRow("page unreadable") << true;
    }
    void anItemRefreshedWhileAPageComesKeepsItsFreshCopy()
    {
        QFETCH(bool, pageFails);
        const auto pages = libraryPages(150);
        PagingFixture f([pages, pageFails](const RecordedRequest &request) {
            auto answer = pages(request);
            // The first page passes through unchanged; only the further one is held back, and cut
            // short if it is to fail.
            if (request.queryValue(QStringLiteral("startIndex")) == QStringLiteral("100")) {
                if (pageFails)
                    answer = FakeResponse::jsonText("{\"Items\": [{\"Id\": \"i100\", \"Na");
                answer.pauseAfterBodyBytes = 10; // the further page waits, half sent
            }
            return answer;
        });
        Json watched = movieJson(QStringLiteral("i1"));
        watched["UserData"] = {{"Played", true}};
        f.server.route("GET", QStringLiteral("/Items/i1"), FakeResponse::json(watched));
        f.startOnline();
        QVERIFY(!played(f.page().items.at(1)));
        auto loading = f.pagination()->loadMore();
        // Makes sure the page is half sent before the refresh, which places the refresh between
        // the request and its answer.
        QTRY_COMPARE(f.server.pausedCount(), 1);
        awaitTask(f.pagination()->refreshItem(QStringLiteral("i1")));
        // The refresh changes one entry and must leave the flag of the page still on its way
        // alone.
        QVERIFY(f.now().value()->isLoadingMore);
        QVERIFY(played(f.now().value()->items.at(1)));

        f.server.resumePaused();
        awaitTask(std::move(loading));
        const auto after = f.page();
        QCOMPARE(idsOf(after), idRange(0, pageFails ? 100 : 150));
        QCOMPARE(bool(f.now().value()->loadMoreError), pageFails);
        // Holds only if the page is joined to the list as it stands on arrival. A copy taken when
        // loadMore() began would bring back the unplayed i1, on success and on failure alike.
        QVERIFY(played(after.items.at(1)));
        QVERIFY(!played(after.items.at(2)));
    }

    void aPageThatCannotBeJoinedEndsTheLoadingAndIsAskedAgain()
    {
        state::Container c;
        // The listener is kept for the whole test, since a cell that nothing watches may be
        // disposed of together with its pager.
        const auto watching = c.listen(joinFailingPagerProvider, [](const auto &) {});
        QTRY_VERIFY(c.read(joinFailingPagerProvider).isData());
        auto pager = c.read(joinFailingPagerProvider.notifier());
        // Set after the first page is in, so the failure falls on the join of the second.
        pager->failJoin = true;
        awaitTask(pager->loadMore());
        auto failed = *c.read(joinFailingPagerProvider).value();
        QCOMPARE(failed.items.size(), 2);
        // A flag left on here would leave the list looking busy and could block the retry below.
        QVERIFY(!failed.isLoadingMore);
        QVERIFY(failed.hasMore);
        QCOMPARE(failed.nextStartIndex, 2);
        QVERIFY(failed.loadMoreError);

        pager->failJoin = false;
        awaitTask(pager->loadMore());
        const auto joined = *c.read(joinFailingPagerProvider).value();
        // The same page, i2 and i3, is asked again from start index 2 and joined once, with no gap
        // and no repeat.
        QCOMPARE(joined.items.size(), 4);
        QCOMPARE(joined.items.at(3).id, QStringLiteral("i3"));
        QVERIFY(!joined.loadMoreError);
    }

    void choicesFallBackOnceNothingWatchesThem()
    {
        LibraryFixture f;
        f.routeLibraries({});
        f.startOnline();
        f.watch(library::showHiddenLibrariesProvider);
        f.watch(librarySortStateProvider(kLibrary));
        // toggle() returns the new value, here true: the hidden libraries start out not shown.
        QVERIFY(f.c().read(library::showHiddenLibrariesProvider.notifier())->toggle());
        f.c().read(librarySortStateProvider(kLibrary).notifier())->setSortBy(QStringLiteral("CommunityRating"));
        QVERIFY(f.c().read(library::showHiddenLibrariesProvider));
        QCOMPARE(f.c().read(librarySortStateProvider(kLibrary)).sortBy, QStringLiteral("CommunityRating"));
        f.watching.clear();
        // Disposal takes effect here; the reads below then build both cells anew with their
        // defaults, false and SortName.
        f.c().flush();
        QVERIFY(!f.c().read(library::showHiddenLibrariesProvider));
        QCOMPARE(f.c().read(librarySortStateProvider(kLibrary)).sortBy, QStringLiteral("SortName"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryPaging)
#include "test_library_paging.moc"
