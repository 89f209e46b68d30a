/*
 * Drives a JellyfinClient against fake servers that the test starts itself and compares what goes
 * over the wire, and what comes back, with exact expected values. The table from wireCases() holds
 * one facet call per row together with the method, path, query and body it must produce. The
 * remaining tests cover addresses, headers, sessions, error mapping and the reading of answers
 * into records. Calls return QCoro tasks, which awaitTask runs to their end and failureOf turns
 * into the exception they threw. Each test builds its own servers and clients, so no state passes
 * from one test to the next.
 */
#include "app/jellyfin_api/jellyfin_auth_header.h"
#include "app/jellyfin_api/jellyfin_client.h"
#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/http/http_client.h"
#include "support/await_task.h"
#include "support/fake_media_server.h"

#include <QtTest>

#include <functional>

using namespace std::chrono_literals;
using namespace velmo::jellyfin;
using velmo::test::awaitTask;
using velmo::test::FakeMediaServer;
using velmo::test::FakeResponse;
using Json = nlohmann::ordered_json;

// Makes the enum known to Qt's metatype system, which addColumn and QFETCH use to carry it as a
// column of the status table.
Q_DECLARE_METATYPE(velmo::jellyfin::JellyfinErrorType)

namespace {

// The device name has a space on purpose, so that the header must show it as My%20PC. The device
// id also turns up in the stream addresses.
JellyfinCredentials credentials()
{
    // Client name and version here must never reach the header: the library's own do.
    return {QStringLiteral("Other Client"), QStringLiteral("My PC"),
            QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("9.9.9")};
}

// The whole Authorization value for credentials() when no token is set. Tests with a token append
// `, Token="..."` to it, so the order of the fields and the spacing after each comma are part of
// what is checked.
const QString kFourFields = QStringLiteral(
    R"(MediaBrowser Client="Korvel%20Velmo", Device="My%20PC", DeviceId="0f8fad5b-d9cb-469f-a165-70867728950e", Version="1.0.10")");

// Runs the task and returns a copy of the JellyfinException it ends with, so that a test can check
// several properties of one failure. The task's own result is thrown away, and an exception of
// another type passes through to the caller.
template <class T>
JellyfinException failureOf(QCoro::Task<T> task)
{
    // The task is moved because awaitTask takes it over. The exception surfaces here, when the
    // task is awaited, and not where the facet method was called.
    try {
        awaitTask(std::move(task));
    } catch (const JellyfinException &error) {
        return error;
    }
    // Reached when the task succeeded. QFAIL cannot be used because it returns without a value, so
    // the whole run is aborted instead of one test being marked as failed.
    qFatal("the operation did not fail with a JellyfinException");
}

// Drops the result type of a task, so that calls with different answers all fit the one
// std::function signature in WireCase. The task is taken by value and so lives in this coroutine's
// frame until it has finished. Exceptions still reach the caller.
template <class T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// One facet call and what it must put on the wire.
struct WireCase {
    // Row label in the test output.
    const char *name;
    // True when the session "tok" / "u1" is set before the call. Otherwise the client has neither
    // token nor user id, and a query such as that of "seasons" loses its userId.
    bool withUser;
    // Gets the client by reference and must finish its work before that client goes away, so the
    // test awaits the returned task at once.
    std::function<QCoro::Task<void>(JellyfinClient &)> call;
    QByteArray method;
    QString path;
    QString query; // the exact text after "?"; empty for none
    // Compared byte for byte, key order included. Empty means that no body may be sent, and also
    // no Content-Type header.
    QByteArray body;
};

// Builds the table anew on each call and always in the same order, which lets the data slot pass a
// plain index that the test slot looks up in a second copy. The order of the query parameters is
// part of each expectation, so a reordering in the client fails the row even if a server would not
// mind.
std::vector<WireCase> wireCases()
{
    // Ordered JSON keeps the keys as written, which the exact body text below relies on. The raw
    // string needs its own delimiter `j` because the text contains `)"` after MPV, which would end
    // a plain raw string too early.
    const Json profile = Json::parse(
        R"j({"Name":"Korvel Velmo (MPV)","MaxStreamingBitrate":120000000,"DirectPlayProfiles":[{"Type":"Video"}]})j");
    // Shared by two rows: a list call without options and one whose search term is a null string.
    // Both must give the same query, so an empty term must not appear as a bare searchTerm key.
    const QString defaultList = QStringLiteral(
        "userId=u1&startIndex=0&recursive=true&enableImages=true&enableUserData=true&sortOrder=Ascending&limit=50");
    // Playback positions are cut to whole milliseconds before they become ticks of 100 ns.
    // 1,234,999 us gives 1,234 ms, and times 10,000 that is 12,340,000 ticks; 999 us gives 0.
    // Without a parent, latest, resume and genres still send parentId as a key with no value,
    // while list leaves it out.
    return {
        {"publicInfo",
         false,
         [](JellyfinClient &c) { return discard(c.system().publicInfo()); },
         "GET",
         QStringLiteral("/System/Info/Public"),
         {},
         {}},
        {"authenticateByName",
         false,
         [](JellyfinClient &c) {
             // The spaces around the password must arrive unchanged: trimming would lock out a
             // user whose password starts or ends with one.
             return discard(c.user().authenticateByName(QStringLiteral("ana"), QStringLiteral(" p w ")));
         },
         "POST",
         QStringLiteral("/Users/AuthenticateByName"),
         {},
         R"({"Username":"ana","Pw":" p w "})"},
        {"authenticateWithQuickConnect",
         false,
         [](JellyfinClient &c) { return discard(c.user().authenticateWithQuickConnect(QStringLiteral("s3"))); },
         "POST",
         QStringLiteral("/Users/AuthenticateWithQuickConnect"),
         {},
         R"({"Secret":"s3"})"},
        {"currentUser",
         true,
         [](JellyfinClient &c) { return discard(c.user().currentUser()); },
         "GET",
         QStringLiteral("/Users/Me"),
         {},
         {}},
        {"quickConnect.enabled",
         false,
         [](JellyfinClient &c) { return discard(c.quickConnect().enabled()); },
         "GET",
         QStringLiteral("/QuickConnect/Enabled"),
         {},
         {}},
        {"quickConnect.initiate",
         false,
         [](JellyfinClient &c) { return discard(c.quickConnect().initiate()); },
         "POST",
         QStringLiteral("/QuickConnect/Initiate"),
         {},
         {}},
        {"quickConnect.state",
         false,
         [](JellyfinClient &c) { return discard(c.quickConnect().state(QStringLiteral("a b+c"))); },
         "GET",
         QStringLiteral("/QuickConnect/Connect"),
         QStringLiteral("secret=a+b%2Bc"),
         {}},
        {"userViews",
         true,
         [](JellyfinClient &c) { return discard(c.library().userViews()); },
         "GET",
         QStringLiteral("/UserViews"),
         QStringLiteral("userId=u1"),
         {}},
        {"latest without parent",
         true,
         [](JellyfinClient &c) { return discard(c.items().latest()); },
         "GET",
         QStringLiteral("/Items/Latest"),
         QStringLiteral("userId=u1&limit=12&parentId"),
         {}},
        {"latest with parent",
         true,
         [](JellyfinClient &c) { return discard(c.items().latest(QStringLiteral("p1"))); },
         "GET",
         QStringLiteral("/Items/Latest"),
         QStringLiteral("userId=u1&limit=12&parentId=p1"),
         {}},
        {"list defaults",
         true,
         [](JellyfinClient &c) { return discard(c.items().list({}, {}, 50)); },
         "GET",
         QStringLiteral("/Items"),
         defaultList,
         {}},
        {"list empty search term",
         true,
         [](JellyfinClient &c) { return discard(c.items().list({}, {}, 50, {.searchTerm = QString()})); },
         "GET",
         QStringLiteral("/Items"),
         defaultList,
         {}},
        {"list every option",
         true,
         [](JellyfinClient &c) {
             // Every option differs from its default, so a dropped one shows up. The arguments are
             // fields, item types and limit, yet the query puts limit before the item types and
             // fields last. Lists become one value joined by commas, which are encoded as %2C, and
             // the space in "la casa" becomes a plus sign.
             return discard(c.items().list({QStringLiteral("Overview"), QStringLiteral("PrimaryImageAspectRatio")},
                                           {QStringLiteral("Movie"), QStringLiteral("Series")}, 10,
                                           {.parentId = QStringLiteral("p1"),
                                            .excludeItemTypes = {QStringLiteral("Folder")},
                                            .sortBy = {QStringLiteral("SortName"), QStringLiteral("ProductionYear")},
                                            .descending = true,
                                            .searchTerm = QStringLiteral("la casa"),
                                            .filters = {QStringLiteral("IsFavorite")},
                                            .enableImages = false,
                                            .enableUserData = false,
                                            .startIndex = 20}));
         },
         "GET",
         QStringLiteral("/Items"),
         QStringLiteral("userId=u1&startIndex=20&recursive=true&enableImages=false&enableUserData=false"
                        "&sortOrder=Descending&limit=10&parentId=p1&includeItemTypes=Movie%2CSeries"
                        "&excludeItemTypes=Folder&sortBy=SortName%2CProductionYear&searchTerm=la+casa"
                        "&filters=IsFavorite&fields=Overview%2CPrimaryImageAspectRatio"),
         {}},
        {"resume",
         true,
         [](JellyfinClient &c) { return discard(c.items().resume()); },
         "GET",
         QStringLiteral("/UserItems/Resume"),
         QStringLiteral("userId=u1&startIndex=0&enableImages=true&enableUserData=true&limit=12&parentId"
                        "&mediaTypes=Audio%2CVideo"),
         {}},
        {"byId",
         true,
         [](JellyfinClient &c) { return discard(c.items().byId(QStringLiteral("i1"))); },
         "GET",
         QStringLiteral("/Items/i1"),
         QStringLiteral("userId=u1"),
         {}},
        {"seasons",
         true,
         [](JellyfinClient &c) { return discard(c.tvShows().seasons(QStringLiteral("s1"))); },
         "GET",
         QStringLiteral("/Shows/s1/Seasons"),
         QStringLiteral("enableImages=true&enableUserData=true&userId=u1&fields=IndexNumber"),
         {}},
        {"seasons without user",
         false,
         [](JellyfinClient &c) { return discard(c.tvShows().seasons(QStringLiteral("s1"))); },
         "GET",
         QStringLiteral("/Shows/s1/Seasons"),
         QStringLiteral("enableImages=true&enableUserData=true&fields=IndexNumber"),
         {}},
        {"episodes",
         true,
         [](JellyfinClient &c) {
             // The season number and the season id are independent and both are sent. The row
             // without a user passes neither, and then both keys are missing.
             return discard(c.tvShows().episodes(QStringLiteral("s1"), 2, QStringLiteral("se2")));
         },
         "GET",
         QStringLiteral("/Shows/s1/Episodes"),
         QStringLiteral("enableImages=true&enableUserData=true&userId=u1&season=2&seasonId=se2"
                        "&fields=IndexNumber%2COverview%2CRunTimeTicks%2CUserData"),
         {}},
        {"episodes without user",
         false,
         [](JellyfinClient &c) { return discard(c.tvShows().episodes(QStringLiteral("s1"))); },
         "GET",
         QStringLiteral("/Shows/s1/Episodes"),
         QStringLiteral(
             "enableImages=true&enableUserData=true&fields=IndexNumber%2COverview%2CRunTimeTicks%2CUserData"),
         {}},
        {"nextUp",
         true,
         [](JellyfinClient &c) { return discard(c.tvShows().nextUp(24)); },
         "GET",
         QStringLiteral("/Shows/NextUp"),
         QStringLiteral("enableImages=true&enableUserData=true&enableTotalRecordCount=true&disableFirstEpisode=false"
                        "&enableResumable=true&enableRewatching=false&userId=u1&limit=24"),
         {}},
        {"nextUp every option",
         true,
         [](JellyfinClient &c) {
             // The series and the parent go between userId and limit, and the fields go last. In
             // the row with defaults these three keys are absent, not sent as empty keys.
             return discard(c.tvShows().nextUp(1, QStringLiteral("s1"), QStringLiteral("p1"),
                                               {QStringLiteral("Overview"), QStringLiteral("UserData")}));
         },
         "GET",
         QStringLiteral("/Shows/NextUp"),
         QStringLiteral("enableImages=true&enableUserData=true&enableTotalRecordCount=true&disableFirstEpisode=false"
                        "&enableResumable=true&enableRewatching=false&userId=u1&seriesId=s1&parentId=p1&limit=1"
                        "&fields=Overview%2CUserData"),
         {}},
        {"genres",
         true,
         [](JellyfinClient &c) { return discard(c.genres().browse()); },
         "GET",
         QStringLiteral("/Genres"),
         QStringLiteral("startIndex=0&userId=u1&parentId&fields=PrimaryImageAspectRatio%2CItemCounts&sortBy=SortName"),
         {}},
        {"genres with parent",
         true,
         [](JellyfinClient &c) { return discard(c.genres().browse(QStringLiteral("p1"))); },
         "GET",
         QStringLiteral("/Genres"),
         QStringLiteral(
             "startIndex=0&userId=u1&parentId=p1&fields=PrimaryImageAspectRatio%2CItemCounts&sortBy=SortName"),
         {}},
        {"setFavorite true",
         true,
         [](JellyfinClient &c) { return discard(c.userData().setFavorite(QStringLiteral("i1"), true)); },
         "POST",
         QStringLiteral("/UserFavoriteItems/i1"),
         QStringLiteral("userId=u1"),
         {}},
        {"setFavorite false",
         true,
         [](JellyfinClient &c) { return discard(c.userData().setFavorite(QStringLiteral("i1"), false)); },
         "DELETE",
         QStringLiteral("/UserFavoriteItems/i1"),
         QStringLiteral("userId=u1"),
         {}},
        {"markFavorite without user",
         false,
         [](JellyfinClient &c) { return discard(c.userData().markFavorite(QStringLiteral("i1"))); },
         "POST",
         QStringLiteral("/UserFavoriteItems/i1"),
         {},
         {}},
        {"markPlayed",
         true,
         [](JellyfinClient &c) { return discard(c.userData().markPlayed(QStringLiteral("i1"))); },
         "POST",
         QStringLiteral("/UserPlayedItems/i1"),
         QStringLiteral("userId=u1"),
         {}},
        {"markUnplayed",
         true,
         [](JellyfinClient &c) { return discard(c.userData().markUnplayed(QStringLiteral("i1"))); },
         "DELETE",
         QStringLiteral("/UserPlayedItems/i1"),
         QStringLiteral("userId=u1"),
         {}},
        {"userData.update", true,
         [](JellyfinClient &c) {
             // The JSON goes out as given. The null must survive, since `"Likes":null` and a
             // missing Likes are different things to say to a server.
             return discard(c.userData().update(QStringLiteral("i1"), Json::parse(R"({"Rating":7.5,"Likes":null})")));
         },
         "POST", QStringLiteral("/UserItems/i1/UserData"), QStringLiteral("userId=u1"),
         R"({"Rating":7.5,"Likes":null})"},
        {"playback.start",
         true,
         [](JellyfinClient &c) { return c.playback().start(QStringLiteral("i1")); },
         "POST",
         QStringLiteral("/Sessions/Playing"),
         {},
         R"({"ItemId":"i1","PlayMethod":"DirectPlay","CanSeek":true})"},
        {"playback.progress",
         true,
         [](JellyfinClient &c) { return c.playback().progress(QStringLiteral("i1"), 1'234'999us, true); },
         "POST",
         QStringLiteral("/Sessions/Playing/Progress"),
         {},
         R"({"ItemId":"i1","PositionTicks":12340000,"IsPaused":true,"IsMuted":false,"PlayMethod":"DirectPlay"})"},
        {"playback.stopped",
         true,
         [](JellyfinClient &c) { return c.playback().stopped(QStringLiteral("i1"), 999us); },
         "POST",
         QStringLiteral("/Sessions/Playing/Stopped"),
         {},
         R"({"ItemId":"i1","PositionTicks":0})"},
        {"postedInfo with subtitle 0",
         true,
         [profile](JellyfinClient &c) {
             // Subtitle index 0 is a real stream and must be sent, while the audio index given as
             // nullopt is left out of the body. The bitrate argument, 21,536,000, goes beside the
             // profile and does not overwrite the 120,000,000 inside it. The lambda holds its own
             // copy of the profile because it outlives wireCases().
             return discard(c.mediaInfo().postedInfo(QStringLiteral("i1"), JellyfinDeviceProfile(profile), 21'536'000,
                                                     false, false, std::nullopt, 0));
         },
         "POST",
         QStringLiteral("/Items/i1/PlaybackInfo"),
         {},
         R"j({"UserId":"u1","DeviceProfile":{"Name":"Korvel Velmo (MPV)","MaxStreamingBitrate":120000000,)j"
         R"("DirectPlayProfiles":[{"Type":"Video"}]},"AutoOpenLiveStream":false,"EnableDirectPlay":false,)"
         R"("EnableDirectStream":true,"EnableTranscoding":true,"AllowVideoStreamCopy":false,"AllowAudioStreamCopy":true,)"
         R"("MaxStreamingBitrate":21536000,"SubtitleStreamIndex":0,"MaxAudioChannels":6})"},
        {"postedInfo without user or indexes",
         false,
         [](JellyfinClient &c) {
             // Without a session the body keeps UserId with a null value instead of leaving the
             // key out, and a default profile becomes an empty object. The trailing 2 is the audio
             // index; no subtitle index is given, so that key is missing.
             return discard(
                 c.mediaInfo().postedInfo(QStringLiteral("i1"), JellyfinDeviceProfile(), 120'000'000, true, true, 2));
         },
         "POST",
         QStringLiteral("/Items/i1/PlaybackInfo"),
         {},
         R"({"UserId":null,"DeviceProfile":{},"AutoOpenLiveStream":false,"EnableDirectPlay":true,)"
         R"("EnableDirectStream":true,"EnableTranscoding":true,"AllowVideoStreamCopy":true,"AllowAudioStreamCopy":true,)"
         R"("MaxStreamingBitrate":120000000,"AudioStreamIndex":2,"MaxAudioChannels":6})"},
        {"generic request",
         true,
         [](JellyfinClient &c) { return discard(c.request(QStringLiteral("/Episode/e1/IntroSkipperSegments"))); },
         "GET",
         QStringLiteral("/Episode/e1/IntroSkipperSegments"),
         {},
         {}},
    };
}

} // namespace

// QtTest runs the private slots one after the other in the order they are declared. The class has
// no fields: whatever a test needs, it creates as locals.
class TestJellyfinClient : public QObject {
    Q_OBJECT

private slots:
    // A slot whose name ends in _data is not a test of its own. QtTest calls it to fill the table
    // and then runs the slot with the same name once for each row, so the two names must stay in
    // step.
    void facetsSendExactlyTheirRequests_data();
    void facetsSendExactlyTheirRequests();
    void everyRequestCarriesTheDefaultHeaders();

    void authorizationHeader();
    void baseAddressAndResolving_data();
    void baseAddressAndResolving();
    void absolutePathGoesThereWithoutTheToken();

    void stateErrorsOpenNoConnection();
    void streamUrl();

    void errorKindsFromStatuses_data();
    void errorKindsFromStatuses();
    void errorKindsFromTransportOutcomes();
    void cancelledRequest();
    void undecodableAndWrongKindAnswers();
    void hugeAnswerFailsWithAClearMessage();
    void errorTextsCarryNoQueryOrToken();
    void pathNeverKeepsTheQuery_data();
    void pathNeverKeepsTheQuery();

    void signInChecks();
    void quickConnectEnabledOnlyForJsonTrue_data();
    void quickConnectEnabledOnlyForJsonTrue();
    void byIdAnswers();
    void answersAreReadIntoRecords();
};

// Only the position goes into the table, because a WireCase holds a std::function and is not
// registered as a metatype. The row name keeps the output readable.
void TestJellyfinClient::facetsSendExactlyTheirRequests_data()
{
    QTest::addColumn<int>("index");
    const auto cases = wireCases();
    // The column is declared as int, so the counter has to be one too: QFETCH requires the stored
    // type and the fetched type to match.
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[size_t(i)].name) << i;
}

// Makes one facet call against a fresh server and compares each part of the one request that
// arrives.
void TestJellyfinClient::facetsSendExactlyTheirRequests()
{
    QFETCH(int, index);
    const WireCase c = wireCases()[size_t(index)];

    // Declared before the client, so it is destroyed after it.
    FakeMediaServer server;
    // Every answer is a valid sign-in answer, which every facet can read.
    server.setFallback([](const velmo::test::RecordedRequest &) {
        return FakeResponse::fixture(QStringLiteral("authenticate_by_name"));
    });
    // latest() expects a JSON array and would fail on the object that the fallback returns, so
    // this path gets an answer of its own.
    server.route("GET", QStringLiteral("/Items/Latest"), FakeResponse::fixture(QStringLiteral("items_latest")));
    JellyfinClient client(server.baseUrl(), credentials());
    // Token and user id are set together here. Rows without a user keep both unset, which also
    // shows that those calls do not insist on a session.
    if (c.withUser)
        client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    awaitTask(c.call(client));

    // Exactly one request: a retry or an extra lookup before the call would raise the count. It
    // also makes it valid to dereference lastRequest() on the next line.
    QCOMPARE(server.requestCount(), 1);
    const auto request = *server.lastRequest();
    QCOMPARE(request.method, c.method);
    QCOMPARE(request.path, c.path);
    QCOMPARE(request.query, c.query);
    // Tells "/Users/Me?" from "/Users/Me". In both the query text is empty, so comparing the text
    // alone would let a stray question mark through.
    QCOMPARE(request.hasQuery, !c.query.isEmpty());
    QCOMPARE(request.body, c.body);
    // A POST without a body, such as quickConnect.initiate, must not claim a content type, so the
    // header has to be absent and not merely empty.
    QCOMPARE(request.header("Content-Type"),
             c.body.isEmpty() ? std::nullopt : std::optional<QByteArray>("application/json"));
}

// Sends the same public request before and after a session is set. This shows that the header
// follows the current session and is not frozen when the client is constructed.
void TestJellyfinClient::everyRequestCarriesTheDefaultHeaders()
{
    FakeMediaServer server;
    server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public"));
    JellyfinClient client(server.baseUrl(), credentials());

    awaitTask(client.system().publicInfo());
    QCOMPARE(server.lastRequest()->header("Accept"), QByteArray("application/json"));
    QCOMPARE(server.lastRequest()->header("Authorization"), kFourFields.toUtf8());

    // The token is added as a fifth field at the end, even for an endpoint that was just called
    // without one.
    client.setSession(QStringLiteral("0123456789abcdef"), QStringLiteral("u1"));
    awaitTask(client.system().publicInfo());
    QCOMPARE(server.lastRequest()->header("Authorization"),
             (kFourFields + QStringLiteral(R"(, Token="0123456789abcdef")")).toUtf8());
}

// Reads the header straight from the connection. Nothing is sent, so the address serves only to
// construct the client.
void TestJellyfinClient::authorizationHeader()
{
    JellyfinClient client(QStringLiteral("http://127.0.0.1:1"), credentials());
    QCOMPARE(client.connection().authorizationHeader(), kFourFields);

    // An empty token is still a token. Whether the Token field appears depends on the optional
    // having a value, not on the length of the string, so this gives `Token=""`.
    client.setSession(QString(), QStringLiteral("u1"));
    QCOMPARE(client.connection().authorizationHeader(), kFourFields + QStringLiteral(R"(, Token="")"));

    // Clearing the session with nullopt removes the field again, which makes this the way to
    // return to the header without a token.
    client.setSession(std::nullopt, std::nullopt);
    QCOMPARE(client.connection().authorizationHeader(), kFourFields);

    // URI-component encoding: the marks - _ . ! ~ * ' ( ) stay, everything else is %XX.
    const JellyfinCredentials odd{QString(), QStringLiteral("Sala \"TV\" ñ/1"), QStringLiteral("id-_.!~*'()"),
                                  QString()};
    // The name and version are empty here and the header still shows the library's own. The
    // encoding works on UTF-8 bytes: ñ is C3 B1 and becomes %C3%B1, the slash becomes %2F, and the
    // token "t+k=" becomes t%2Bk%3D. An unencoded quote in the device name would end its field
    // early.
    QCOMPARE(JellyfinAuthHeader::build(odd, QStringLiteral("t+k=")),
             QStringLiteral("MediaBrowser Client=\"Korvel%20Velmo\", Device=\"Sala%20%22TV%22%20%C3%B1%2F1\", "
                            "DeviceId=\"id-_.!~*'()\", Version=\"1.0.10\", Token=\"t%2Bk%3D\""));
}

// Each row gives a base address, what is stored for it, a path, and the address the two make
// together. The rules are plain text operations and do no URL normalising.
void TestJellyfinClient::baseAddressAndResolving_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expectedBase");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("one slash removed") << QStringLiteral("http://h:8096/") << QStringLiteral("http://h:8096")
                                       << QStringLiteral("/System/Info/Public")
                                       << QStringLiteral("http://h:8096/System/Info/Public");
    // A slash is put in when the path lacks one, so "Items" and "/Items" lead to the same address.
    QTest::newRow("path without slash") << QStringLiteral("http://h:8096/") << QStringLiteral("http://h:8096")
                                        << QStringLiteral("Items") << QStringLiteral("http://h:8096/Items");
    QTest::newRow("double slash keeps one") << QStringLiteral("http://h//") << QStringLiteral("http://h/")
                                            << QStringLiteral("/x") << QStringLiteral("http://h//x");
    // The leading space and the capital letters stay, so a caller who wants a tidy address has to
    // clean it up before connecting.
    QTest::newRow("nothing else changes") << QStringLiteral(" HTTP://H/jf") << QStringLiteral(" HTTP://H/jf")
                                          << QStringLiteral("/x") << QStringLiteral(" HTTP://H/jf/x");
    // An empty base is stored as an empty string, and resolving against it returns the path alone.
    QTest::newRow("empty stays empty") << QString() << QString() << QStringLiteral("/x") << QStringLiteral("/x");
    // A path that already begins with a full address replaces the base completely.
    QTest::newRow("full address unchanged") << QStringLiteral("http://h") << QStringLiteral("http://h")
                                            << QStringLiteral("https://other/x") << QStringLiteral("https://other/x");
    QTest::newRow("scheme compared exactly")
        << QStringLiteral("http://h") << QStringLiteral("http://h") << QStringLiteral("HTTP://other/x")
        << QStringLiteral("http://h/HTTP://other/x");
}

void TestJellyfinClient::baseAddressAndResolving()
{
    QFETCH(QString, base);
    QFETCH(QString, expectedBase);
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    // Starts without a base so that connect() alone supplies it.
    JellyfinClient client(std::nullopt, credentials());
    client.connect(base);
    QCOMPARE(client.connection().baseUrl(), expectedBase);
    QCOMPARE(client.connection().resolve(path), resolved);
    // The constructor goes through the same setter.
    JellyfinClient constructed(base, credentials());
    QCOMPARE(constructed.connection().baseUrl(), expectedBase);
}

// A request may name a full address on another server. The token belongs to the home server and
// must not be sent to the other one.
void TestJellyfinClient::absolutePathGoesThereWithoutTheToken()
{
    FakeMediaServer home;
    FakeMediaServer other;
    other.route("GET", QStringLiteral("/x"), FakeResponse::json({{"ok", true}}));
    JellyfinClient client(home.baseUrl(), credentials());
    client.setSession(QStringLiteral("secret-token"), QStringLiteral("u1"));

    // The client stays bound to the home server, so the counts below prove that the request really
    // went to the address in the path.
    const auto response = awaitTask(client.request(other.baseUrl() + QStringLiteral("/x")));
    QCOMPARE(response.status, 200);
    QCOMPARE(home.requestCount(), 0);
    QCOMPARE(other.requestCount(), 1);
    // The complete Authorization header is missing, not only its Token field, so the other server
    // does not learn the device id either. Accept is still sent.
    QCOMPARE(other.lastRequest()->header("Authorization"), std::nullopt);
    QCOMPARE(other.lastRequest()->header("Accept"), QByteArray("application/json"));
}

// Mistakes in the order of calls have to be reported before a socket is opened. One client lacks a
// base address and the other lacks a user.
void TestJellyfinClient::stateErrorsOpenNoConnection()
{
    const QString noBase = QStringLiteral("JellyfinClient.connect() has not been called — no base URL is set.");
    const QString noUser = QStringLiteral("No user — call JellyfinClient.setSession() with a userId first.");
    FakeMediaServer server;

    // Has a session but no base, so the failures below can come only from the missing address.
    JellyfinClient unbound(std::nullopt, credentials());
    unbound.setSession(QStringLiteral("tok"), QStringLiteral("u1"));
    // The second call passes a full address and fails as well: a base must be set even when the
    // path would not use it.
    for (auto error : {failureOf(unbound.system().publicInfo()),
                       failureOf(unbound.request(server.baseUrl() + QStringLiteral("/System/Info/Public"))),
                       failureOf(unbound.items().latest())}) {
        // No request was made, so the error carries no status, path or transport cause. Code that
        // handles these errors must expect all three to be missing.
        QCOMPARE(error.type(), JellyfinErrorType::state);
        QCOMPARE(error.message(), noBase);
        QCOMPARE(error.status(), std::nullopt);
        QCOMPARE(error.path(), std::nullopt);
        QVERIFY(!error.cause());
    }
    QVERIFY(noBase.contains(QChar(0x2014))); // the dash is an em dash
    // Absent parts are left out of the text, so no "status=" or "path=" appears between the type
    // and the message.
    QCOMPARE(failureOf(unbound.system().publicInfo()).toString(),
             QStringLiteral("JellyfinException(JellyfinErrorType.state) ") + noBase);

    // Has a base but no session. These five calls need a user id and fail without one, unlike
    // seasons(), which just omits it.
    JellyfinClient anonymous(server.baseUrl(), credentials());
    for (auto error : {failureOf(anonymous.library().userViews()), failureOf(anonymous.items().latest()),
                       failureOf(anonymous.items().list({}, {}, 10)), failureOf(anonymous.items().resume()),
                       failureOf(anonymous.items().byId(QStringLiteral("i1")))}) {
        QCOMPARE(error.type(), JellyfinErrorType::state);
        QCOMPARE(error.message(), noUser);
    }
    // Gives the server a chance to accept a connection that may be waiting. Without this step the
    // counts could be zero merely because its events had not been handled yet.
    QCoreApplication::processEvents();
    // Counted apart from the requests, because a connection that was opened and then left unused
    // would not show in the request count.
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.requestCount(), 0);
}

// streamUrl() builds a string without any network traffic and throws directly instead of through a
// task, so failureOf does not fit and the tests catch the exception themselves.
void TestJellyfinClient::streamUrl()
{
    JellyfinClient client(QStringLiteral("http://h:8096/"), credentials());
    try {
        // The client has a base but no token, and the address needs one because it carries the
        // token as api_key.
        client.videos().streamUrl(QStringLiteral("i1"));
        QFAIL("no error");
    } catch (const JellyfinException &error) {
        QCOMPARE(error.type(), JellyfinErrorType::state);
        QCOMPARE(error.message(), QStringLiteral("No token — call JellyfinClient.setSession() first."));
    }
    // This client lacks both base and token. The message about the base shows that the base is
    // checked first.
    JellyfinClient unbound(std::nullopt, credentials());
    try {
        unbound.videos().streamUrl(QStringLiteral("i1"));
        QFAIL("no error");
    } catch (const JellyfinException &error) {
        QCOMPARE(error.message(), QStringLiteral("No base URL — call JellyfinClient.connect() first."));
    }

    // A token is enough: the user id stays unset and does not appear in the address. The space in
    // the token shows the encoding, which is a plus sign here and not the %20 of the header.
    client.setSession(QStringLiteral("tok en"), std::nullopt);
    // Options that were given follow the token and the device id, in an order fixed by the client
    // and not by the caller: Static comes before MediaSourceId although it is set second.
    QCOMPARE(
        client.videos().streamUrl(QStringLiteral("i1"), {.mediaSourceId = QStringLiteral("i1"), .isStatic = true}),
        QStringLiteral("http://h:8096/Videos/i1/stream?api_key=tok+en&DeviceId=0f8fad5b-d9cb-469f-a165-70867728950e"
                       "&Static=true&MediaSourceId=i1"));
    // Without isStatic there is no Static key at all, not "Static=false". The comma in "aac,mp3"
    // is encoded as %2C.
    QCOMPARE(
        client.videos().streamUrl(QStringLiteral("i1"),
                                  {.maxStreamingBitrate = 21536000,
                                   .audioStreamIndex = 1,
                                   .subtitleMethod = QStringLiteral("Encode"),
                                   .videoCodec = QStringLiteral("h264"),
                                   .audioCodec = QStringLiteral("aac,mp3"),
                                   .videoBitRate = 20000000,
                                   .maxWidth = 1920,
                                   .maxHeight = 1080}),
        QStringLiteral("http://h:8096/Videos/i1/stream?api_key=tok+en&DeviceId=0f8fad5b-d9cb-469f-a165-70867728950e"
                       "&MaxStreamingBitrate=21536000&AudioStreamIndex=1&SubtitleMethod=Encode&VideoCodec=h264"
                       "&AudioCodec=aac%2Cmp3&VideoBitRate=20000000&MaxWidth=1920&MaxHeight=1080"));
}

// Maps HTTP statuses to error kinds. The two numbers in most groups check that a whole range, not
// one single value, leads to the kind.
void TestJellyfinClient::errorKindsFromStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<JellyfinErrorType>("type");
    // 401 and 403 share one kind, which is also what isAuthError() reports.
    QTest::newRow("401") << 401 << JellyfinErrorType::auth;
    QTest::newRow("403") << 403 << JellyfinErrorType::auth;
    QTest::newRow("404") << 404 << JellyfinErrorType::notFound;
    // A 4xx status with no kind of its own ends up as badRequest, the same as a plain 400.
    QTest::newRow("418") << 418 << JellyfinErrorType::badRequest;
    QTest::newRow("400") << 400 << JellyfinErrorType::badRequest;
    QTest::newRow("500") << 500 << JellyfinErrorType::serverError;
    QTest::newRow("503") << 503 << JellyfinErrorType::serverError;
    // A 304 is neither a success nor in the 4xx or 5xx range, so it fails too, but with the kind
    // unknown.
    QTest::newRow("304") << 304 << JellyfinErrorType::unknown;
}

void TestJellyfinClient::errorKindsFromStatuses()
{
    QFETCH(int, status);
    QFETCH(JellyfinErrorType, type);
    FakeMediaServer server;
    // HTTP allows no body in a 304 answer, so this status needs the empty form.
    server.route("GET", QStringLiteral("/Users/Me"),
                 status == 304 ? FakeResponse::empty(304)
                               : FakeResponse::text("Error processing request.", "text/plain", status));
    // The extra slash at the end must be gone from the reported path, which is compared below with
    // an address that has a single slash.
    JellyfinClient client(server.baseUrl() + u'/', credentials());
    client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    const auto error = failureOf(client.user().currentUser());
    const QString path = server.baseUrl() + QStringLiteral("/Users/Me");
    QCOMPARE(error.type(), type);
    QCOMPARE(error.isAuthError(), type == JellyfinErrorType::auth);
    QCOMPARE(error.status(), status);
    QCOMPARE(error.path(), path);
    // The transport error stays attached as the cause, so a caller can still get at the details
    // below the Jellyfin error kind.
    QVERIFY(error.cause());
    QCOMPARE(error.cause()->kind(), velmo::http::HttpErrorKind::BadResponse);
    QCOMPARE(error.message(), QStringLiteral("The server answered with status %1").arg(status));
    // Passing the three values in one arg() call replaces both uses of %2 and does not look for
    // markers again inside the inserted path.
    QCOMPARE(error.toString(),
             QStringLiteral("JellyfinException(%1) status=%2 path=%3 The server answered with status %2")
                 .arg(jellyfinErrorTypeText(type), QString::number(status), path));
    QCOMPARE(server.requestCount(), 1); // never retried
}

// Covers failures in which no complete answer arrives: a refused connection, a dropped one, and
// the two kinds of time-out. None of them may report a status that the server did not send.
void TestJellyfinClient::errorKindsFromTransportOutcomes()
{
    const QString publicInfo = QStringLiteral("/System/Info/Public");

    // Nothing listens: the connection is refused.
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(velmo::test::refusedLocalPort());
    // The path is known although nothing was reached, since it is worked out from the base before
    // connecting.
    JellyfinClient refusedClient(refused, credentials());
    const auto refusal = failureOf(refusedClient.system().publicInfo());
    QCOMPARE(refusal.type(), JellyfinErrorType::connection);
    QCOMPARE(refusal.status(), std::nullopt);
    QCOMPARE(refusal.path(), refused + publicInfo);
    QCOMPARE(refusal.toString(),
             QStringLiteral("JellyfinException(JellyfinErrorType.connection) path=%1 Connection refused")
                 .arg(refused + publicInfo));

    // The server reads the request and drops the connection.
    FakeMediaServer server;
    server.route("GET", publicInfo, FakeResponse::drop());
    server.route("GET", QStringLiteral("/Users/Me"), FakeResponse::stall());
    // The connect limit is far longer than the receive limit, so a time-out with this client can
    // come only from waiting for the answer.
    JellyfinClient client(server.baseUrl(), credentials(), {.connectTimeout = 60s, .receiveTimeout = 300ms});
    QCOMPARE(failureOf(client.system().publicInfo()).type(), JellyfinErrorType::connection);

    // A stalled server: the receive time-out ends the request.
    const auto stalled = failureOf(client.user().currentUser());
    QCOMPARE(stalled.type(), JellyfinErrorType::timeout);
    // Both time-outs map to the same Jellyfin kind, and the cause is what tells them apart.
    QCOMPARE(stalled.cause()->kind(), velmo::http::HttpErrorKind::ReceiveTimeout);
    QCOMPARE(stalled.path(), server.baseUrl() + QStringLiteral("/Users/Me"));
    QCOMPARE(stalled.message(), QStringLiteral("Receiving the answer timed out after 300 ms"));

    // A port whose accept queue is full: the TCP connect never completes.
    velmo::test::FullBacklogListener listener;
    // Must stay behind the other checks: QSKIP leaves the function, and anything after it would
    // not run on a system where the backlog cannot be filled.
    if (!listener.isReady())
        QSKIP("the kernel accepted every connection; no way to hold a connect attempt on loopback");
    // The limits are the other way round from the client above, so here the connect limit must be
    // the one that fires.
    JellyfinClient unreachable(listener.baseUrl(), credentials(), {.connectTimeout = 300ms, .receiveTimeout = 60s});
    const auto connectTimeout = failureOf(unreachable.system().publicInfo());
    QCOMPARE(connectTimeout.type(), JellyfinErrorType::timeout);
    QCOMPARE(connectTimeout.cause()->kind(), velmo::http::HttpErrorKind::ConnectTimeout);
    QCOMPARE(connectTimeout.status(), std::nullopt);
    QCOMPARE(connectTimeout.toString(),
             QStringLiteral("JellyfinException(JellyfinErrorType.timeout) path=%1 Connecting timed out after 300 ms")
                 .arg(listener.baseUrl() + publicInfo));
}

void TestJellyfinClient::cancelledRequest()
{
    // The client offers no cancellation of its own; the mapping is checked on a real cancelled
    // transfer of the HTTP layer.
    FakeMediaServer server;
    // The answer is held back, so the request is still open when the cancellation arrives.
    server.route("GET", QStringLiteral("/Items/Latest"), FakeResponse::stall());
    velmo::http::HttpClient http({.baseUrl = server.baseUrl()});
    velmo::http::CancelToken token;
    // Cancels once the server has the request, which ensures that a running transfer is cut off
    // and not one that has yet to start. The lambda works on a copy of the token, and the test
    // relies on that copy acting on the request's token as well. It is mutable because cancel()
    // changes the captured copy.
    connect(&server, &FakeMediaServer::requestReceived, this,
            [token]() mutable { token.cancel(QStringLiteral("left")); });
    velmo::http::HttpRequest request;
    request.url = QStringLiteral("/Items/Latest");
    request.cancelToken = token;
    try {
        awaitTask(http.send(request));
        QFAIL("no error");
    } catch (const velmo::http::HttpError &transport) {
        // The caller supplies the full address, because the error is converted outside the client,
        // which would otherwise resolve it.
        const auto error =
            JellyfinException::fromTransportError(transport, server.baseUrl() + QStringLiteral("/Items/Latest"));
        QCOMPARE(error.type(), JellyfinErrorType::cancelled);
        QCOMPARE(error.message(), QStringLiteral("The request was cancelled: left"));
        QCOMPARE(error.toString(),
                 QStringLiteral("JellyfinException(JellyfinErrorType.cancelled) path=%1/Items/Latest "
                                "The request was cancelled: left")
                     .arg(server.baseUrl()));
    }
}

// Separates two faults in an answer with status 200: text that is not valid JSON, and valid JSON
// of a kind the call cannot use.
void TestJellyfinClient::undecodableAndWrongKindAnswers()
{
    FakeMediaServer server;
    // The object is cut off after a comma, so decoding fails.
    server.route("GET", QStringLiteral("/System/Info/Public"), FakeResponse::jsonText(R"({"Id": "abc",)"));
    // The next two answers are well-formed but swapped in kind: an array where currentUser() needs
    // an object, and an object where latest() needs an array.
    server.route("GET", QStringLiteral("/Users/Me"), FakeResponse::json(Json::array({1, 2})));
    server.route("GET", QStringLiteral("/Items/Latest"), FakeResponse::json({{"Items", Json::array()}}));
    JellyfinClient client(server.baseUrl(), credentials());
    client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    const auto parse = failureOf(client.system().publicInfo());
    QCOMPARE(parse.type(), JellyfinErrorType::parse);
    QCOMPARE(parse.message(), QStringLiteral("Jellyfin request failed"));
    // The answer did arrive, so its status is kept. An error with status 200 is therefore
    // possible, and the status alone does not tell whether a call worked.
    QCOMPARE(parse.status(), 200);
    QCOMPARE(parse.path(), server.baseUrl() + QStringLiteral("/System/Info/Public"));

    // The wrong kind of JSON gives unknown, not parse. The message is the same in both cases, so
    // only the type separates them.
    for (const auto &error : {failureOf(client.user().currentUser()), failureOf(client.items().latest())}) {
        QCOMPARE(error.type(), JellyfinErrorType::unknown);
        QCOMPARE(error.message(), QStringLiteral("Jellyfin request failed"));
    }
}

// An answer beyond the limit must end the transfer early instead of filling the memory.
void TestJellyfinClient::hugeAnswerFailsWithAClearMessage()
{
    constexpr qint64 MB = 1024 * 1024;
    FakeMediaServer server;
    // Without a Content-Length the client cannot refuse from the headers and has to count while it
    // reads. The content is also invalid JSON, so the expected kind, unknown and not parse, shows
    // that the size limit acts before any decoding.
    server.route("GET", QStringLiteral("/Items"), FakeResponse::generated(200 * MB, '[').withoutContentLength());
    JellyfinClient client(server.baseUrl(), credentials());
    client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    const auto error = failureOf(client.items().list({}, {}, 50));
    QCOMPARE(error.type(), JellyfinErrorType::unknown);
    QCOMPARE(error.message(), QStringLiteral("The server's answer is larger than the 64 MB limit"));
    // The status line came in before the body grew too large, so the error still has it.
    QCOMPARE(error.status(), 200);
    QCOMPARE(error.path(), server.baseUrl() + QStringLiteral("/Items"));
    QCOMPARE(error.cause()->kind(), velmo::http::HttpErrorKind::ResponseTooLarge);
    // The server would write 200 MB if nobody stopped it. Staying under 100 MB shows that reading
    // ended near the 64 MB limit, with room for data already lying in socket buffers.
    QVERIFY(server.generatedBytesWritten() < 100 * MB);
}

// Error texts may end up in logs. The call puts one confidential value in the query and another in
// the header, then fails on purpose.
void TestJellyfinClient::errorTextsCarryNoQueryOrToken()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/QuickConnect/Connect"), FakeResponse::text("boom", "text/plain", 500));
    JellyfinClient client(server.baseUrl(), credentials());
    client.setSession(QStringLiteral("abcdef0123456789"), QStringLiteral("u1"));
    const auto error = failureOf(client.quickConnect().state(QStringLiteral("quick-secret-value")));
    QCOMPARE(error.type(), JellyfinErrorType::serverError);
    // The cause is checked too, because its text comes from the HTTP layer and could bring back
    // the address with its query.
    for (const QString &text : {error.toString(), error.message(), *error.path(), error.cause()->toString()}) {
        QVERIFY2(!text.contains(QStringLiteral("quick-secret-value")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("abcdef0123456789")), qPrintable(text));
        // No question mark at all: the query is cut off as a whole, not masked value by value.
        QVERIFY2(!text.contains(u'?'), qPrintable(text));
    }
}

// The marker k3y sits in the query or in the fragment, and both must be cut from the reported
// path.
void TestJellyfinClient::pathNeverKeepsTheQuery_data()
{
    QTest::addColumn<bool>("fullAddress");
    QTest::addColumn<QString>("path");
    // The path is cut at the first "?" or "#", so "/Items?ParentId=p1&api_key=k3y" is reported as
    // "/Items".
    QTest::newRow("relative with a query") << false << QStringLiteral("/Items?ParentId=p1&api_key=k3y");
    QTest::newRow("relative with a fragment") << false << QStringLiteral("/Items#api_key=k3y");
    QTest::newRow("full address with query and fragment") << true << QStringLiteral("/Items?secret=k3y#top");
}

void TestJellyfinClient::pathNeverKeepsTheQuery()
{
    QFETCH(bool, fullAddress);
    QFETCH(QString, path);
    FakeMediaServer server;
    JellyfinClient client(server.baseUrl(), credentials());
    // The server has no route for this path and answers 404, which supplies the error to look at.
    // Full addresses get the server's base in front here because the data slot does not know the
    // port.
    const auto error = failureOf(client.request(fullAddress ? server.baseUrl() + path : path));
    QCOMPARE(error.type(), JellyfinErrorType::notFound);
    QCOMPARE(error.path(), server.baseUrl() + QStringLiteral("/Items"));
    QVERIFY2(!error.toString().contains(QStringLiteral("k3y")), qPrintable(error.toString()));

    // The same holds for an exception made directly.
    const JellyfinException made(QStringLiteral("x"), JellyfinErrorType::unknown, std::nullopt,
                                 QStringLiteral("http://h/a?b=c#d"));
    QCOMPARE(made.path(), QStringLiteral("http://h/a"));
}

// Goes through the sign-in answers one by one. Setting a route again for the same method and path
// replaces the earlier answer, so each route call must come right before the sign-in it is meant
// for.
void TestJellyfinClient::signInChecks()
{
    FakeMediaServer server;
    JellyfinClient client(server.baseUrl(), credentials());
    // Starts a new request on each call, so the same sign-in can be repeated against different
    // answers.
    const auto signIn = [&client] {
        return client.user().authenticateByName(QStringLiteral("ana"), QStringLiteral("pw"));
    };
    const auto quick = [&client] { return client.user().authenticateWithQuickConnect(QStringLiteral("s")); };

    server.route("POST", QStringLiteral("/Users/AuthenticateByName"),
                 FakeResponse::fixture(QStringLiteral("authenticate_by_name")));
    const auto result = awaitTask(signIn());
    QCOMPARE(result.accessToken, QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(result.user.id, QStringLiteral("f1e2d3c4b5a697887766554433221100"));
    QCOMPARE(result.user.name, QStringLiteral("ana"));
    QCOMPARE(result.serverId, QStringLiteral("4b3c1f5e8a2d4e6f9a0b1c2d3e4f5a6b"));
    // Signing in does not change the connection.
    QCOMPARE(client.connection().token(), std::nullopt);

    // An empty token counts as a failed sign-in even though the server said 200. The error is
    // raised after the exchange has succeeded, which is why it has no status and no path.
    server.route("POST", QStringLiteral("/Users/AuthenticateByName"),
                 FakeResponse::json({{"AccessToken", ""}, {"User", {{"Id", "u"}}}}));
    auto error = failureOf(signIn());
    QCOMPARE(error.type(), JellyfinErrorType::auth);
    QVERIFY(error.isAuthError());
    QCOMPARE(error.message(), QStringLiteral("Authentication succeeded but no AccessToken was returned"));
    QCOMPARE(error.status(), std::nullopt);
    QCOMPARE(error.path(), std::nullopt);

    // An answer without a body is a parse error that names the endpoint.
    server.route("POST", QStringLiteral("/Users/AuthenticateByName"), FakeResponse::empty(204));
    error = failureOf(signIn());
    QCOMPARE(error.type(), JellyfinErrorType::parse);
    QCOMPARE(error.message(), QStringLiteral("Empty response from /Users/AuthenticateByName"));

    // A User of the wrong JSON type does not fail the sign-in: the token is kept and the user is
    // left as a default record. Callers that need the id must check it.
    server.route("POST", QStringLiteral("/Users/AuthenticateByName"),
                 FakeResponse::json({{"AccessToken", "t"}, {"User", "ana"}}));
    const auto noUser = awaitTask(signIn());
    QCOMPARE(noUser.accessToken, QStringLiteral("t"));
    QCOMPARE(noUser.user, JellyfinUser{});

    // The body is valid JSON, but the status decides first, so this is an auth error and not an
    // answer with a missing token.
    server.route("POST", QStringLiteral("/Users/AuthenticateByName"),
                 FakeResponse::text("{}", "application/json", 401));
    QVERIFY(failureOf(signIn()).isAuthError());

    // Quick Connect does not insist on a token as the sign-in by name does: here a missing
    // AccessToken gives a result with an empty token, which the caller has to look out for.
    server.route("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"),
                 FakeResponse::json({{"User", {{"Id", "u"}}}}));
    const auto quickResult = awaitTask(quick());
    QCOMPARE(quickResult.accessToken, QString());
    QCOMPARE(quickResult.user.id, QStringLiteral("u"));

    // A JSON null is treated like a missing body and gives the same message as the 204 above, with
    // this endpoint's path.
    server.route("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"), FakeResponse::jsonText("null"));
    error = failureOf(quick());
    QCOMPARE(error.type(), JellyfinErrorType::parse);
    QCOMPARE(error.message(), QStringLiteral("Empty response from /Users/AuthenticateWithQuickConnect"));
}

// Only the JSON value true, sent as JSON, may count as enabled. Everything else in the table gives
// false without an exception, so an odd answer just hides the feature.
void TestJellyfinClient::quickConnectEnabledOnlyForJsonTrue_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("enabled");
    // The charset after the media type must not stop the body from being read as JSON.
    QTest::newRow("JSON true") << QByteArray("true") << QByteArray("application/json; charset=utf-8") << true;
    QTest::newRow("JSON false") << QByteArray("false") << QByteArray("application/json") << false;
    // The same four letters under text/plain are plain text, not a boolean.
    QTest::newRow("text true") << QByteArray("true") << QByteArray("text/plain") << false;
    // A string and a number that other languages might accept as true are both refused.
    QTest::newRow("JSON text \"true\"") << QByteArray("\"true\"") << QByteArray("application/json") << false;
    QTest::newRow("number 1") << QByteArray("1") << QByteArray("application/json") << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray("application/json") << false;
}

void TestJellyfinClient::quickConnectEnabledOnlyForJsonTrue()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, enabled);
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::text(body, contentType));
    JellyfinClient client(server.baseUrl(), credentials());
    QCOMPARE(awaitTask(client.quickConnect().enabled()), enabled);
}

// An item that does not exist and an answer without content are different results: a 404 throws,
// while a 204 gives nullopt. Callers have to handle both.
void TestJellyfinClient::byIdAnswers()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/Items/gone"), FakeResponse::empty(404));
    server.route("GET", QStringLiteral("/Items/broken"), FakeResponse::text("x", "text/plain", 500));
    server.route("GET", QStringLiteral("/Items/empty"), FakeResponse::empty(204));
    server.routeFixture("GET", QStringLiteral("/Items/3f1c9d0e8b7a46f5a2e1d0c9b8a7f6e5"), QStringLiteral("item_movie"));
    JellyfinClient client(server.baseUrl(), credentials());
    client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    QCOMPARE(failureOf(client.items().byId(QStringLiteral("gone"))).type(), JellyfinErrorType::notFound);
    // Success with nothing in it, so no exception is expected here.
    QCOMPARE(awaitTask(client.items().byId(QStringLiteral("empty"))), std::nullopt);
    QCOMPARE(failureOf(client.items().byId(QStringLiteral("broken"))).type(), JellyfinErrorType::serverError);
    const auto movie = awaitTask(client.items().byId(QStringLiteral("3f1c9d0e8b7a46f5a2e1d0c9b8a7f6e5")));
    // Ends the test before the optional is dereferenced when no item came back.
    QVERIFY(movie);
    QCOMPARE(movie->name, QStringLiteral("El viaje"));
}

// Feeds one prepared answer per endpoint through the client and samples values from each record,
// choosing those that are easy to lose: optional values, nested records, large numbers and the raw
// JSON.
void TestJellyfinClient::answersAreReadIntoRecords()
{
    FakeMediaServer server;
    server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public"));
    server.routeFixture("GET", QStringLiteral("/UserViews"), QStringLiteral("user_views"));
    server.routeFixture("GET", QStringLiteral("/Items/Latest"), QStringLiteral("items_latest"));
    server.routeFixture("GET", QStringLiteral("/Items"), QStringLiteral("items_page"));
    server.routeFixture("GET", QStringLiteral("/Shows/s/Episodes"), QStringLiteral("episodes"));
    server.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"), QStringLiteral("quick_connect_initiate"));
    server.routeFixture("POST", QStringLiteral("/UserFavoriteItems/i"), QStringLiteral("user_data"));
    server.routeFixture("POST", QStringLiteral("/Items/i/PlaybackInfo"), QStringLiteral("playback_info"));
    server.routeFixture("GET", QStringLiteral("/Users/Me"), QStringLiteral("users_me"));
    // The only answer here without a body; see the unmarkFavorite check below.
    server.route("DELETE", QStringLiteral("/UserFavoriteItems/i"), FakeResponse::empty(204));
    JellyfinClient client(server.baseUrl(), credentials());
    client.setSession(QStringLiteral("tok"), QStringLiteral("u1"));

    QCOMPARE(awaitTask(client.system().publicInfo()).id, QStringLiteral("4b3c1f5e8a2d4e6f9a0b1c2d3e4f5a6b"));
    const auto views = awaitTask(client.library().userViews());
    // The size is checked first because a failed QCOMPARE leaves the function, so the indexing
    // below does not run past the end.
    QCOMPARE(views.size(), size_t(2));
    QCOMPARE(views[1].collectionType, QStringLiteral("tvshows"));
    QCOMPARE(views[0].primaryImageTag, QStringLiteral("2c6f0b0e7d6f9e0bb1a4b4c5d3a2e1f0"));
    QCOMPARE(awaitTask(client.items().latest()).size(), size_t(2));
    const auto page = awaitTask(client.items().list({}, {}, 2));
    // The total is a value of its own and not the length of the page: the call asks for 2 items
    // and the server reports 27.
    QCOMPARE(page.totalRecordCount, std::optional<qint64>(27));
    QCOMPARE(page.items[1].type, QStringLiteral("Series"));
    const auto episodes = awaitTask(client.tvShows().episodes(QStringLiteral("s")));
    // 9,000,000,000 ticks are 900 seconds, or 15 minutes. The number does not fit in 32 bits, so a
    // narrower field would fail here.
    QCOMPARE(episodes.items[1].userData->playbackPositionTicks, 9000000000);
    QCOMPARE(awaitTask(client.quickConnect().initiate()).code, QStringLiteral("482913"));
    const auto favourite = awaitTask(client.userData().markFavorite(QStringLiteral("i")));
    QVERIFY(favourite.isFavorite);
    QCOMPARE(favourite.likes, true);
    // An empty answer is no error for this call and yields a default record, unlike the sign-in,
    // which rejects one.
    QCOMPARE(awaitTask(client.userData().unmarkFavorite(QStringLiteral("i"))), JellyfinUserData{});
    const auto info =
        awaitTask(client.mediaInfo().postedInfo(QStringLiteral("i"), JellyfinDeviceProfile(), 1, true, true));
    QCOMPARE(info.playSessionId, QStringLiteral("6e8f3c2b1a09"));
    // The address is relative to the server, so it has to be joined to the base before it can be
    // played.
    QVERIFY(info.mediaSources[0].transcodingUrl->startsWith(u"/videos/"));
    QCOMPARE(info.mediaSources[0].mediaStreams.size(), size_t(4));
    const auto me = awaitTask(client.user().currentUser());
    // The raw JSON of the user is kept next to the typed fields, which keeps nested settings such
    // as this language reachable.
    QCOMPARE((*me.raw)["Configuration"]["AudioLanguagePreference"], Json("spa"));
}

// Needs just a core application, so the tests also run on machines without a display. The moc
// output is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestJellyfinClient)
#include "tst_jellyfin_client.moc"
