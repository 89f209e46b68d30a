/*
 * Tests the paged search against a scripted /Items route that can repeat hits, leave out the total
 * or fail at a chosen start index. A search is keyed by its text: reading the provider loads the
 * first page, and loadMore on its notifier appends the next one to the same state. The tests
 * follow the hits, nextStartIndex and hasMore through these steps, and the logged start indexes
 * show which pages were really requested.
 */
#include "app/core/library/search_providers.h"
#include "library_fixture.h"

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;
using library::SearchPageKey;
using library::SearchPagination;
using library::searchPaginationProvider;
using library::SearchResultsState;

namespace {

// Hits "h0".."h<total-1>" in pages of 50 from the request's startIndex, reporting `total` (or 0,
// for a source that does not count, when `reportTotal` is false). A start index in `script`
// answers its own ids instead; a status there is answered as it is.
FakeHandler searchPages(int total, bool reportTotal = true, QHash<qint64, QStringList> script = {},
                        QHash<qint64, int> statuses = {})
{
    // Captures copies, as the handler outlives the arguments of this function.
    return [=](const RecordedRequest &request) {
        const qint64 start =
            request.queryValue(QStringLiteral("startIndex")).value_or(QStringLiteral("0")).toLongLong();
        // Statuses are looked up before the script, so a start index present in both fails.
        if (statuses.contains(start))
            return FakeResponse::json({{"Message", "broken"}}, statuses.value(start));
        QStringList ids;
        if (script.contains(start)) {
            ids = script.value(start);
        } else {
            // With a total of 120, start 100 gives h100 to h119. A start at or past the total
            // gives an empty page.
            for (qint64 i = start; i < std::min<qint64>(total, start + 50); ++i)
                ids.append(QStringLiteral("h%1").arg(i));
        }
        QList<Json> items;
        for (const auto &id : ids)
            items.append(movieJson(id));
        return pageOf(items, reportTotal ? total : 0);
    };
}

QStringList hitRange(int from, int to)
{
    QStringList ids;
    for (int i = from; i < to; ++i)
        ids.append(QStringLiteral("h%1").arg(i));
    return ids;
}

QStringList idsOf(const SearchResultsState &state)
{
    QStringList ids;
    for (const auto &item : state.items)
        ids.append(item.id);
    return ids;
}

// Registers an empty list of libraries and the search route. Starting is left to the test, which
// can add further routes first.
struct SearchFixture : LibraryFixture {
    explicit SearchFixture(FakeHandler pages)
    {
        routeLibraries({});
        server.route("GET", QStringLiteral("/Items"), std::move(pages));
    }
    // Returns the notifier behind the state that results() reads, provided both get exactly the
    // same text.
    std::shared_ptr<SearchPagination> search(const QString &text)
    {
        return c().read(searchPaginationProvider(text).notifier());
    }
    SearchResultsState results(const QString &text) { return value(searchPaginationProvider(text)); }
    // Left in the order of the log, unlike a sorted list, because the pages must be asked for one
    // after another.
    QStringList startsAsked() const
    {
        QStringList out;
        for (const auto &request : server.requests("GET", QStringLiteral("/Items")))
            out.append(request.queryValue(QStringLiteral("startIndex")).value_or(QString()));
        return out;
    }
};

} // namespace

class TestSearchProviders : public QObject {
    Q_OBJECT

private slots:
    void hitsComeInPagesOfFiftyUntilTheTotal()
    {
        SearchFixture f(searchPages(120));
        f.startOnline();
        // The blanks stay part of the provider's key, but the request is expected to carry the
        // trimmed "storm".
        const QString text = QStringLiteral(" storm ");
        auto first = f.results(text);
        QCOMPARE(idsOf(first), hitRange(0, 50));
        QCOMPARE(first.nextStartIndex, 50);
        QVERIFY(first.hasMore);
        QCOMPARE(f.search(text)->targetCount(), 50);

        awaitTask(f.search(text)->loadMore());
        QCOMPARE(f.results(text).nextStartIndex, 100);
        awaitTask(f.search(text)->loadMore());
        const auto all = f.results(text);
        QCOMPARE(idsOf(all), hitRange(0, 120));
        QCOMPARE(all.nextStartIndex, 120);
        QVERIFY(!all.hasMore);
        // hasMore is false by now, so this call must return without a request. The list below has
        // no fourth start index.
        awaitTask(f.search(text)->loadMore()); // no further page
        QCOMPARE(f.startsAsked(), (QStringList{QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("100")}));
        QCOMPARE(f.queries(QStringLiteral("/Items"), {QStringLiteral("searchTerm"), QStringLiteral("limit")}).first(),
                 QStringLiteral("searchTerm=storm&limit=50"));

        // A recomputation loads as many hits as were fetched before.
        f.server.clearLog();
        // The first page has a provider of its own, keyed by the trimmed text. It is invalidated
        // as well, so that start 0 is asked for again and shows in the cleared log.
        f.c().invalidate(library::searchPageProvider(SearchPageKey{QStringLiteral("storm"), 0, std::nullopt}));
        f.c().invalidate(searchPaginationProvider(text));
        QTRY_VERIFY(f.c().read(searchPaginationProvider(text)).isData());
        // All 120 hits return without a call to loadMore, so a user who had scrolled down keeps
        // the full list.
        QCOMPARE(idsOf(*f.c().read(searchPaginationProvider(text)).value()), hitRange(0, 120));
        QCOMPARE(f.startsAsked(), (QStringList{QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("100")}));
    }

    void hasMoreFollowsTheTotalOrTheFullPage_data()
    {
        QTest::addColumn<qint64>("loaded");
        QTest::addColumn<int>("hits");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("hasMore");
        // Without a total, a full page of 50 is the only sign that more may follow, and 49 hits
        // mean the end.
        QTest::newRow("no total, a full page") << qint64(50) << 50 << qint64(0) << true;
        QTest::newRow("no total, 49 hits") << qint64(49) << 49 << qint64(0) << false;
        QTest::newRow("below the total") << qint64(50) << 50 << qint64(120) << true;
        // The last page brings 20 hits on top of 100, which reaches the total.
        QTest::newRow("at the total") << qint64(120) << 20 << qint64(120) << false;
        // An empty page ends the search although 50 is below 120. Otherwise loadMore could ask for
        // the same start index for ever.
        QTest::newRow("an empty page") << qint64(50) << 0 << qint64(120) << false;
    }
    void hasMoreFollowsTheTotalOrTheFullPage()
    {
        QFETCH(qint64, loaded);
        QFETCH(int, hits);
        QFETCH(qint64, total);
        QFETCH(bool, hasMore);
        media::SearchResults page;
        for (int i = 0; i < hits; ++i)
            page.items.append(media::MediaItem{QString::number(i)});
        page.totalCount = total;
        QCOMPARE(SearchPagination::hasMoreAfter(loaded, page), hasMore);
    }

    // Text that is empty once trimmed gives an empty, finished state without a request.
    void blanksAskNothing()
    {
        SearchFixture f(searchPages(10));
        f.startOnline();
        const auto state = f.results(QStringLiteral("   "));
        QVERIFY(state.items.isEmpty());
        QVERIFY(!state.hasMore);
        QCOMPARE(f.count(QStringLiteral("/Items")), 0);
    }

    void repeatedHitsAdvanceButAddNothing()
    {
        // A source that gives no total: full pages promise more.
        SearchFixture f(searchPages(0, false, {{0, hitRange(0, 50)}, {50, hitRange(0, 50)}, {100, {}}}));
        f.startOnline();
        const QString text = QStringLiteral("x");
        f.results(text);
        awaitTask(f.search(text)->loadMore());
        auto repeated = f.results(text);
        QCOMPARE(idsOf(repeated), hitRange(0, 50));
        // The index advances by the hits received, 50 + 50, not by the 50 kept after removing
        // repeats. Counting those kept would ask for start 50 again.
        QCOMPARE(repeated.nextStartIndex, 100);
        QVERIFY(repeated.hasMore);
        awaitTask(f.search(text)->loadMore());
        auto ended = f.results(text);
        // An empty page adds nothing to the index and ends the search.
        QCOMPARE(ended.nextStartIndex, 100);
        QVERIFY(!ended.hasMore);
    }

    void aFailedFurtherPageKeepsTheHits()
    {
        SearchFixture f(searchPages(120, true, {}, {{50, 500}}));
        f.startOnline();
        const QString text = QStringLiteral("x");
        f.results(text);
        // The task completes even though the page fails, as the error is kept in the state and not
        // thrown.
        awaitTask(f.search(text)->loadMore());
        const auto failed = f.results(text);
        QCOMPARE(idsOf(failed), hitRange(0, 50));
        // The index stays at 50 and hasMore stays true, so another loadMore would ask for the same
        // page.
        QCOMPARE(failed.nextStartIndex, 50);
        QVERIFY(failed.hasMore);
        QVERIFY(!failed.isLoadingMore);
        QVERIFY(failed.loadMoreError);
    }

    void aFailingSearchStaysFailedUntilComputedAgain()
    {
        SearchFixture f(searchPages(0, true, {}, {{0, 500}}));
        f.startOnline();
        const QString text = QStringLiteral("nothing");
        QVERIFY(f.error(searchPaginationProvider(text)).exception());
        // The fixture's clock is moved by hand, and processing events afterwards lets a retry that
        // had become due run.
        f.clock->advance(60s); // no retry, however long
        QCoreApplication::processEvents();
        QVERIFY(f.c().read(searchPaginationProvider(text)).isError());
        QCOMPARE(f.count(QStringLiteral("/Items")), 1);
        // Another text is another member and asks again.
        QVERIFY(f.error(searchPaginationProvider(QStringLiteral("other"))).exception());
        QCOMPARE(f.count(QStringLiteral("/Items")), 2);
    }

    // The search page gives h1 its usual name and /Items/h1 a new one, so "Renamed" can only come
    // from the refresh. The hit must keep its place at index 1.
    void refreshItemReplacesTheHit()
    {
        SearchFixture f(searchPages(3));
        Json fresh = movieJson(QStringLiteral("h1"));
        fresh["Name"] = "Renamed";
        f.server.route("GET", QStringLiteral("/Items/h1"), FakeResponse::json(fresh));
        f.startOnline();
        const QString text = QStringLiteral("x");
        f.results(text);
        awaitTask(f.search(text)->refreshItem(QStringLiteral("h1")));
        const auto state = f.results(text);
        QCOMPARE(idsOf(state), hitRange(0, 3));
        QCOMPARE(state.items.at(1).name, QStringLiteral("Renamed"));
    }
};

QTEST_GUILESS_MAIN(TestSearchProviders)
#include "test_search_providers.moc"
