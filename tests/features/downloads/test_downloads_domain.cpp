/*
 * Checks the rules that decide how downloads behave, without a window or a running queue: the
 * transfer monitor's phase and rate, the network policy, the choice of an audio stream and the
 * plan for smart downloads. The first three are called directly with plain values. The plan is fed
 * by SeriesCatalog, an in-memory series whose lists a test fills and changes between runs; plan()
 * runs the planning coroutine to its end and hands back the wanted episodes and the record ids to
 * delete. The rule and the stored records have to agree on source and quality, since both go into
 * a download id.
 */
#include "app/features/downloads/domain/download_audio_choice.h"
#include "app/features/downloads/domain/download_network_policy.h"
#include "app/features/downloads/domain/download_transfer_monitor.h"
#include "app/features/downloads/domain/smart_download_plan.h"
#include "support/await_task.h"
#include "support/catalog/failing_media_repository.h"

#include <QHash>
#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using connectivity::ConnectionKind;
using media::DownloadActivity;
using media::DownloadItem;
using media::MediaItem;
using media::MediaStream;
using settings::QualityProfile;
using Kinds = QList<ConnectionKind>;

Q_DECLARE_METATYPE(Kinds)

namespace {

using namespace std::chrono_literals;

// A series as a catalogue gives it: seasons, their episodes, the resume list and the next-up
// episode; `calls` keeps what was asked.
class SeriesCatalog : public catalog::FailingMediaRepository {
public:
    QList<MediaItem> seasons;
    QHash<QString, QList<MediaItem>> episodes; // by season id
    QList<MediaItem> resume;
    std::optional<MediaItem> nextUp;
    // Compared by the getters for seasons, episodes and next-up before they answer. A match turns
    // the answer into a failure value, not an exception, and the call has been logged by then.
    QString failing; // "seasons", "episodes", "resume", "nextUp"
    QStringList calls;

    QCoro::Task<Result<QList<MediaItem>>> getSeasons(QString seriesId) override
    {
        calls.append(QStringLiteral("seasons ") + seriesId);
        if (failing == u"seasons")
            co_return fail(QStringLiteral("seasons failed"));
        co_return QList<MediaItem>(seasons); // a copy: co_return moves from what it is given
    }
    QCoro::Task<Result<QList<MediaItem>>> getEpisodes(QString seriesId, QString seasonId) override
    {
        calls.append(QStringLiteral("episodes ") + seriesId + u' ' + seasonId);
        if (failing == u"episodes")
            co_return fail(QStringLiteral("episodes failed"));
        co_return episodes.value(seasonId);
    }
    QCoro::Task<Result<QList<MediaItem>>> getResumeItems(QString parentId) override
    {
        calls.append(QStringLiteral("resume ") + parentId);
        co_return QList<MediaItem>(resume);
    }
    QCoro::Task<Result<std::optional<MediaItem>>> getNextUpEpisode(QString seriesId) override
    {
        calls.append(QStringLiteral("nextUp ") + seriesId);
        if (failing == u"nextUp")
            co_return fail(QStringLiteral("next up failed"));
        co_return std::optional<MediaItem>(nextUp);
    }
};

MediaItem season(const QString &id, std::optional<qint64> number)
{
    MediaItem item;
    item.id = id;
    item.type = QStringLiteral("Season");
    item.indexNumber = number;
    return item;
}

// "e5" in season 1 as episode 5; played and position as given.
MediaItem episode(const QString &id, std::optional<qint64> number, bool played = false, qint64 position = 0,
                  std::optional<DateTime> lastPlayed = std::nullopt)
{
    MediaItem item;
    item.id = id;
    item.type = QStringLiteral("Episode");
    item.indexNumber = number;
    media::UserData data;
    data.played = played;
    data.playbackPositionTicks = position;
    data.lastPlayedDate = lastPlayed;
    item.userData = data;
    return item;
}

// Noon on the given day of May 2024. The result is dereferenced unchecked, so d has to be a day
// that month has, 1 to 31.
DateTime day(int d)
{
    return *DateTime::fromFields(2024, 5, d, 12, 0, 0, 0);
}

media::SmartDownloadRule rule(int count)
{
    return {QStringLiteral("src"), QStringLiteral("u"), QStringLiteral("show"), QStringLiteral("The Show"), count,
            QualityProfile::high};
}

// The source goes into the id and into no other field, so a record of another source can be told
// apart by its id alone. The id is also what the plan returns for a deletion.
DownloadItem smartRecord(const QString &itemId, const QString &source = QStringLiteral("src"), bool smart = true)
{
    DownloadItem record;
    record.id = media::downloadId(source, itemId, QualityProfile::high);
    record.mediaItemId = itemId;
    record.title = itemId;
    record.seriesId = QStringLiteral("show");
    record.isSmartDownload = smart;
    return record;
}

QStringList ids(const char *spaced)
{
    return QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
}

QStringList idsOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.id);
    return out;
}

// A season "s1" of ten episodes e1…e10.
std::shared_ptr<SeriesCatalog> tenEpisodes()
{
    auto catalog = std::make_shared<SeriesCatalog>();
    catalog->seasons = {season(QStringLiteral("s1"), 1)};
    for (int i = 1; i <= 10; ++i)
        catalog->episodes[QStringLiteral("s1")].append(episode(QStringLiteral("e%1").arg(i), i));
    return catalog;
}

// Runs the coroutine until it is done and lets its exception out to the caller, which the failure
// test relies on. `count` is how many episodes the rule wants; `protectedId` is an item whose
// download must stay, such as the one loaded in the player.
SmartDownloadPlan plan(std::shared_ptr<SeriesCatalog> catalog, int count, QList<DownloadItem> records = {},
                       std::optional<QString> protectedId = std::nullopt)
{
    return test::awaitTask(buildSmartDownloadPlan(catalog, rule(count), std::move(records), std::move(protectedId)));
}

} // namespace

class TestDownloadsDomain : public QObject {
    Q_OBJECT

private slots:
    void theMonitorTellsThePhaseAndTheRateSinceTheLastSample()
    {
        DownloadTransferMonitor monitor;
        QCOMPARE(monitor.sample(1s), (DownloadTransferSample{DownloadActivity::waitingForServer, 0}));
        monitor.receive(500, 1500ms);
        monitor.receive(1500, 1800ms);
        // 2000 bytes over the second since the last sample.
        QCOMPARE(monitor.sample(2s), (DownloadTransferSample{DownloadActivity::transferring, 2000}));
        // The last bytes came at 1.8 s, 2.2 s ago: too short to count as waiting, though the rate
        // has dropped to 0. At 4.8 s the gap is exactly 3 s and the phase changes, so the limit is
        // inclusive.
        QCOMPARE(monitor.sample(4s), (DownloadTransferSample{DownloadActivity::transferring, 0}));
        // Three seconds after the last data.
        QCOMPARE(monitor.sample(4800ms), (DownloadTransferSample{DownloadActivity::waitingForData, 0}));
        monitor.receive(1000, 5000ms);
        // The rate spans the time between two samples, not the time since the bytes came: 1000
        // bytes over 5.5 - 4.8 = 0.7 s. The total below covers the whole transfer: 500 + 1500 +
        // 1000.
        QCOMPARE(monitor.sample(5500ms), (DownloadTransferSample{DownloadActivity::transferring, 1000 / 0.7}));
        QCOMPARE(monitor.receivedBytes(), qint64(3000));
        // No time between two samples: no rate.
        QCOMPARE(monitor.sample(5500ms).bytesPerSecond, 0.0);
        monitor.receive(0, 9s); // an empty piece is no data
        // Were the empty piece counted, the data would be 0 s old here and the phase transferring;
        // the last real bytes came at 5 s, 4 s ago.
        QCOMPARE(monitor.sample(9s).activity, DownloadActivity::waitingForData);
    }

    void theNetworkPolicyCountsEthernetAsWifi_data()
    {
        QTest::addColumn<Kinds>("connections");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("manualWifiOnly");
        QTest::addColumn<bool>("smart");
        QTest::newRow("wifi") << Kinds{ConnectionKind::Wifi} << true << true << true;
        QTest::newRow("ethernet") << Kinds{ConnectionKind::Ethernet} << true << true << true;
        // One Wi-Fi or Ethernet link in the list is enough, even beside mobile. A VPN alone proves
        // no Wi-Fi and gets the answers of mobile; an empty list gets those of no connection.
        QTest::newRow("wifi and mobile") << Kinds{ConnectionKind::Wifi, ConnectionKind::Mobile} << true << true << true;
        QTest::newRow("mobile") << Kinds{ConnectionKind::Mobile} << true << false << false;
        QTest::newRow("vpn") << Kinds{ConnectionKind::Vpn} << true << false << false;
        QTest::newRow("none") << Kinds{ConnectionKind::None} << false << false << false;
        QTest::newRow("unknown") << Kinds{} << false << false << false;
    }
    void theNetworkPolicyCountsEthernetAsWifi()
    {
        QFETCH(Kinds, connections);
        QFETCH(bool, manual);
        QFETCH(bool, manualWifiOnly);
        QFETCH(bool, smart);
        QCOMPARE(canDownloadOnNetwork(connections, false, false), manual);
        QCOMPARE(canDownloadOnNetwork(connections, false, true), manualWifiOnly);
        // A smart download gives the same answer with the setting off and on: it needs Wi-Fi or
        // Ethernet either way.
        QCOMPARE(canDownloadOnNetwork(connections, true, false), smart);
        QCOMPARE(canDownloadOnNetwork(connections, true, true), smart);
    }

    void theAudioStreamFollowsTheRememberedChoiceThenTheDefaults()
    {
        const auto stream = [](qint64 index, const char *language, bool isDefault = false) {
            MediaStream s;
            s.index = index;
            s.type = QStringLiteral("Audio");
            if (language)
                s.language = QString::fromLatin1(language);
            s.isDefault = isDefault;
            return s;
        };
        const auto itemWith = [](QList<MediaStream> streams) {
            MediaItem item;
            item.id = QStringLiteral("m");
            media::MediaSource source;
            // A video stream goes first at index 0, so a choice that did not filter by type could
            // give 0, which no case expects.
            MediaStream video;
            video.index = 0;
            video.type = QStringLiteral("Video");
            streams.prepend(video);
            source.mediaStreams = streams;
            item.mediaSources = QList<media::MediaSource>{source};
            return item;
        };
        // The place counts from zero among the streams of that language, so 2 means the third
        // match: streams 2, 3 and 4 match and 4 is chosen. "ENG" against "eng" also shows that
        // case is ignored.
        const RememberedAudioChoice englishThird{QStringLiteral("ENG"), 2};
        struct Case {
            const char *name;
            QList<MediaStream> streams;
            std::optional<RememberedAudioChoice> choice;
            // The stream's own index, not its place in the list: with streams 5 and 6 the first
            // one gives 5.
            std::optional<qint64> index;
        };
        const QList<Case> cases = {
            {"the choice's place",
             {stream(1, "spa"), stream(2, "eng"), stream(3, "eng"), stream(4, "eng")},
             englishThird,
             4},
            {"past the matches: the first match", {stream(1, "spa", true), stream(2, "eng")}, englishThird, 2},
            {"no match: the default", {stream(1, "fre"), stream(2, "ger", true)}, englishThird, 2},
            {"no default: Spanish", {stream(1, "fre"), stream(2, "es"), stream(3, "spa")}, englishThird, 2},
            {"nothing else: the first", {stream(5, "fre"), stream(6, nullptr)}, std::nullopt, 5},
            {"no audio", {}, englishThird, std::nullopt},
        };
        for (const auto &c : cases)
            QVERIFY2(downloadAudioStreamIndex(itemWith(c.streams), c.choice) == c.index, c.name);
        QVERIFY(downloadAudioStreamIndex(MediaItem{.id = QStringLiteral("no sources")}, englishThird) == std::nullopt);
        // A negative place is refused with an exception even though a stream of that language
        // exists; a place past the end falls back instead.
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError,
            downloadAudioStreamIndex(itemWith({stream(1, "eng")}), RememberedAudioChoice{QStringLiteral("eng"), -1}));
    }

    void thePlanKeepsTheNextUnwatchedEpisodesFromTheOneBeingWatched()
    {
        // Resuming e5, e6 already played: e5, e7 and e8.
        auto catalog = tenEpisodes();
        // The reference points into the hash and stays valid because no further season is added;
        // edits made through it reach the next plan.
        auto &eps = catalog->episodes[QStringLiteral("s1")];
        eps[4] = episode(QStringLiteral("e5"), 5, false, 300);
        eps[5] = episode(QStringLiteral("e6"), 6, true, 0);
        catalog->resume = {eps[4]};
        const auto resumed = plan(catalog, 3);
        // e5 is the start, being resumed, and counts as the first of the three. e6 is passed over
        // and the window goes on to e7 and e8 to fill the count.
        QCOMPARE(idsOf(resumed.episodesToDownload), ids("e5 e7 e8"));
        QVERIFY(!catalog->calls.contains(QStringLiteral("nextUp show")));
        // Each episode carries the series it was planned for and its season.
        QCOMPARE(resumed.episodesToDownload.first().seriesId, QStringLiteral("show"));
        QCOMPARE(resumed.episodesToDownload.first().seriesName, QStringLiteral("The Show"));
        QCOMPARE(resumed.episodesToDownload.first().parentId, QStringLiteral("s1"));
        QCOMPARE(resumed.episodesToDownload.first().parentIndexNumber, qint64(1));

        // Nothing resumed: the next-up episode is the start.
        catalog->resume.clear();
        catalog->nextUp = eps[7];
        QCOMPARE(idsOf(plan(catalog, 2).episodesToDownload), ids("e8 e9"));
        // The latest resumed wins; one never played loses to any dated one.
        catalog->resume = {episode(QStringLiteral("e2"), 2, false, 10),
                           episode(QStringLiteral("e3"), 3, false, 10, day(3)),
                           episode(QStringLiteral("e4"), 4, false, 10, day(4))};
        // nextUp is still e8 here, so this also shows that the resume list goes before it.
        QCOMPARE(idsOf(plan(catalog, 1).episodesToDownload), ids("e4"));
        // A played episode still holding a position is being watched again.
        eps[0] = episode(QStringLiteral("e1"), 1, true, 50);
        catalog->resume.clear();
        catalog->nextUp.reset();
        // With neither a resumed nor a next-up episode the plan begins at the start of the series;
        // the position of 50 keeps e1 wanted although it was played.
        QCOMPARE(idsOf(plan(catalog, 2).episodesToDownload), ids("e1 e2"));
    }

    void specialsAreWantedOnlyWhileOneIsWatched()
    {
        auto catalog = std::make_shared<SeriesCatalog>();
        catalog->seasons = {season(QStringLiteral("s0"), 0), season(QStringLiteral("s1"), 1),
                            season(QStringLiteral("sx"), std::nullopt)};
        catalog->episodes[QStringLiteral("s0")] = {episode(QStringLiteral("sp1"), 1),
                                                   episode(QStringLiteral("sp2"), 2)};
        catalog->episodes[QStringLiteral("s1")] = {episode(QStringLiteral("a"), 1), episode(QStringLiteral("b"), 2)};
        // A season without a number is no season 0; its episodes without numbers sort first by id.
        catalog->episodes[QStringLiteral("sx")] = {episode(QStringLiteral("z"), std::nullopt),
                                                   episode(QStringLiteral("y"), std::nullopt)};
        // The numberless season comes before season 1, so its two episodes lead and `a` fills the
        // third place. sp1 and sp2 are left out because nothing in season 0 is being watched.
        QCOMPARE(idsOf(plan(catalog, 3).episodesToDownload), ids("y z a"));
        catalog->resume = {episode(QStringLiteral("sp1"), 1, false, 99)};
        // With sp1 as the start, season 0 joins in. The window runs forward from there: sp1, sp2,
        // then a; y and z come before the start and are not reached.
        QCOMPARE(idsOf(plan(catalog, 3).episodesToDownload), ids("sp1 sp2 a"));
    }

    void thePlanDeletesWatchedSmartDownloadsOnly()
    {
        auto catalog = tenEpisodes();
        auto &eps = catalog->episodes[QStringLiteral("s1")];
        eps[0] = episode(QStringLiteral("e1"), 1, true, 0);  // watched
        eps[1] = episode(QStringLiteral("e2"), 2, true, 0);  // watched, but loaded in the player
        eps[2] = episode(QStringLiteral("e3"), 3, true, 40); // played, watched again
        eps[3] = episode(QStringLiteral("e4"), 4, true, 0);  // watched, manual download
        eps[4] = episode(QStringLiteral("e5"), 5, false, 0); // unwatched, far outside the window
        eps[5] = episode(QStringLiteral("e6"), 6, true, 0);  // watched, another source's record
        // A record for each reason to keep or delete. "gone" matches no episode of the catalogue,
        // so nothing says it was watched and it stays.
        const QList<DownloadItem> records = {
            smartRecord(QStringLiteral("e1")),  smartRecord(QStringLiteral("e2")),
            smartRecord(QStringLiteral("e3")),  smartRecord(QStringLiteral("e4"), QStringLiteral("src"), false),
            smartRecord(QStringLiteral("e5")),  smartRecord(QStringLiteral("e6"), QStringLiteral("other")),
            smartRecord(QStringLiteral("gone"))};
        const auto result = plan(catalog, 1, records, QStringLiteral("e2"));
        QCOMPARE(result.downloadIdsToDelete, QStringList{records[0].id});
        // A watched episode that the resume list holds (with a position there) stays.
        catalog->resume = {episode(QStringLiteral("e1"), 1, true, 20, day(2))};
        // No item is protected this time, so e2 goes. e1 stays although the season list still has
        // it at position 0: the position on the resume list counts.
        QCOMPARE(plan(catalog, 1, records).downloadIdsToDelete, QStringList{records[1].id});
    }

    void thePlanFailsWithTheCatalogueOrAMissingAnchor()
    {
        auto catalog = tenEpisodes();
        catalog->nextUp = episode(QStringLiteral("elsewhere"), 1);
        QVERIFY_THROWS_EXCEPTION(StateError, plan(catalog, 2));
        try {
            plan(catalog, 2);
        } catch (const StateError &error) {
            QCOMPARE(error.message(), kAnchorMissingMessage);
        }
        for (const char *call : {"seasons", "episodes", "nextUp"}) {
            auto failing = tenEpisodes();
            failing->failing = QString::fromLatin1(call);
            try {
                plan(failing, 2);
                // Reached when the plan came back without throwing: a failed catalogue call must
                // not turn into a shorter plan, which would look like a valid one.
                QFAIL(call);
            } catch (const FailureError &error) {
                QVERIFY2(error.failure().message().endsWith(QStringLiteral(" failed")), call);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadsDomain)
#include "test_downloads_domain.moc"
