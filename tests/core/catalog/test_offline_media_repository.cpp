/*
 * Builds the offline catalogue from finished downloads and a cached JSON catalogue, and checks
 * what it lists, how it orders things and what it refuses. Helper functions make download records
 * and cache documents, a fake translator keeps made-up names recognisable, and Shelf joins them
 * into a small library used by many of the tests. Results are turned into lists of ids or text
 * lines, so a failed call shows its message in the comparison. The last test covers the step
 * before: choosing which download records may enter the catalogue.
 */
#include "app/core/catalog/offline_downloads.h"
#include "app/core/catalog/offline_media_repository.h"
#include "platform/l10n/translator.h"
#include "platform/logging/logger.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using catalog::ItemsQuery;
using catalog::OfflineMediaRepository;
using test::awaitTask;
using Json = nlohmann::ordered_json;

namespace {

// The source's part of a download id. finishedDownloadsOf is given the same key to tell this
// source's records from others.
const QString kSource = QStringLiteral("u@http://h:8096");

// Names show the key and its arguments: "offline_season(2)".
QString fakeTranslate(const QString &key, const QStringList &args)
{
    // Without arguments the brackets are empty, as in "offline_movies()".
    return key + u'(' + args.join(u',') + u')';
}

// A finished download of `item` (its stored item JSON; null for none).
DownloadItem download(const QString &id, Json item = nullptr, const QString &title = QStringLiteral("Title"))
{
    DownloadItem d;
    // The record id combines source, item and quality, so one item can have several records. Tests
    // that need another quality overwrite it.
    d.id = downloadId(kSource, id, settings::QualityProfile::direct);
    d.mediaItemId = id;
    d.title = title;
    d.status = DownloadStatus::completed;
    d.localFilePath = QStringLiteral("/docs/downloads/") + id + QStringLiteral(".mp4");
    // With a null item the record has no stored JSON, and the catalogue has to work from the
    // record's own fields.
    if (!item.is_null())
        d.mediaItemJson = item;
    // A fixed time, so a date taken over from the record can be compared exactly.
    d.createdAt = *DateTime::fromFields(2024, 1, 1, 12, 0, 0, 0, DateTime::Zone::Local);
    return d;
}

Json episode(const char *id, const char *name, std::optional<int> season, int number, Json extra = Json::object())
{
    Json json = {{"Id", id}, {"Name", name}, {"Type", "Episode"}, {"IndexNumber", number}};
    // Without a season the key is left out, which is not the same as season 0.
    if (season)
        json["ParentIndexNumber"] = *season;
    // Extra fields are written last, so they can also replace one of the standard ones.
    for (auto &[key, value] : extra.items())
        json[key] = value;
    return json;
}

Json movie(const char *id, const char *name, Json extra = Json::object())
{
    Json json = {{"Id", id}, {"Name", name}, {"Type", "Movie"}};
    for (auto &[key, value] : extra.items())
        json[key] = value;
    return json;
}

// A cache holding these items under their ids, and the views.
Json cacheOf(const QList<Json> &items, const QStringList &views = {}, Json extra = Json::object())
{
    Json cache = Json::object();
    cache["items"] = Json::object();
    // The id becomes the key, so each item needs an "Id". Two items with the same id would leave
    // the later one.
    for (const auto &item : items)
        cache["items"][item["Id"].get<std::string>()] = item;
    Json ids = Json::array();
    for (const auto &view : views)
        ids.push_back(view.toStdString());
    cache["views"] = ids;
    // Adds further top-level sections, such as "libraries", or replaces "items" or "views".
    for (auto &[key, value] : extra.items())
        cache[key] = value;
    return cache;
}

Json library(const char *id, const char *name, const char *collectionType)
{
    return {{"Id", id}, {"Name", name}, {"Type", "CollectionFolder"}, {"CollectionType", collectionType}};
}

// "id|type|name" (with "|collectionType" when there is one) of the item and each ancestor.
QStringList chainOf(OfflineMediaRepository &repo, const QString &id)
{
    // Climbs from the item through parentId until an entry has no parent. This reads the tree as a
    // screen would, through getItem alone, so a parent that cannot be read also shows up.
    QStringList out;
    std::optional<QString> next = id;
    // The limit of ten steps ends the walk if the parents form a loop.
    for (int guard = 0; next && guard < 10; ++guard) {
        const auto item = awaitTask(repo.getItem(*next));
        if (!item) {
            // The missing id becomes a line of its own, so a broken chain shows where it stopped.
            out.append(QStringLiteral("missing ") + *next);
            break;
        }
        // A missing type or name is shown as "?", which keeps the fields in their places for
        // callers that pick them out by position.
        QString line = item->id + u'|' + item->type.value_or(QStringLiteral("?")) + u'|'
            + item->name.value_or(QStringLiteral("?"));
        if (item->collectionType)
            line += u'|' + *item->collectionType;
        out.append(line);
        next = item->parentId;
    }
    return out;
}

// Reads the literals as UTF-8, since names such as "Películas" hold letters outside ASCII.
QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

QStringList mediaIdsOf(const QList<DownloadItem> &downloads)
{
    QStringList out;
    for (const auto &d : downloads)
        out.append(d.mediaItemId);
    return out;
}

QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.id);
    return out;
}

template <class T>
QStringList idsOf(const Result<QList<T>> &items)
{
    // A failure becomes a list with one entry holding its message. It cannot be mistaken for an
    // empty list, and a failed comparison prints the reason.
    return items ? idsOf(*items) : QStringList{QStringLiteral("failure: ") + items.error().message()};
}

// Keeps three outcomes apart: a failed call, a call that found nothing, and an item.
QString idOf(const Result<std::optional<MediaItem>> &item)
{
    if (!item)
        return QStringLiteral("failure: ") + item.error().message();
    return *item ? (*item)->id : QStringLiteral("none");
}

// Three episodes of series "s" in two seasons and two movies, all with their real places cached.
struct Shelf {
    // Both libraries are listed as views, and every parent from season to library is present. No
    // made-up entries are needed with this cache.
    Json cache = cacheOf(
        {
            library("tv", "Series", "tvshows"),
            library("films", "Películas", "movies"),
            {{"Id", "s"}, {"Name", "Show"}, {"Type", "Series"}, {"ParentId", "tv"}},
            {{"Id", "s1"}, {"Name", "Season 1"}, {"Type", "Season"}, {"ParentId", "s"}, {"IndexNumber", 1}},
            {{"Id", "s2"}, {"Name", "Season 2"}, {"Type", "Season"}, {"ParentId", "s"}, {"IndexNumber", 2}},
        },
        {QStringLiteral("tv"), QStringLiteral("films")});
    // The records are out of order on purpose, with season 2 first, so a correct order must come
    // from sorting. e2 is the only one already played. "Zebra" and "apple" differ in case, so a
    // sort by plain character codes would put "Zebra" first.
    QList<DownloadItem> downloads{
        download(QStringLiteral("e3"), episode("e3", "Third", 2, 1, {{"SeriesId", "s"}, {"ParentId", "s2"}})),
        download(QStringLiteral("e1"), episode("e1", "First", 1, 1, {{"SeriesId", "s"}, {"ParentId", "s1"}})),
        download(
            QStringLiteral("e2"),
            episode("e2", "Second", 1, 2, {{"SeriesId", "s"}, {"ParentId", "s1"}, {"UserData", {{"Played", true}}}})),
        download(QStringLiteral("m1"), movie("m1", "Zebra", {{"DateCreated", "2024-03-01T00:00:00.000Z"}})),
        download(QStringLiteral("m2"), movie("m2", "apple", {{"DateCreated", "2024-04-01T00:00:00.000Z"}})),
    };
    // Declared last because members are initialised in this order, and the repository is built
    // from the two above.
    OfflineMediaRepository repo{downloads, cache, fakeTranslate};
};

// Captures log messages for as long as it lives. The destructor takes the output out of the shared
// logger again, also when a failed check leaves the test early.
class LogCapture {
public:
    LogCapture() : m_output(std::make_shared<Output>()) { logger().addOutput(m_output); }
    ~LogCapture() { logger().removeOutput(m_output); }
    QString all() const { return m_output->lines.join(u'\n'); }

private:
    struct Output : LogOutput {
        QStringList lines;
        void write(const LogRecord &record) override { lines.append(record.message); }
    };
    // The logger and this object share the output, so it exists until both have let go of it.
    std::shared_ptr<Output> m_output;
};

} // namespace

// Test table columns are stored in QVariant, which needs these types declared to the meta-type
// system. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(velmo::media::DownloadItem)
Q_DECLARE_METATYPE(velmo::catalog::ItemsQuery)

class TestOfflineMediaRepository : public QObject {
    Q_OBJECT

private slots:
    // The expected chain starts at the item and ends at its library. Places come from the cache
    // where it knows them. Otherwise ids beginning with "offline:" are made up from what the item
    // or the record says.
    void downloadsArePlacedInSeriesSeasonsAndLibraries_data()
    {
        QTest::addColumn<Json>("cache");
        QTest::addColumn<DownloadItem>("offered");
        QTest::addColumn<QStringList>("chain");

        // With nothing cached, the movie goes under a made-up library whose name comes from the
        // translator.
        QTest::newRow("movie, empty cache")
            << Json::object() << download(QStringLiteral("m1"), movie("m1", "Film"))
            << texts({"m1|Movie|Film", "offline:movies|CollectionFolder|offline_movies()|movies"});
        // The made-up ids nest. The series name gives "offline:series:Show", and the season id is
        // "offline:season:" with that id and the number added:
        // "offline:season:offline:series:Show:2".
        QTest::newRow("episode with a series name only")
            << Json::object() << download(QStringLiteral("e1"), episode("e1", "Ep", 2, 5, {{"SeriesName", "Show"}}))
            << texts({"e1|Episode|Ep", "offline:season:offline:series:Show:2|Season|offline_season(2)",
                      "offline:series:Show|Series|Show", "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
        // Season 1 is only the place such an episode is listed in. In playing order a missing
        // number counts as 0, as episodesPlayInSeasonThenEpisodeOrder shows.
        QTest::newRow("episode without a season number is in season 1")
            << Json::object()
            << download(QStringLiteral("e1"), episode("e1", "Ep", std::nullopt, 5, {{"SeriesName", "Show"}}))
            << texts({"e1|Episode|Ep", "offline:season:offline:series:Show:1|Season|offline_season(1)",
                      "offline:series:Show|Series|Show", "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
        // Using the episode's own id keeps two episodes without series details from falling into
        // one series. The record's title is all there is to name the series.
        QTest::newRow("episode without any series takes its own id and the title")
            << Json::object()
            << download(QStringLiteral("e1"), episode("e1", "Ep", 1, 1), QStringLiteral("Record title"))
            << texts({"e1|Episode|Ep", "offline:season:offline:series:e1:1|Season|offline_season(1)",
                      "offline:series:e1|Series|Record title",
                      "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
        // Real ids are kept even when the cache has no entry for them. The missing names are
        // filled in from the episode: "Show" from its series name and 3 from its season number.
        QTest::newRow("known series and season ids without cache entries")
            << Json::object()
            << download(QStringLiteral("e1"),
                        episode("e1", "Ep", 3, 1, {{"SeriesId", "s"}, {"SeriesName", "Show"}, {"ParentId", "s3"}}))
            << texts({"e1|Episode|Ep", "s3|Season|offline_season(3)", "s|Series|Show",
                      "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
        {
            // A series name in the record is enough to treat the download as an episode. Season
            // and series are then made up as for an item that lacks ids.
            DownloadItem d = download(QStringLiteral("e9"), nullptr, QStringLiteral("Pilot"));
            d.seriesName = QStringLiteral("Record show");
            QTest::newRow("no stored item, a series name in the record")
                << Json::object() << d
                << texts({"e9|Episode|Pilot", "offline:season:offline:series:Record show:1|Season|offline_season(1)",
                          "offline:series:Record show|Series|Record show",
                          "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
        }
        // Without an item or a series name the download counts as a movie, named by the record's
        // title.
        QTest::newRow("no stored item, no series")
            << Json::object() << download(QStringLiteral("x"), nullptr, QStringLiteral("Home video"))
            << texts({"x|Movie|Home video", "offline:movies|CollectionFolder|offline_movies()|movies"});
        // The name is a number, so the stored item cannot be read. The record's fields take over
        // and the download is still offered.
        QTest::newRow("a stored item that does not read")
            << Json::object() << download(QStringLiteral("x"), Json{{"Id", "x"}, {"Name", 5}}, QStringLiteral("Kept"))
            << texts({"x|Movie|Kept", "offline:movies|CollectionFolder|offline_movies()|movies"});
        // Cached names win over made-up ones: the season reads "Temporada 1", not
        // "offline_season(1)".
        QTest::newRow("cached season, series and library")
            << cacheOf({library("tv", "Series", "tvshows"),
                        {{"Id", "s"}, {"Name", "La casa"}, {"Type", "Series"}, {"ParentId", "tv"}},
                        {{"Id", "s1"}, {"Name", "Temporada 1"}, {"Type", "Season"}, {"ParentId", "s"}}},
                       {QStringLiteral("tv")})
            << download(QStringLiteral("e1"), episode("e1", "Ep", 1, 1, {{"SeriesId", "s"}, {"ParentId", "s1"}}))
            << texts({"e1|Episode|Ep", "s1|Season|Temporada 1", "s|Series|La casa",
                      "tv|CollectionFolder|Series|tvshows"});
        // Two movie views fit, so the kind alone could not decide. The cache's "libraries" section
        // maps m1 to "other" and settles it.
        QTest::newRow("membership names the library")
            << cacheOf({library("films", "Películas", "movies"), library("other", "Otras", "movies")},
                       {QStringLiteral("films"), QStringLiteral("other")}, {{"libraries", {{"m1", "other"}}}})
            << download(QStringLiteral("m1"), movie("m1", "Film"))
            << texts({"m1|Movie|Film", "other|CollectionFolder|Otras|movies"});
        // The cached parent "gone" is known but is not among the views, so it cannot be offered.
        // "films" is the only view for movies and takes the item.
        QTest::newRow("a library outside the views: the one view of the kind")
            << cacheOf({library("films", "Películas", "movies"), library("tv", "Series", "tvshows"),
                        library("gone", "Gone", "movies"), movie("m1", "Film", {{"ParentId", "gone"}})},
                       {QStringLiteral("films"), QStringLiteral("tv")})
            << download(QStringLiteral("m1"), movie("m1", "Film"))
            << texts({"m1|Movie|Film", "films|CollectionFolder|Películas|movies"});
        // Nothing says which of the two views the movie belongs to, so it goes into the made-up
        // library and not into a guessed one.
        QTest::newRow("two views of the kind: the synthetic library")
            << cacheOf({library("a", "A", "movies"), library("b", "B", "movies")},
                       {QStringLiteral("a"), QStringLiteral("b")})
            << download(QStringLiteral("m1"), movie("m1", "Film"))
            << texts({"m1|Movie|Film", "offline:movies|CollectionFolder|offline_movies()|movies"});
        // From m1 the parents run p, q, p and so on. The search for a library has to notice this
        // and fall back to the made-up one.
        QTest::newRow("a parent loop in the cache ends the walk")
            << cacheOf({movie("m1", "Film", {{"ParentId", "p"}}),
                        {{"Id", "p"}, {"Type", "Folder"}, {"ParentId", "q"}},
                        {{"Id", "q"}, {"Type", "Folder"}, {"ParentId", "p"}}})
            << download(QStringLiteral("m1"), movie("m1", "Film", {{"ParentId", "p"}}))
            << texts({"m1|Movie|Film", "offline:movies|CollectionFolder|offline_movies()|movies"});
        // A text in place of the "tv" item, a numeric name for "s" and the number 7 among the
        // views are each passed over. The series id s is still used, but its name comes from the
        // episode.
        QTest::newRow("cache entries of the wrong shape are skipped")
            << Json{{"items", {{"tv", "not an object"}, {"s", {{"Id", "s"}, {"Name", 3}}}}}, {"views", {"tv", 7}}}
            << download(QStringLiteral("e1"), episode("e1", "Ep", 1, 1, {{"SeriesId", "s"}, {"SeriesName", "Show"}}))
            << texts({"e1|Episode|Ep", "offline:season:s:1|Season|offline_season(1)", "s|Series|Show",
                      "offline:tvshows|CollectionFolder|offline_series()|tvshows"});
    }
    void downloadsArePlacedInSeriesSeasonsAndLibraries()
    {
        QFETCH(Json, cache);
        QFETCH(DownloadItem, offered);
        QFETCH(QStringList, chain);
        OfflineMediaRepository repo({offered}, cache, fakeTranslate);
        QCOMPARE(chainOf(repo, offered.mediaItemId), chain);
        // The library is the one list entry, and its episodes point at their series.
        const auto views = awaitTask(repo.getUserViews());
        // The last line of the chain is the library, and its first field is the id.
        QCOMPARE(idsOf(views), QStringList{chain.last().section(u'|', 0, 0)});
        const auto item = awaitTask(repo.getItem(offered.mediaItemId));
        // An episode's chain is episode, season, series, library, so index 2 is the series.
        if (item->type == QStringLiteral("Episode"))
            QCOMPARE(item->seriesId, std::optional<QString>(chain[2].section(u'|', 0, 0)));
    }

    void syntheticNamesComeFromTheShippedTranslations_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names"); // season, series library, movies library
        QTest::newRow("en") << "en" << texts({"Season 2", "TV shows", "Movies"});
        QTest::newRow("es") << "es" << texts({"Temporada 2", "Series", "Películas"});
    }
    void syntheticNamesComeFromTheShippedTranslations()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        // Loads the translation files themselves, so a missing or renamed key shows up here and
        // not only on a screen.
        const auto translator =
            l10n::Translator::load(test::sourceDir() + QStringLiteral("/assets/translations"), language);
        QVERIFY(translator);
        // The translator is copied into the function, so the function does not depend on the
        // loaded result staying alive.
        const auto translate = [translator = *translator](const QString &key, const QStringList &args) {
            return translator.tr(key, args);
        };
        OfflineMediaRepository repo(
            {download(QStringLiteral("e1"), episode("e1", "Ep", 2, 1, {{"SeriesName", "Show"}})),
             download(QStringLiteral("m1"), movie("m1", "Film"))},
            Json::object(), translate);
        const QStringList chain = chainOf(repo, QStringLiteral("e1"));
        QCOMPARE(chain.at(1).section(u'|', 2, 2), names[0]);
        QCOMPARE(chain.at(3).section(u'|', 2, 2), names[1]);
        QCOMPARE(chainOf(repo, QStringLiteral("m1")).at(1).section(u'|', 2, 2), names[2]);
    }

    void recordFieldsFillOnlyWhatTheItemLacks()
    {
        // The stored item holds only an id and a name. The name must survive, while type, series
        // and creation date have to come from the record.
        DownloadItem d =
            download(QStringLiteral("e1"), Json{{"Id", "e1"}, {"Name", "Own name"}}, QStringLiteral("Title"));
        d.seriesId = QStringLiteral("s");
        d.seriesName = QStringLiteral("Show");
        OfflineMediaRepository r({d}, Json::object(), fakeTranslate);
        const auto item = awaitTask(r.getItem(QStringLiteral("e1")));
        QCOMPARE(item->name, std::optional<QString>(QStringLiteral("Own name")));
        QCOMPARE(item->type, std::optional<QString>(QStringLiteral("Episode")));
        QCOMPARE(item->seriesName, std::optional<QString>(QStringLiteral("Show")));
        QCOMPARE(item->dateCreated, std::optional<DateTime>(d.createdAt));
        QCOMPARE(chainOf(r, QStringLiteral("e1")).at(2), QStringLiteral("s|Series|Show"));
    }

    // Whatever the catalogue lists - a library it offers, what a library holds, seasons, episodes,
    // rows, search hits - getItem reads, as the same entry; with a cached catalogue and without.
    void everythingListedIsReadable_data()
    {
        // The table switches the cache on and off, so cached and made-up places go through the
        // same walk.
        QTest::addColumn<bool>("cached");
        QTest::newRow("cached places") << true;
        QTest::newRow("made-up places") << false;
    }
    void everythingListedIsReadable()
    {
        QFETCH(bool, cached);
        Shelf shelf;
        OfflineMediaRepository repo(shelf.downloads, cached ? shelf.cache : Json::object(), fakeTranslate);
        QList<MediaItem> listed;
        QStringList failures;
        // Gathers the entries or notes the failure. It returns an empty list on failure, so the
        // walk goes on and one run reports the failures together.
        const auto add = [&](const Result<QList<MediaItem>> &answer, const QString &what) {
            if (answer)
                listed += *answer;
            else
                failures.append(what + QStringLiteral(": ") + answer.error().message());
            return answer ? *answer : QList<MediaItem>();
        };
        const auto libraries = add(awaitTask(repo.getUserViews()), QStringLiteral("libraries"));
        QCOMPARE(libraries.size(), 2);
        for (const auto &library : libraries) {
            // Movies and series are asked for by type, as a library screen does; seasons and
            // episodes follow from each series below.
            add(awaitTask(repo.getItems(library.id, ItemsQuery{QStringLiteral("Movie,Series")})), library.id);
            add(awaitTask(repo.getLatestItems(library.id)), library.id);
        }
        const auto series =
            add(awaitTask(repo.getItems(QString(), ItemsQuery{QStringLiteral("Series")})), QStringLiteral("series"));
        for (const auto &show : series) {
            for (const auto &season : add(awaitTask(repo.getSeasons(show.id)), show.id))
                add(awaitTask(repo.getEpisodes(show.id, season.id)), season.id);
        }
        add(awaitTask(repo.getNextUpItems(QString())), QStringLiteral("next up"));
        const auto hits = awaitTask(repo.searchItems(QStringLiteral("e"), 0));
        QVERIFY(hits);
        listed += hits->items;
        QCOMPARE(failures, QStringList());
        // Guards against a walk that found almost nothing and so compared nothing.
        QVERIFY(listed.size() > 10);
        for (const auto &item : listed) {
            // An entry may be listed by more than one call and is then read more than once, which
            // does no harm. Name, type and collection type have to be the same in both places.
            const auto read = awaitTask(repo.getItem(item.id));
            QVERIFY2(read, qPrintable(item.id));
            QCOMPARE(read->name, item.name);
            QCOMPARE(read->type, item.type);
            QCOMPARE(read->collectionType, item.collectionType);
        }
    }

    void withoutDownloadsNothingIsOffered()
    {
        // The cache knows the library and lists it as a view. With no download in it, it is
        // neither offered nor readable by id.
        OfflineMediaRepository repo({}, cacheOf({library("tv", "Series", "tvshows")}, {QStringLiteral("tv")}),
                                    fakeTranslate);
        QCOMPARE(idsOf(awaitTask(repo.getUserViews())), QStringList());
        const auto known = awaitTask(repo.getItem(QStringLiteral("tv")));
        QVERIFY(!known);
        QCOMPARE(known.error().message(), QStringLiteral("Item unavailable offline"));
    }

    void theFirstRecordOfAnItemWins()
    {
        // Two records of one item at different qualities have different record ids but the same
        // media id. The catalogue keeps one entry, and both name and file come from the record
        // that stands first in the list.
        DownloadItem high = download(QStringLiteral("m1"), movie("m1", "High copy"));
        high.id = downloadId(kSource, QStringLiteral("m1"), settings::QualityProfile::high);
        high.localFilePath = QStringLiteral("/docs/high.mp4");
        DownloadItem low = download(QStringLiteral("m1"), movie("m1", "Low copy"));
        low.localFilePath = QStringLiteral("/docs/low.mp4");
        OfflineMediaRepository repo({high, low}, Json::object(), fakeTranslate);
        QCOMPARE(awaitTask(repo.getItem(QStringLiteral("m1")))->name,
                 std::optional<QString>(QStringLiteral("High copy")));
        QCOMPARE(awaitTask(repo.getStreamUrl(QStringLiteral("m1"))), QStringLiteral("/docs/high.mp4"));
        QCOMPARE(awaitTask(repo.getItems(QString(), ItemsQuery{QStringLiteral("Movie")}))->size(), 1);
    }

    void librariesListTheCachesOrderFirstThenTheMadeUpOnes()
    {
        // The views are in the order empty, films, tv, which differs from the order of the items
        // and of the downloads.
        const Json cache = cacheOf({library("empty", "Empty", "music"),
                                    library("tv", "Series", "tvshows"),
                                    library("films", "Películas", "movies"),
                                    {{"Id", "s"}, {"Type", "Series"}, {"ParentId", "tv"}}},
                                   {QStringLiteral("empty"), QStringLiteral("films"), QStringLiteral("tv")});
        OfflineMediaRepository repo(
            {download(QStringLiteral("x"), Json{{"Id", "x"}, {"Type", "Video"}}),
             download(QStringLiteral("e1"), episode("e1", "Ep", 1, 1, {{"SeriesId", "s"}})),
             download(QStringLiteral("e2"), episode("e2", "Ep", 1, 1, {{"SeriesName", "Other"}})),
             download(QStringLiteral("m1"), movie("m1", "Film", {{"ParentId", "films"}}))},
            cache, fakeTranslate);
        // "x" is a video: with exactly one movies view it goes there; "e2" finds the one tvshows view.
        QCOMPARE(idsOf(awaitTask(repo.getUserViews())), (QStringList{QStringLiteral("films"), QStringLiteral("tv")}));

        // The only cached view holds music, which fits neither download. Both libraries are made
        // up, with series ahead of movies.
        OfflineMediaRepository made({download(QStringLiteral("e1"), episode("e1", "Ep", 1, 1, {{"SeriesName", "S"}})),
                                     download(QStringLiteral("m1"), movie("m1", "Film"))},
                                    cacheOf({library("tv", "Series", "music")}, {QStringLiteral("tv")}), fakeTranslate);
        QCOMPARE(idsOf(awaitTask(made.getUserViews())),
                 (QStringList{QStringLiteral("offline:tvshows"), QStringLiteral("offline:movies")}));
    }

    // An item counts as played from 90 % of its length: 900 of 1000 passes and 899 does not. Local
    // progress overrides the server's mark in both directions. An unknown length of 0 gives no
    // share to compare, so the item is unplayed. The last row uses numbers too large for 32 bits.
    void localPositionsDecideThePlayedMark_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("serverPlayed");
        QTest::addColumn<bool>("played");
        QTest::newRow("900 of 1000") << qint64(900) << qint64(1000) << false << true;
        QTest::newRow("899 of 1000, played on the server") << qint64(899) << qint64(1000) << true << false;
        QTest::newRow("unknown length") << qint64(500) << qint64(0) << true << false;
        QTest::newRow("past the end") << qint64(2000) << qint64(1000) << false << true;
        QTest::newRow("long film, 90 %") << qint64(90'000'000'000) << qint64(100'000'000'000) << false << true;
    }
    void localPositionsDecideThePlayedMark()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, total);
        QFETCH(bool, serverPlayed);
        QFETCH(bool, played);
        OfflineMediaRepository repo(
            {download(QStringLiteral("m1"),
                      movie("m1", "Film",
                            {{"UserData", {{"Played", serverPlayed}, {"IsFavorite", true}, {"PlayCount", 3}}}}))},
            Json::object(), fakeTranslate);
        const DateTime when = *DateTime::fromFields(2024, 6, 1, 8, 0, 0, 0, DateTime::Zone::Local);
        repo.applyProgress(QStringLiteral("m1"), position, total, when);
        // Progress for an item that is not in the catalogue must be ignored, since the records may
        // include items that were not downloaded.
        repo.applyProgress(QStringLiteral("not-there"), position, total, when);
        const auto item = awaitTask(repo.getItem(QStringLiteral("m1")));
        QCOMPARE(item->userData->played, std::optional<bool>(played));
        // The position is kept as given, even 2000 of 1000; it is not cut to the length.
        QCOMPARE(item->userData->playbackPositionTicks, std::optional<qint64>(position));
        QCOMPARE(item->userData->lastPlayedDate, std::optional<DateTime>(when));
        // The favourite mark and the play count are not part of local progress and must come
        // through unchanged.
        QCOMPARE(item->userData->isFavorite, std::optional<bool>(true));
        QCOMPARE(item->userData->playCount, std::optional<qint64>(3));
    }

    void seriesCountTheirUnplayedDownloads()
    {
        Shelf shelf;
        // Of the three episodes only e2 is played, which leaves e1 and e3.
        QCOMPARE(awaitTask(shelf.repo.getItem(QStringLiteral("s")))->userData->unplayedItemCount,
                 std::optional<qint64>(2));
        const auto series = awaitTask(shelf.repo.getItems(QStringLiteral("tv"), ItemsQuery{QStringLiteral("Series")}));
        QCOMPARE(series->size(), 1);
        QCOMPARE(series->first().userData->unplayedItemCount, std::optional<qint64>(2));
        // 95 of 100 passes the 90 % mark, so e1 becomes played and the count falls from 2 to 1.
        // The series' number therefore has to follow later progress and cannot be fixed when the
        // catalogue is built.
        shelf.repo.applyProgress(QStringLiteral("e1"), 95, 100, DateTime());
        QCOMPARE(awaitTask(shelf.repo.getItem(QStringLiteral("s")))->userData->unplayedItemCount,
                 std::optional<qint64>(1));
    }

    void episodesPlayInSeasonThenEpisodeOrder()
    {
        Shelf shelf;
        QCOMPARE(idsOf(awaitTask(shelf.repo.getEpisodes(QStringLiteral("s"), QStringLiteral("s1")))),
                 (QStringList{QStringLiteral("e1"), QStringLiteral("e2")}));
        QCOMPARE(idsOf(awaitTask(shelf.repo.getSeasons(QStringLiteral("s")))),
                 (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
        // The next episode is the first unplayed one. e2 is played, but e1 before it is not, so
        // the answer is e1.
        QCOMPARE(idOf(awaitTask(shelf.repo.getNextUpEpisode(QStringLiteral("s")))), QStringLiteral("e1"));
        // Unwraps the result and returns a copy of the item, because the neighbour lookups take an
        // item and not an id.
        const auto item = [&shelf](const char *id) { return *awaitTask(shelf.repo.getItem(QString::fromLatin1(id))); };
        // The step from e2 to e3 crosses from season 1 to season 2. At either end, or for a movie,
        // the answer is a success without an item, not a failure.
        QCOMPARE(idOf(awaitTask(shelf.repo.getNextEpisode(item("e2")))), QStringLiteral("e3"));
        QCOMPARE(idOf(awaitTask(shelf.repo.getNextEpisode(item("e3")))), QStringLiteral("none"));
        QCOMPARE(idOf(awaitTask(shelf.repo.getPreviousEpisode(item("e1")))), QStringLiteral("none"));
        QCOMPARE(idOf(awaitTask(shelf.repo.getPreviousEpisode(item("e3")))), QStringLiteral("e2"));
        QCOMPARE(idOf(awaitTask(shelf.repo.getNextEpisode(item("m1")))), QStringLiteral("none"));
        QCOMPARE(idsOf(awaitTask(shelf.repo.getNextUpItems(QString()))), QStringList{QStringLiteral("e1")});
        // A series plays its next unplayed episode, while an episode plays itself even if it is
        // already marked as played.
        QCOMPARE(awaitTask(shelf.repo.getPlayableItem(item("s")))->id, QStringLiteral("e1"));
        QCOMPARE(awaitTask(shelf.repo.getPlayableItem(item("e2")))->id, QStringLiteral("e2"));

        // An episode without a season number sorts as season 0, ahead of season 1.
        OfflineMediaRepository loose(
            {download(QStringLiteral("a"), episode("a", "A", 1, 1, {{"SeriesId", "s"}})),
             download(QStringLiteral("b"), episode("b", "B", std::nullopt, 9, {{"SeriesId", "s"}}))},
            Json::object(), fakeTranslate);
        // b counts as season 0, episode 9 and a as season 1, episode 1, so the season number
        // decides before the episode number.
        QCOMPARE(idOf(awaitTask(loose.getNextUpEpisode(QStringLiteral("s")))), QStringLiteral("b"));
    }

    void resumeAndLatestRows()
    {
        Shelf shelf;
        // m1 at 10 of 100 can be resumed. e3 at 99 of 100 counts as played and stays out of the
        // row.
        shelf.repo.applyProgress(QStringLiteral("m1"), 10, 100, DateTime());
        shelf.repo.applyProgress(QStringLiteral("e3"), 99, 100, DateTime());
        QCOMPARE(idsOf(awaitTask(shelf.repo.getResumeItems(QString()))), QStringList{QStringLiteral("m1")});
        // The newest creation date comes first: m2 from April, then m1 from March.
        QCOMPARE(idsOf(awaitTask(shelf.repo.getLatestItems(QStringLiteral("films")))),
                 (QStringList{QStringLiteral("m2"), QStringLiteral("m1")}));
    }

    void itemQueriesFilterTypesAsWrittenAndSort_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<ItemsQuery>("query");
        QTest::addColumn<QStringList>("ids");
        // The defaults sort by name, ascending, from the start and without a limit, so a row names
        // only what it changes.
        const auto query = [](const char *types, const char *sortBy = "SortName", const char *order = "Ascending",
                              qint64 start = 0, std::optional<qint64> limit = std::nullopt) {
            // The values are matched to the fields by position: types, limit, sort field, order,
            // start. A change in the struct's field order would have to be followed here.
            return ItemsQuery{QString::fromLatin1(types), limit, QString::fromLatin1(sortBy),
                              QString::fromLatin1(order), start};
        };
        // The names are apple, Show and Zebra, so letter case plays no part in the order.
        QTest::newRow("movies and series") << QString() << query("Movie,Series") << texts({"m2", "s", "m1"});
        // The type list is split at the comma without trimming. " Series" with its blank matches
        // nothing, and only the movies remain.
        QTest::newRow("a blank after the comma") << QString() << query("Movie, Series") << texts({"m2", "m1"});
        // Type names match in any case, so "movie" finds the movies. The order must be written
        // exactly "Descending" to have an effect.
        QTest::newRow("lower-case order is ascending")
            << QString() << query("movie", "SortName", "descending") << texts({"m2", "m1"});
        QTest::newRow("descending") << QString() << query("Movie", "SortName", "Descending") << texts({"m1", "m2"});
        QTest::newRow("by date") << QString() << query("Movie", "DateCreated") << texts({"m1", "m2"});
        // The query reaches through the seasons to the episodes below them. Sorted by name this
        // gives First, Season 1, Season 2, Second, Third.
        QTest::newRow("below a series") << QStringLiteral("s") << query("Episode,Season")
                                        << texts({"e1", "s1", "s2", "e2", "e3"});
        // Of e1 and e2 the start of 1 skips the first, and a limit of 5 beyond the end is allowed.
        QTest::newRow("below a season, paged")
            << QStringLiteral("s1") << query("Episode", "SortName", "Ascending", 1, 5) << texts({"e2"});
        QTest::newRow("limit") << QString() << query("Episode", "SortName", "Ascending", 0, 2) << texts({"e1", "e2"});
        // An empty type list means no filter.
        QTest::newRow("every type") << QStringLiteral("films") << query("") << texts({"m2", "m1"});
    }
    void itemQueriesFilterTypesAsWrittenAndSort()
    {
        QFETCH(QString, parent);
        QFETCH(ItemsQuery, query);
        QFETCH(QStringList, ids);
        Shelf shelf;
        QCOMPARE(idsOf(awaitTask(shelf.repo.getItems(parent, query))), ids);
    }

    void searchPagesHoldFiftyWithTheirTotal()
    {
        QList<DownloadItem> many;
        for (int i = 0; i < 120; ++i) {
            // The number is padded to three digits, so the order by name is also the order by
            // number: m002 comes before m010.
            const QString id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            many.append(download(
                id, Json{{"Id", id.toStdString()}, {"Name", "Película " + id.toStdString()}, {"Type", "Movie"}}));
        }
        many.append(download(QStringLiteral("other"), movie("other", "Something else")));
        OfflineMediaRepository repo(many, Json::object(), fakeTranslate);

        // Blanks around the text are dropped and the case is ignored, including that of the
        // accented letter.
        const auto first = awaitTask(repo.searchItems(QStringLiteral("  PELÍCULA "), 0));
        QCOMPARE(first->items.size(), 50);
        // The total counts all 120 matches, not just the 50 on this page. "Something else" is not
        // among them.
        QCOMPARE(first->totalCount, qint64(120));
        QCOMPARE(first->items.first().id, QStringLiteral("m000"));
        // The second argument is the number of hits to skip. 100 of 120 leaves a last page of 20,
        // starting with m100.
        const auto later = awaitTask(repo.searchItems(QStringLiteral("película"), 100));
        QCOMPARE(later->items.size(), 20);
        QCOMPARE(later->items.first().id, QStringLiteral("m100"));
        // Accents count: nothing is normalised.
        QCOMPARE(awaitTask(repo.searchItems(QStringLiteral("pelicula"), 0))->totalCount, 0);
        // Text that is empty after trimming finds nothing, instead of matching every name.
        const auto blank = awaitTask(repo.searchItems(QStringLiteral("   "), 0));
        QCOMPARE(blank->items.size(), 0);
        QCOMPARE(blank->totalCount, 0);
        // Libraries are no hits.
        QCOMPARE(awaitTask(repo.searchItems(QStringLiteral("offline"), 0))->totalCount, 0);
    }

    // Calls that return a result report the missing server inside it. The two address calls return
    // plain text and throw a StateError instead. Calls that are harmless to skip succeed without
    // an answer.
    void whatNeedsTheServerFails()
    {
        Shelf shelf;
        const QString unavailable = QStringLiteral("Server unavailable offline");
        QCOMPARE(awaitTask(shelf.repo.getPlaybackInfo(QStringLiteral("m1"))).error().message(), unavailable);
        QCOMPARE(awaitTask(shelf.repo.togglePlayed(QStringLiteral("m1"), true)).error().message(), unavailable);
        QCOMPARE(awaitTask(shelf.repo.toggleFavorite(QStringLiteral("m1"), true)).error().message(), unavailable);
        QCOMPARE(awaitTask(shelf.repo.updateItemRating(QStringLiteral("m1"), 8.0)).error().message(), unavailable);
        try {
            awaitTask(shelf.repo.getDownloadUrl(QStringLiteral("m1"), std::nullopt, settings::QualityProfile::high));
            // Reached only if the call above did not throw; QFAIL then ends the test.
            QFAIL("no download address offline");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), unavailable);
        }
        try {
            // The series is in the catalogue but has no file of its own, so the message speaks of
            // the item and not of the server.
            awaitTask(shelf.repo.getStreamUrl(QStringLiteral("s")));
            QFAIL("a series has no file");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("Item unavailable offline"));
        }
        QCOMPARE(awaitTask(shelf.repo.getStreamUrl(QStringLiteral("e1"))), QStringLiteral("/docs/downloads/e1.mp4"));
        // Reporting is accepted without a server, so playback of a local file can end normally.
        awaitTask(shelf.repo.reportPlaybackStopped(QStringLiteral("e1"), 10));
        // The call itself succeeds and holds no timestamps; the first star opens the result, and
        // the negation checks the empty value inside.
        QVERIFY(!*awaitTask(shelf.repo.getIntroTimestamps(QStringLiteral("e1"))));
        QVERIFY(awaitTask(shelf.repo.getGenres(QString()))->isEmpty());
        // The shelf holds two movies, one series and three episodes. Limited to "tv", the movies
        // drop to 0.
        QCOMPARE(*awaitTask(shelf.repo.getLibraryCounts(QString(), std::nullopt)), (LibraryCounts{2, 1, 3}));
        QCOMPARE(*awaitTask(shelf.repo.getLibraryCounts(QStringLiteral("tv"), QStringLiteral("tvshows"))),
                 (LibraryCounts{0, 1, 3}));
        QCOMPARE(shelf.repo.capabilities(), SourceCapabilities::offline());
    }

    void cachedArtworkReplacesTheDownloadsOwnPicture()
    {
        DownloadItem withPoster = download(QStringLiteral("m1"), movie("m1", "Film"));
        withPoster.localImagePath = QStringLiteral("/docs/downloads/images/m1.jpg");
        DownloadItem other = download(QStringLiteral("m2"), movie("m2", "Other"));
        other.localImagePath = QStringLiteral("/docs/downloads/images/m2.jpg");
        // m2 has a usable path, which replaces the download's own picture. The number stored for
        // m1 is not a path, so its own picture stays. "ghost" has no download, so its artwork is
        // not offered.
        const Json cache = {
            {"artwork", {{"m2", "/docs/offline_catalog/m2.jpg"}, {"ghost", "/docs/offline_catalog/g.jpg"}, {"m1", 5}}}};
        OfflineMediaRepository repo({withPoster, other}, cache, fakeTranslate);
        QCOMPARE(repo.artworkPathFor(QStringLiteral("m1")), withPoster.localImagePath);
        QCOMPARE(repo.artworkPathFor(QStringLiteral("m2")),
                 std::optional<QString>(QStringLiteral("/docs/offline_catalog/m2.jpg")));
        QCOMPARE(repo.artworkPathFor(QStringLiteral("ghost")), std::optional<QString>());
    }

    void buildingOnAWorkerGivesTheSameCatalogue()
    {
        Shelf shelf;
        // build gives its catalogue asynchronously. It has to match the one Shelf built directly,
        // both in the order of its list and in the parents of an item.
        auto built = awaitTask(OfflineMediaRepository::build(shelf.downloads, shelf.cache, fakeTranslate));
        QCOMPARE(idsOf(awaitTask(built->getItems(QString(), ItemsQuery{}))),
                 idsOf(awaitTask(shelf.repo.getItems(QString(), ItemsQuery{}))));
        QCOMPARE(chainOf(*built, QStringLiteral("e3")), chainOf(shelf.repo, QStringLiteral("e3")));
    }

    void finishedDownloadsAreThoseOfTheSourceWithAFile()
    {
        QTemporaryDir dir;
        // Creates an empty file and returns its path, or an empty path if that failed. An empty
        // file is enough, since what counts is that it exists. The temporary directory removes the
        // files at the end.
        const auto fileFor = [&dir](const QString &name) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return QString();
            return path;
        };
        // Returns a copy of the record with another path, leaving the rest as download() made it.
        const auto at = [](DownloadItem d, const QString &path) { return d.with(&DownloadItem::localFilePath, path); };
        DownloadItem s2e1 = at(download(QStringLiteral("b"), episode("b", "B", 2, 1), QStringLiteral("B")),
                               fileFor(QStringLiteral("b.mp4")));
        DownloadItem s1e2 = at(download(QStringLiteral("a"), episode("a", "A", 1, 2), QStringLiteral("A")),
                               fileFor(QStringLiteral("a.mp4")));
        DownloadItem filmZ =
            at(download(QStringLiteral("z"), nullptr, QStringLiteral("Zeta")), fileFor(QStringLiteral("z.mp4")));
        DownloadItem filmA =
            at(download(QStringLiteral("y"), nullptr, QStringLiteral("Alpha")), fileFor(QStringLiteral("y.mp4")));
        // This path is in the directory but no file is ever created there.
        DownloadItem deleted = at(download(QStringLiteral("d")), dir.filePath(QStringLiteral("gone.mp4")));
        // The file exists, so only the status keeps this record out.
        DownloadItem running = at(download(QStringLiteral("r")), fileFor(QStringLiteral("r.mp4")))
                                   .with(&DownloadItem::status, DownloadStatus::downloading);
        DownloadItem elsewhere = at(download(QStringLiteral("o")), fileFor(QStringLiteral("o.mp4")));
        // The file exists here too; the record drops out because its id belongs to another source.
        elsewhere.id =
            downloadId(QStringLiteral("other-source"), QStringLiteral("o"), settings::QualityProfile::direct);
        // The path exists but names a directory, which does not count as a downloaded file.
        DownloadItem folder = at(download(QStringLiteral("f")), dir.path());
        // A name the system refuses to look up (over 255 bytes): counted as missing, not fatal.
        DownloadItem unreadable = at(download(QStringLiteral("u")), dir.filePath(QString(300, u'n')));
        DownloadItem noPath = download(QStringLiteral("n")).with(&DownloadItem::localFilePath, std::nullopt);

        LogCapture log;
        // The kept and the rejected records are mixed, and the kept ones are not in their final
        // order.
        const auto offered = awaitTask(catalog::finishedDownloadsOf(
            {s2e1, deleted, s1e2, running, filmZ, elsewhere, unreadable, folder, noPath, filmA}, kSource));
        // Four records remain. Those without a series come first by title, Alpha before Zeta,
        // followed by the episodes, season 1 before season 2.
        QCOMPARE(mediaIdsOf(offered), texts({"y", "z", "a", "b"}));
        // The record that could not be looked up is left out, but its id has to appear in the log
        // so that the loss can be traced.
        QVERIFY2(log.all().contains(unreadable.id), qPrintable(log.all()));
    }
};

// The tests need an event loop for the awaited tasks but no GUI. The moc include below belongs to
// the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestOfflineMediaRepository)
#include "test_offline_media_repository.moc"
