/*
 * Runs the season and episode providers of one series against a fake server and checks which
 * season ends up selected and which episodes are fetched for it. The fixture routes the library,
 * season, episode, resume and next-up paths; a test adjusts the answers, calls startOnline() and
 * reads the episode list and the selection together through shown(). The seasons route looks at
 * the fixture's list when a request comes in, so editing that list and invalidating the provider
 * is how a test changes what the server says.
 */
#include "app/core/library/series_providers.h"
#include "library_fixture.h"

using namespace velmo;
using namespace velmo::test;
using library::seasonEpisodesProvider;
using library::seasonsProvider;
using library::selectedSeasonProvider;

namespace {

// The routed paths below spell this id out as "/Shows/s/...", so the two must change together.
const QString kSeries = QStringLiteral("s");

Json seasonJson(const QString &id, int number)
{
    return {{"Id", id.toStdString()},
            {"Name", "Season " + std::to_string(number)},
            {"Type", "Season"},
            {"IndexNumber", number},
            {"SeriesId", kSeries.toStdString()}};
}

// Takes the item by value, so the caller's Json is untouched. Any UserData already there is
// replaced whole, not merged.
Json withPosition(Json item, qint64 position, const char *lastPlayed)
{
    item["UserData"] = {{"PlaybackPositionTicks", position}, {"LastPlayedDate", lastPlayed}};
    return item;
}

// ParentIndexNumber is written only when a number is given. A season can thus be named by id, by
// number, or by an id that matches no season plus a number that does.
Json episodeIn(const QString &id, const char *seasonId, std::optional<int> seasonNumber = std::nullopt)
{
    Json json = {{"Id", id.toStdString()},
                 {"Name", "Episode " + id.toStdString()},
                 {"Type", "Episode"},
                 {"SeriesId", kSeries.toStdString()},
                 {"ParentId", seasonId}};
    if (seasonNumber)
        json["ParentIndexNumber"] = *seasonNumber;
    return json;
}

struct SeriesFixture : LibraryFixture {
    QList<Json> seasons{seasonJson(QStringLiteral("season1"), 1), seasonJson(QStringLiteral("season2"), 2),
                        seasonJson(QStringLiteral("season3"), 3)};

    SeriesFixture()
    {
        routeLibraries({libraryJson(QStringLiteral("shows"), QStringLiteral("tvshows"))});
        // The handler captures this, so the fixture must stay at the same address for as long as
        // the server may answer.
        server.route("GET", QStringLiteral("/Shows/s/Seasons"),
                     [this](const RecordedRequest &) { return pageOf(seasons); });
        // The episode id is built from the requested season: seasonId=season2 gives "season2-e1",
        // so the ids that come back tell which season was asked for. The temporary behind
        // constData() lives until the full expression ends, long enough for episodeIn to copy it.
        server.route("GET", QStringLiteral("/Shows/s/Episodes"), [](const RecordedRequest &request) {
            const auto season = request.queryValue(QStringLiteral("seasonId")).value_or(QString());
            return pageOf({episodeIn(season + QStringLiteral("-e1"), season.toUtf8().constData())});
        });
        // The default is an empty resume row and no next up. Tests call routeContinue() again to
        // change this, so a later route for the same path has to win over the earlier one.
        routeContinue({}, Json());
    }

    // What the series' resume row and next-up answer (a null next up: none; a string: status 500).
    void routeContinue(const QList<Json> &resume, const Json &nextUp)
    {
        server.route("GET", QStringLiteral("/UserItems/Resume"), pageOf(resume));
        if (nextUp.is_string())
            server.route("GET", QStringLiteral("/Shows/NextUp"), FakeResponse::json({{"Message", "broken"}}, 500));
        else
            server.route("GET", QStringLiteral("/Shows/NextUp"),
                         pageOf(nextUp.is_null() ? QList<Json>{} : QList<Json>{nextUp}));
    }

    // The episodes shown once the selection settles, and the selection.
    std::pair<QStringList, std::optional<QString>> shown()
    {
        watch(selectedSeasonProvider(kSeries));
        QStringList ids;
        for (const auto &episode : value(seasonEpisodesProvider(kSeries)))
            ids.append(episode.id);
        // Read only after the episodes have arrived, so the pair describes the settled state and
        // not the selection at the start.
        return {ids, c().read(selectedSeasonProvider(kSeries))};
    }
};

} // namespace

class TestSeriesProviders : public QObject {
    Q_OBJECT

private slots:
    // resume and nextUp as the server answers them; the season then shown.
    void theContinueEpisodeChoosesTheSeason_data()
    {
        QTest::addColumn<QList<Json>>("resume");
        QTest::addColumn<Json>("nextUp");
        QTest::addColumn<QString>("season");
        // This item is newer (9 June against 1 June) and comes first in the row, but its position
        // is 0. Choosing by date or by place in the list alone would pick it.
        Json unplayedNewest =
            withPosition(Json{{"Id", "other"}, {"Name", "Other"}, {"Type", "Movie"}}, 0, "2024-06-09T00:00:00Z");
        QTest::newRow("an episode in progress")
            << QList<Json>{withPosition(episodeIn(QStringLiteral("e"), "season2"), 500, "2024-06-01T00:00:00Z")}
            << Json() << "season2";
        QTest::newRow("an item at position 0 before one in progress")
            << QList<Json>{unplayedNewest,
                           withPosition(episodeIn(QStringLiteral("e"), "season3"), 500, "2024-06-01T00:00:00Z")}
            << Json() << "season3";
        // The parent id "elsewhere" matches no season, so the match has to come from season number
        // 2, which is the IndexNumber of season2.
        QTest::newRow("next up known by its season number")
            << QList<Json>{} << episodeIn(QStringLiteral("n"), "elsewhere", 2) << "season2";
        QTest::newRow("nothing to continue") << QList<Json>{} << Json() << "season1";
        // Being a string is what makes routeContinue() answer with status 500; the text itself is
        // not sent. A failed next up ends like none at all, on the first season.
        QTest::newRow("next up fails") << QList<Json>{} << Json("fail") << "season1";
    }
    void theContinueEpisodeChoosesTheSeason()
    {
        QFETCH(QList<Json>, resume);
        QFETCH(Json, nextUp);
        QFETCH(QString, season);
        SeriesFixture f;
        f.routeContinue(resume, nextUp);
        f.startOnline();
        const auto [episodes, selected] = f.shown();
        QCOMPARE(selected, std::optional<QString>(season));
        QCOMPARE(episodes, QStringList{season + QStringLiteral("-e1")});
        // The whole list of requests is compared, so fetching another season's episodes before the
        // choice settled would fail here even if the final list were right.
        QCOMPARE(f.queries(QStringLiteral("/Shows/s/Episodes"), {QStringLiteral("seasonId")}),
                 QStringList{QStringLiteral("seasonId=") + season});
    }

    void aSeriesWithoutSeasonsShowsNoEpisodes()
    {
        SeriesFixture f;
        f.seasons.clear();
        f.startOnline();
        const auto [episodes, selected] = f.shown();
        QVERIFY(episodes.isEmpty());
        QVERIFY(!selected);
        // Without a season there is nothing to ask for, so no request may go out at all, not even
        // one with no season id.
        QCOMPARE(f.count(QStringLiteral("/Shows/s/Episodes")), 0);
    }

    void aPickedSeasonStaysWhileTheSeasonsHoldIt()
    {
        SeriesFixture f;
        // Next up makes season3 the automatic choice, so the season2 picked below differs both
        // from that choice and from the first season.
        f.routeContinue({}, episodeIn(QStringLiteral("n"), "season3"));
        f.startOnline();
        QCOMPARE(f.shown().second, std::optional<QString>(QStringLiteral("season3")));
        f.c().read(selectedSeasonProvider(kSeries).notifier())->set(QStringLiteral("season2"));
        const auto [picked, pickedSeason] = f.shown();
        QCOMPARE(picked, QStringList{QStringLiteral("season2-e1")});
        QCOMPARE(pickedSeason, std::optional<QString>(QStringLiteral("season2")));

        // The seasons reload (after playback) and still hold the pick: it stays, even meanwhile.
        f.c().invalidate(seasonsProvider(kSeries));
        QCOMPARE(f.c().read(selectedSeasonProvider(kSeries)), std::optional<QString>(QStringLiteral("season2")));
        QTRY_VERIFY(f.c().read(seasonsProvider(kSeries)).isData());
        QCOMPARE(f.c().read(selectedSeasonProvider(kSeries)), std::optional<QString>(QStringLiteral("season2")));

        // Reloaded without it, the selection falls back to the continue episode's season.
        f.seasons = {seasonJson(QStringLiteral("season1"), 1), seasonJson(QStringLiteral("season3"), 3)};
        f.c().invalidate(seasonsProvider(kSeries));
        QTRY_VERIFY(f.c().read(seasonsProvider(kSeries)).isData());
        // The dropped pick gives way to season3, not season1, because next up still points there.
        QCOMPARE(f.shown().second, std::optional<QString>(QStringLiteral("season3")));
    }

    void seasonsAndEpisodesReadOnlineAreRemembered()
    {
        SeriesFixture f;
        f.startOnline();
        // The result is ignored; the call is made for the reads that fill the cache.
        f.shown();
        const auto cache = f.value(library::catalogCacheProvider);
        // Seasons and episodes are looked up by id in the same "items" object. The episode is
        // season1-e1 because nothing is there to continue, which selects the first season.
        const auto items = awaitTask(cache->read()).at("items");
        QVERIFY(items.contains("season2"));
        QVERIFY(items.contains("season1-e1"));
    }
};

QTEST_GUILESS_MAIN(TestSeriesProviders)
#include "test_series_providers.moc"
