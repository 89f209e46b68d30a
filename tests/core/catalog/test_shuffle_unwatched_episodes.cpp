/*
 * Exercises shuffleUnwatchedEpisodes against an in-memory catalogue, checking which episodes come
 * back, in what order they were fetched and how errors surface. Each test fills the catalogue's
 * season and episode tables, runs the coroutine through awaitTask, then inspects the result and,
 * in some tests, the log of requests. Since the order of the result is random, tests compare
 * sorted ids or names, or look at a result of one item. The catalogue is shared state: a test that
 * calls twice changes its tables or flags between calls, and the log keeps growing.
 */
#include "app/core/catalog/shuffle_unwatched_episodes.h"
#include "platform/result/completion.h"
#include "support/await_task.h"
#include "support/catalog/failing_media_repository.h"

#include <QtTest>

#include <set>

using namespace velmo;
using namespace velmo::media;
using test::awaitTask;

namespace {

// Covers three kinds of missing mark: played false, played nullopt (user data present but no
// mark), and withUserData false, which leaves userData empty and ignores played. The play count of
// 4 is a marker that a later test looks for in the results.
MediaItem episode(const char *id, std::optional<bool> played = false, const char *name = "", bool withUserData = true)
{
    MediaItem e;
    e.id = QString::fromUtf8(id);
    e.name = QString::fromUtf8(name);
    e.type = QStringLiteral("Episode");
    if (withUserData)
        e.userData = UserData().with(&UserData::played, played).with(&UserData::playCount, qint64(4));
    return e;
}

MediaItem season(const char *id)
{
    MediaItem s;
    s.id = QString::fromUtf8(id);
    s.type = QStringLiteral("Season");
    return s;
}

// A catalogue answering seasons and episodes from tables, failing where told, and able to hold
// an answer back until released.
class ScriptedCatalog : public catalog::FailingMediaRepository {
public:
    QList<MediaItem> seasons;
    QHash<QString, QList<MediaItem>> episodes;
    // Compared with every requested season id. The default null string equals an empty one, so
    // seasons in these tables need non-empty ids.
    QString failingSeason;
    bool failSeasons = false;
    QStringList calls;
    std::optional<Completion<void>> gate; // when set, every episodes answer waits for it

    QCoro::Task<Result<QList<MediaItem>>> getSeasons(QString seriesId) override
    {
        // Logged before the failure check, so a request that fails still shows up in calls.
        calls.append(QStringLiteral("seasons ") + seriesId);
        if (failSeasons)
            co_return fail(QStringLiteral("Seasons failed"));
        co_return QList<MediaItem>(seasons); // a copy: co_return moves from what it is given
    }
    QCoro::Task<Result<QList<MediaItem>>> getEpisodes(QString seriesId, QString seasonId) override
    {
        calls.append(QStringLiteral("episodes ") + seriesId + u' ' + seasonId);
        // The wait comes after the logging, which lets a test see that a request has started while
        // its answer is held back.
        if (gate)
            co_await gate->wait();
        if (seasonId == failingSeason)
            co_return fail(QStringLiteral("Episodes of ") + seasonId + QStringLiteral(" failed"));
        // A season without an entry in the table gives an empty list, not an error.
        co_return episodes.value(seasonId);
    }
};

// Eight episodes, of which b and g are played, so six are expected back: a, c and d from s1, and
// e, f and h from s2.
std::shared_ptr<ScriptedCatalog> twoSeasons()
{
    auto catalog = std::make_shared<ScriptedCatalog>();
    catalog->seasons = {season("s1"), season("s2")};
    catalog->episodes.insert(
        QStringLiteral("s1"),
        {episode("a"), episode("b", true), episode("c", std::nullopt), episode("d", false, "", false)});
    catalog->episodes.insert(QStringLiteral("s2"), {episode("e"), episode("f"), episode("g", true), episode("h")});
    return catalog;
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.id);
    return out;
}

} // namespace

class TestShuffleUnwatchedEpisodes : public QObject {
    Q_OBJECT

private slots:
    void theSameEpisodesComeInChangingOrders()
    {
        auto catalog = twoSeasons();
        std::set<QStringList> orders;
        for (int call = 0; call < 20; ++call) {
            const auto shuffled = awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")));
            QVERIFY(shuffled);
            QStringList ids = idsOf(*shuffled);
            // Stored before the sort below; sorted lists would all be equal and the set could
            // never hold more than one order.
            orders.insert(ids);
            ids.sort();
            // Played ones are left out; no user data or no played mark counts as unwatched.
            QCOMPARE(ids, texts({"a", "c", "d", "e", "f", "h"}));
        }
        // Six episodes have 720 orders. If each is equally likely, twenty identical results are
        // practically impossible, so this random check does not fail by chance.
        QVERIFY2(orders.size() >= 2, "twenty calls gave one order");
    }

    void episodesComeBackInTheirSeriesWithTheirOwnUserData()
    {
        auto catalog = twoSeasons();
        const auto shuffled = awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")));
        for (const auto &item : *shuffled) {
            // The episode helper leaves seriesId unset, so this value has to come from the
            // function under test.
            QCOMPARE(item.seriesId, std::optional<QString>(QStringLiteral("series")));
            if (item.userData)
                QCOMPARE(item.userData->playCount, std::optional<qint64>(4));
        }
        QCOMPARE(catalog->calls, texts({"seasons series", "episodes series s1", "episodes series s2"}));
    }

    // Shows that played episodes are dropped before duplicates are merged. x is unwatched in s1
    // and s2, so the s2 entry wins and gives "late". y is unwatched in s1 but played in s3; the
    // played entry is skipped and does not replace or remove the earlier one, so "kept" stays.
    void anEpisodeListedTwiceIsKeptOnceAsTheLaterSeasonHasIt()
    {
        auto catalog = std::make_shared<ScriptedCatalog>();
        catalog->seasons = {season("s1"), season("s2"), season("s3")};
        catalog->episodes.insert(QStringLiteral("s1"), {episode("x", false, "early"), episode("y", false, "kept")});
        catalog->episodes.insert(QStringLiteral("s2"), {episode("x", false, "late")});
        catalog->episodes.insert(QStringLiteral("s3"), {episode("y", true, "played later")});
        const auto shuffled = awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")));
        QCOMPARE(shuffled->size(), 2);
        QStringList names;
        for (const auto &item : *shuffled)
            names.append(item.id + u'=' + *item.name);
        names.sort();
        QCOMPARE(names, texts({"x=late", "y=kept"}));
    }

    void nothingUnwatchedIsAnEmptyList()
    {
        auto catalog = std::make_shared<ScriptedCatalog>();
        QVERIFY(awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")))->isEmpty());
        catalog->seasons = {season("s1")};
        catalog->episodes.insert(QStringLiteral("s1"), {episode("a", true)});
        QVERIFY(awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")))->isEmpty());
        // Inserting under an existing key replaces the list, so s1 now holds just this one
        // unwatched episode.
        catalog->episodes.insert(QStringLiteral("s1"), {episode("only")});
        QCOMPARE(idsOf(*awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")))),
                 texts({"only"}));
    }

    void aFailingSeasonFailsTheWholeCall()
    {
        auto catalog = twoSeasons();
        catalog->failingSeason = QStringLiteral("s2");
        // Adds a season behind the failing one; without it, the last logged call would be s2 even
        // if reading went on after an error.
        catalog->seasons.append(season("s3"));
        const auto shuffled = awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series")));
        QVERIFY(!shuffled);
        QCOMPARE(shuffled.error().message(), QStringLiteral("Episodes of s2 failed"));
        // The seasons after it are not read.
        QCOMPARE(catalog->calls.last(), QStringLiteral("episodes series s2"));

        // failingSeason is still s2, so getting this message shows that the season list's own
        // error is returned.
        catalog->failSeasons = true;
        QCOMPARE(awaitTask(catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series"))).error().message(),
                 QStringLiteral("Seasons failed"));
    }

    void seasonsAreReadOneAtATime()
    {
        auto catalog = twoSeasons();
        catalog->gate = Completion<void>();
        // The coroutine runs at once up to its first real suspension, which is the gate inside the
        // s1 request. If seasons were requested together, s2 would already be in the log checked
        // next.
        auto running = catalog::shuffleUnwatchedEpisodes(catalog, QStringLiteral("series"));
        QCOMPARE(catalog->calls, texts({"seasons series", "episodes series s1"}));
        // The gate stays set, so the s2 request waits on it too and passes because it is already
        // complete. The final three calls are the season list, s1 and s2.
        catalog->gate->complete();
        QCOMPARE(awaitTask(std::move(running))->size(), 6);
        QCOMPARE(catalog->calls.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestShuffleUnwatchedEpisodes)
#include "test_shuffle_unwatched_episodes.moc"
