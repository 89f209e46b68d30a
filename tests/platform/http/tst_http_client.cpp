/*
 * Runs an HttpClient against real local connections and checks both ends: the result or error that
 * the caller gets, and the request that the server recorded. Most tests register answers on a
 * FakeMediaServer, build a client on its base URL, and drive the returned task to its end with
 * awaitTask(). Failures leave that call as HttpError, which failureOf() catches so that kind,
 * status, address and cause can be compared. A route has to be registered before the request that
 * needs it is sent. The tests share no server, client or directory; what they do share is the
 * process, whose peak memory is therefore reset by the one test that measures it.
 */
#include "platform/http/http_client.h"
#include "platform/http/http_exchange.h"
#include "platform/http/json_decoder.h"
#include "support/await_task.h"
#include "support/fake_media_server.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using velmo::http::CancelToken;
using velmo::http::FileMode;
using velmo::http::HttpClient;
using velmo::http::HttpClientOptions;
using velmo::http::HttpError;
using velmo::http::HttpErrorKind;
using velmo::http::HttpRequest;
using velmo::http::HttpResponse;
using velmo::http::JsonShape;
using velmo::http::QueryParameters;
using velmo::test::FakeMediaServer;
using velmo::test::FakeResponse;

// Lets rows of test data carry this type: queryEncoding_data() declares a column of it and
// queryEncoding() fetches it back. The macro has to stand at global scope, so it cannot move into
// the anonymous namespace below.
Q_DECLARE_METATYPE(QueryParameters)
Q_DECLARE_METATYPE(HttpErrorKind)

namespace {

// Sets nothing but the address and so relies on the default method of HttpRequest, which has to
// reach the routes registered under "GET". A path is joined to the client's base URL, while a full
// address goes to the server it names. Tests that need another method overwrite it afterwards.
HttpRequest get(const QString &url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

// Runs the request and returns the error it fails with (or fails the test).
HttpError failureOf(HttpClient &client, HttpRequest request)
{
    // The request is taken by value and moved into send(), so a caller can change its own copy and
    // use it again. Exceptions of other types are not caught here and reach the test.
    try {
        velmo::test::awaitTask(client.send(std::move(request)));
    } catch (const HttpError &error) {
        return error;
    }
    // There is no HttpError to return on this path, so the whole test process ends here rather
    // than the one test.
    qFatal("the request did not fail");
}

// A file that cannot be opened reads as empty, so a comparison with non-empty expected content
// fails in the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Truncating matters when the path already holds more than the new content:
    // downloadAppendsToPartialOn206() replaces 10000 bytes by the 7 of "garbage". The data is
    // flushed when the QFile goes out of scope, before a download looks at the path.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 when it cannot be read.
qint64 processMemory(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a name from matching a longer one that starts with the same letters.
        // From "VmRSS:   1234 kB" the cut and trim leave "1234 kB", the first word is 1234, and
        // times 1024 that gives 1263616 bytes.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Lets VmHWM (the peak resident size) start again from the current size.
bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers the byte and hands it to the kernel when the object is destroyed on return, so
    // the caller measures only after the reset.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// 1048576 bytes, the same unit that the client's texts use: a limit of 64 * kMB is reported as "64
// MB".
constexpr qint64 kMB = 1024 * 1024;

// The alphabet over and over, so that a lost, doubled or shifted piece shows in a comparison
// unless the shift is a multiple of 26. Byte 1000, for example, is 'm', because 1000 % 26 is 12.
// The buffer can start uninitialized since the loop writes each position.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name without the suffix, which then runs once per
// row. There are no init or cleanup slots, so a test has to set up what it needs and leave the
// rest to destructors.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void queryEncoding_data();
    void queryEncoding();
    void queryReachesTheWireUnchanged();
    void resolveAddress_data();
    void resolveAddress();

    void defaultAndRequestHeaders();
    void credentialHeadersStayWithTheBaseServer();
    void sameServerRule_data();
    void sameServerRule();
    void redirectsOnlyToTheSameServer();
    void endlessRedirectStopsAtTheLimit_data();
    void endlessRedirectStopsAtTheLimit();

    void statusOutsideTheAcceptedOnesIsABadResponse_data();
    void statusOutsideTheAcceptedOnesIsABadResponse();
    void acceptedStatusesPerRequest();
    void connectionRefused();
    void droppedConnection();
    void connectTimeoutOnAFullAcceptQueue();
    void receiveTimeoutOnAStalledServer();
    void sendTimeoutWhenTheServerStopsReading();
    void requestOutlivesItsClient();
    void cancellationCarriesItsReason();
    void cancelledHandleOpensNoConnection();

    void jsonDecoding();
    void largeJsonIsDecodedOnAWorker();
    void undecodableJsonIsAnUnknownErrorWithAFormatCause();
    void unexpectedJsonKind();
    void jsonBodyKeepsKeyOrderAndShortestReals();
    void hugeAnswerStopsAtTheLimit_data();
    void hugeAnswerStopsAtTheLimit();
    void answerLimitIsASetting();

    void interceptors();
    void errorTextsCarryNoQueryOrSecret();

    void streamedBodyWithRange();
    void streamBreakingOffMidBody();
    void downloadReplacesOnlyOnSuccess();
    void downloadAppendsToPartialOn206();
};

// The expected texts follow form encoding: a blank becomes "+", and reserved characters become
// percent escapes.
void TestHttpClient::queryEncoding_data()
{
    QTest::addColumn<QueryParameters>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QueryParameters() << QString();
    QTest::newRow("blank and comma") << QueryParameters().set(QStringLiteral("searchTerm"), QStringLiteral("a b,c"))
                                     << QStringLiteral("searchTerm=a+b%2Cc");
    // A literal plus has to become %2B because a bare "+" stands for a blank; "&" and "=" would
    // otherwise split the value into further parameters.
    QTest::newRow("plus, ampersand, equals")
        << QueryParameters().set(QStringLiteral("secret"), QStringLiteral("x+y&z=w"))
        << QStringLiteral("secret=x%2By%26z%3Dw");
    QTest::newRow("unreserved kept") << QueryParameters().set(QStringLiteral("k"), QStringLiteral("Az09-._~"))
                                     << QStringLiteral("k=Az09-._~");
    // The escapes are per UTF-8 byte, not per character: "é" is two bytes and gives %C3%A9. The
    // slash is escaped as well, although a query may hold it as it is.
    QTest::newRow("utf-8 upper-case hex")
        << QueryParameters().set(QStringLiteral("k"), QStringLiteral("é/ñ")) << QStringLiteral("k=%C3%A9%2F%C3%B1");
    QTest::newRow("key encoded too") << QueryParameters().set(QStringLiteral("a b"), QStringLiteral("1"))
                                     << QStringLiteral("a+b=1");
    QTest::newRow("numbers and booleans") << QueryParameters()
                                                 .set(QStringLiteral("limit"), 12)
                                                 .set(QStringLiteral("start"), qint64(-3))
                                                 .set(QStringLiteral("recursive"), true)
                                                 .set(QStringLiteral("descending"), false)
                                          << QStringLiteral("limit=12&start=-3&recursive=true&descending=false");
    // These are two different things on the wire: a bare key has no "=", while a key set to an
    // empty text, here even a null QString, keeps it.
    QTest::newRow("bare key and empty text")
        << QueryParameters().setBare(QStringLiteral("parentId")).set(QStringLiteral("empty"), QString())
        << QStringLiteral("parentId&empty=");
    // Setting "z" again overwrites the value where it stands. Removing and appending it would give
    // a=2&z=3 instead.
    QTest::newRow("insertion order, replaced key keeps its place")
        << QueryParameters().set(QStringLiteral("z"), 1).set(QStringLiteral("a"), 2).set(QStringLiteral("z"), 3)
        << QStringLiteral("z=3&a=2");
    // The list is joined first and encoded afterwards, so the separating comma turns into %2C like
    // a comma inside a text.
    QTest::newRow("list joined by comma")
        << QueryParameters().set(QStringLiteral("fields"), QStringList{QStringLiteral("A"), QStringLiteral("B C")})
        << QStringLiteral("fields=A%2CB+C");
}

void TestHttpClient::queryEncoding()
{
    QFETCH(QueryParameters, query);
    QFETCH(QString, expected);
    QCOMPARE(query.encoded(), expected);
}

// Follows a query through the whole path from QueryParameters to the request line, since the
// address passes through other URL handling after encoded() has built its text.
void TestHttpClient::queryReachesTheWireUnchanged()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/Items"), FakeResponse::json({{"ok", true}}));
    HttpClient client({.baseUrl = server.baseUrl()});

    HttpRequest request = get(QStringLiteral("/Items"));
    request.query.set(QStringLiteral("searchTerm"), QStringLiteral("a b,c+d"))
        .setBare(QStringLiteral("parentId"))
        .set(QStringLiteral("limit"), 5)
        .set(QStringLiteral("name"), QStringLiteral("Ñu~"));
    velmo::test::awaitTask(client.send(request));

    QCOMPARE(server.requestCount(), 1);
    // Dereferencing the optional relies on the count check above, which leaves the test when
    // nothing was recorded.
    const auto recorded = *server.lastRequest();
    QCOMPARE(recorded.path, QStringLiteral("/Items"));
    // A second round of encoding would turn %2C into %252C, and a round of decoding would turn %2B
    // into a plus that reads as a blank. Either would show in this raw text.
    QCOMPARE(recorded.query, QStringLiteral("searchTerm=a+b%2Cc%2Bd&parentId&limit=5&name=%C3%91u~"));
    QCOMPARE(recorded.queryValue(QStringLiteral("searchTerm")), QStringLiteral("a b,c+d"));
}

void TestHttpClient::resolveAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("leading slash") << QStringLiteral("http://h:1") << QStringLiteral("/a/b")
                                   << QStringLiteral("http://h:1/a/b");
    QTest::newRow("no leading slash") << QStringLiteral("http://h:1") << QStringLiteral("a")
                                      << QStringLiteral("http://h:1/a");
    QTest::newRow("base with slash") << QStringLiteral("http://h:1/jf/") << QStringLiteral("/a")
                                     << QStringLiteral("http://h:1/jf/a");
    QTest::newRow("full address ignores base")
        << QStringLiteral("http://h:1") << QStringLiteral("https://o/x") << QStringLiteral("https://o/x");
    QTest::newRow("no base") << QString() << QStringLiteral("http://o/x") << QStringLiteral("http://o/x");
    // Parameters are added with "&" when the address already has a query; a second "?" would
    // become part of the value of maxWidth.
    QTest::newRow("query joins an existing one") << QStringLiteral("http://h") << QStringLiteral("/i?maxWidth=400")
                                                 << QStringLiteral("http://h/i?maxWidth=400&k=v");
}

void TestHttpClient::resolveAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // Stays empty for the addresses without a "?", so those rows also show that an empty query
    // leaves no "?" at the end.
    QueryParameters query;
    if (url.contains(u'?'))
        query.set(QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(HttpClient::resolveAddress(base, url, query), expected);
}

void TestHttpClient::defaultAndRequestHeaders()
{
    FakeMediaServer server;
    server.route("POST", QStringLiteral("/Echo"), FakeResponse::empty(204));
    HttpClient client(
        {.baseUrl = server.baseUrl(), .defaultHeaders = {{"Accept", "application/json"}, {"X-One", "1"}}});
    // Set after construction, to show that later changes to the defaults count for the requests
    // that follow.
    client.setDefaultHeader("Authorization", "MediaBrowser Client=\"c\"");

    HttpRequest request = get(QStringLiteral("/Echo"));
    request.method = "POST";
    // The lower-case name replaces the default "X-One": header names are matched without regard to
    // case, and the value of the request wins over the default.
    request.headers.set("x-one", "override");
    request.headers.set("X-Two", "2");
    // Also supplies the Content-Type checked below; nothing else in this test sets it.
    request.setJsonBody({{"a", 1}});
    const HttpResponse response = velmo::test::awaitTask(client.send(request));

    QCOMPARE(response.status, 204);
    // An answer without a body leaves the optional unset, which is different from holding a JSON
    // null.
    QVERIFY(!response.data);
    const auto recorded = *server.lastRequest();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.header("Accept"), QByteArray("application/json"));
    QCOMPARE(recorded.header("X-One"), QByteArray("override"));
    QCOMPARE(recorded.header("X-Two"), QByteArray("2"));
    QCOMPARE(recorded.header("Authorization"), QByteArray("MediaBrowser Client=\"c\""));
    QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(recorded.header("Cookie"), std::nullopt);
    QCOMPARE(recorded.body, QByteArray(R"({"a":1})"));
}

// Default headers are split by destination: on a request to another server than the base one,
// those that carry a credential are held back and the harmless Accept still goes.
void TestHttpClient::credentialHeadersStayWithTheBaseServer()
{
    FakeMediaServer home;
    FakeMediaServer other;
    other.route("GET", QStringLiteral("/x"), FakeResponse::empty(204));
    HttpClient client({.baseUrl = home.baseUrl(),
                       .defaultHeaders = {{"Authorization", "MediaBrowser Token=\"secret\""},
                                          {"X-Emby-Token", "secret"},
                                          {"Accept", "application/json"}}});

    // The full address takes the request past the base URL, which is what makes the client
    // withhold the two credentials.
    velmo::test::awaitTask(client.send(get(other.baseUrl() + QStringLiteral("/x"))));
    const auto recorded = *other.lastRequest();
    QCOMPARE(recorded.header("Authorization"), std::nullopt);
    QCOMPARE(recorded.header("X-Emby-Token"), std::nullopt);
    QCOMPARE(recorded.header("Accept"), QByteArray("application/json"));

    // A caller that means to send a credential elsewhere says so per request.
    HttpRequest explicitRequest = get(other.baseUrl() + QStringLiteral("/x"));
    // A header set on the request itself is not filtered. The value "mine" differs from the
    // default "secret", so the check can tell which of the two arrived.
    explicitRequest.headers.set("X-Emby-Token", "mine");
    velmo::test::awaitTask(client.send(explicitRequest));
    QCOMPARE(other.lastRequest()->header("X-Emby-Token"), QByteArray("mine"));
}

// The rule has a direction, so swapping the two addresses can change the answer: going from http
// to https is accepted and the way back is not.
void TestHttpClient::sameServerRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("same");
    QTest::newRow("same") << QStringLiteral("http://h:8096/a") << QStringLiteral("http://h:8096/b") << true;
    QTest::newRow("host case") << QStringLiteral("http://H/a") << QStringLiteral("http://h/b") << true;
    QTest::newRow("default port") << QStringLiteral("http://h/a") << QStringLiteral("http://h:80/b") << true;
    // With a move up to https the port may change, here from 8096 to 8920. Between two http
    // addresses a different port means a different server, as the "other port" row shows.
    QTest::newRow("http to https") << QStringLiteral("http://h:8096/a") << QStringLiteral("https://h:8920/b") << true;
    // Refused because what follows would travel unencrypted after an encrypted start.
    QTest::newRow("https to http") << QStringLiteral("https://h/a") << QStringLiteral("http://h/b") << false;
    QTest::newRow("other port") << QStringLiteral("http://h:1/a") << QStringLiteral("http://h:2/b") << false;
    QTest::newRow("other host") << QStringLiteral("http://h/a") << QStringLiteral("http://evil/b") << false;
    QTest::newRow("sub-domain") << QStringLiteral("http://h/a") << QStringLiteral("http://x.h/b") << false;
}

void TestHttpClient::sameServerRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, same);
    QCOMPARE(velmo::http::detail::isSameServer(QUrl(from), QUrl(to)), same);
}

// A redirect inside the server is followed with the credentials still attached; one that leads
// elsewhere is not followed at all and surfaces as a failure with its own status.
void TestHttpClient::redirectsOnlyToTheSameServer()
{
    FakeMediaServer server;
    FakeMediaServer other;
    // The Location is relative and brings its own query, which has to survive the join with the
    // server's address.
    server.route("GET", QStringLiteral("/old"), FakeResponse::empty(301).withHeader("Location", "/new?x=1"));
    server.route("GET", QStringLiteral("/new"), FakeResponse::json({{"moved", true}}));
    server.route(
        "GET", QStringLiteral("/away"),
        FakeResponse::empty(302).withHeader("Location", (other.baseUrl() + QStringLiteral("/steal")).toUtf8()));
    HttpClient client({.baseUrl = server.baseUrl(), .defaultHeaders = {{"Authorization", "MediaBrowser Token=\"t\""}}});

    const HttpResponse moved = velmo::test::awaitTask(client.send(get(QStringLiteral("/old"))));
    QCOMPARE(moved.status, 200);
    QCOMPARE(*moved.data, nlohmann::ordered_json({{"moved", true}}));
    // The response carries the address that finally answered, not the one that was asked for.
    QCOMPARE(moved.url.path(), QStringLiteral("/new"));
    QCOMPARE(server.lastRequest()->target(), QStringLiteral("/new?x=1"));
    QCOMPARE(server.lastRequest()->header("Authorization"), QByteArray("MediaBrowser Token=\"t\""));

    const HttpError error = failureOf(client, get(QStringLiteral("/away")));
    QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    // The error describes the redirect answer itself, since no later answer exists.
    QCOMPARE(error.status(), 302);
    // Zero requests is stronger than a missing header: the other server never hears of the client
    // at all.
    QCOMPARE(other.requestCount(), 0);
}

void TestHttpClient::endlessRedirectStopsAtTheLimit_data()
{
    QTest::addColumn<int>("limit");
    // With a limit of 0 the very first redirect answer is already the failure.
    QTest::newRow("none followed") << 0;
    QTest::newRow("one") << 1;
    // Read from the options rather than written as a number, so the row follows the default when
    // that changes.
    QTest::newRow("default") << HttpClientOptions().maxRedirects;
}

// With a limit of n the client sends n + 1 requests, hops 0 to n, and reports the answer of hop n.
// For a limit of 1 that is /loop/1 with status 302.
void TestHttpClient::endlessRedirectStopsAtTheLimit()
{
    QFETCH(int, limit);
    // Every hop sends on to the next one with another redirect status, and sets a cookie.
    static constexpr int statuses[] = {301, 302, 303, 307, 308};
    const auto loop = [](const velmo::test::RecordedRequest &request) {
        // Split at the slashes, "/loop/7" has the parts "", "loop" and "7", so part 2 is the hop
        // number. Hop 7 answers with statuses[2], which is 303, and points to /loop/8.
        const int hop = request.path.section(u'/', 2).toInt();
        return FakeResponse::empty(statuses[hop % 5])
            .withHeader("Location", "/loop/" + QByteArray::number(hop + 1))
            .withHeader("Set-Cookie", "session=s3ss10n");
    };
    FakeMediaServer home;
    FakeMediaServer other;
    home.route("GET", QStringLiteral("/loop/*"), loop);
    other.route("GET", QStringLiteral("/loop/*"), loop);
    HttpClient client({.baseUrl = home.baseUrl(),
                       .defaultHeaders = {{"Authorization", "MediaBrowser Token=\"t0k3n\""}, {"X-Emby-Token", "t0k3n"}},
                       .maxRedirects = limit});
    // The first two are defaults of this client. The other two are never set by it, so their
    // appearance would mean that the client added them by itself.
    const QList<QByteArray> credentials = {"Authorization", "X-Emby-Token", "X-MediaBrowser-Token", "Cookie"};

    // A chain that begins on the other server is followed there as well, since each hop stays on
    // that server. What depends on the base URL is only whether the credentials go along.
    for (FakeMediaServer *server : {&home, &other}) {
        const bool toHome = server == &home;
        const QString start = toHome ? QStringLiteral("/loop/0") : other.baseUrl() + QStringLiteral("/loop/0");
        const HttpError error = failureOf(client, get(start));
        QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
        QCOMPARE(error.message(), QStringLiteral("Too many redirects"));
        QCOMPARE(error.status(), statuses[limit % 5]);
        QCOMPARE(error.url().path(), QStringLiteral("/loop/%1").arg(limit));

        // The first request and one per redirect followed, each to the next hop, and no more.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), limit + 1);
        for (int hop = 0; hop <= limit; ++hop) {
            const auto &request = requests[hop];
            QCOMPARE(request.path, QStringLiteral("/loop/%1").arg(hop));
            // The credentials go with every hop on the base server and with none elsewhere;
            // the cookies the hops set are never sent back.
            for (const QByteArray &name : credentials) {
                const bool expected = toHome && name != "Cookie" && name != "X-MediaBrowser-Token";
                QVERIFY2(request.header(name).has_value() == expected, name.constData());
            }
        }
    }
    // Checked again after both rounds: the chain on the other server must not have led back to the
    // home server or raised its count.
    QCOMPARE(home.requestCount(), limit + 1);
    QCOMPARE(other.requestCount(), limit + 1);
}

void TestHttpClient::statusOutsideTheAcceptedOnesIsABadResponse_data()
{
    QTest::addColumn<int>("status");
    // 304 belongs to the list because it lies in the 3xx range without being a redirect to follow;
    // it has to end as a plain bad response.
    for (int status : {304, 401, 403, 404, 418, 500, 503})
        QTest::newRow(qPrintable(QString::number(status))) << status;
}

void TestHttpClient::statusOutsideTheAcceptedOnesIsABadResponse()
{
    QFETCH(int, status);
    FakeMediaServer server;
    // HTTP allows no body in a 304 answer, so that row uses an empty one and expects an empty body
    // further down.
    server.route("GET", QStringLiteral("/s"),
                 status == 304 ? FakeResponse::empty(304) : FakeResponse::text("nope", "text/plain", status));
    HttpClient client({.baseUrl = server.baseUrl()});

    const HttpError error = failureOf(client, get(QStringLiteral("/s")));
    QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    QCOMPARE(error.status(), status);
    QCOMPARE(error.url().toString(), server.baseUrl() + QStringLiteral("/s"));
    QVERIFY(error.message().contains(QString::number(status)));
    // The body of a refused answer stays available through the error, so a caller can still read
    // what the server said.
    QCOMPARE(error.answer()->body, status == 304 ? QByteArray() : QByteArray("nope"));
    QCOMPARE(server.requestCount(), 1); // never retried
}

void TestHttpClient::acceptedStatusesPerRequest()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/ok"), FakeResponse::text("x", "text/plain", 200));
    server.route("GET", QStringLiteral("/partial"), FakeResponse::text("x", "text/plain", 206));
    HttpClient client({.baseUrl = server.baseUrl()});

    HttpRequest onlyPartial = get(QStringLiteral("/ok"));
    // The predicate replaces the default rule instead of widening it, which is why even a 200
    // fails here.
    onlyPartial.acceptStatus = [](int status) { return status == 206; };
    QCOMPARE(failureOf(client, onlyPartial).status(), 200);
    // The same request can go out again because failureOf() received a copy.
    onlyPartial.url = QStringLiteral("/partial");
    QCOMPARE(velmo::test::awaitTask(client.send(onlyPartial)).status, 206);
}

void TestHttpClient::connectionRefused()
{
    HttpClient client({.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(velmo::test::refusedLocalPort())});
    const HttpError error = failureOf(client, get(QStringLiteral("/System/Info/Public")));
    QCOMPARE(error.kind(), HttpErrorKind::ConnectionError);
    // The status is unset, not 0, when no answer came; a caller can tell by this whether the
    // server was reached.
    QCOMPARE(error.status(), std::nullopt);
    QCOMPARE(error.message(), QStringLiteral("Connection refused"));
}

// The route closes the connection without an answer, so the failure has a recorded request behind
// it but no status, unlike a refused connection.
void TestHttpClient::droppedConnection()
{
    FakeMediaServer server;
    server.route("POST", QStringLiteral("/Sessions/Playing"), FakeResponse::drop());
    HttpClient client({.baseUrl = server.baseUrl()});

    HttpRequest request = get(QStringLiteral("/Sessions/Playing"));
    request.method = "POST";
    request.setJsonBody({{"ItemId", "1"}});
    const HttpError error = failureOf(client, request);
    QCOMPARE(error.kind(), HttpErrorKind::ConnectionError);
    QCOMPARE(error.status(), std::nullopt);
    // QNetworkAccessManager itself sends the request once more when a connection closes before
    // any byte of the answer (its recovery from stale keep-alive connections); we add nothing.
    QVERIFY(server.requestCount() >= 1 && server.requestCount() <= 3);
}

// Needs a listener whose queue of waiting connections is full, so that the attempt neither
// succeeds nor gets refused. Where the system accepts the connection anyway, the test is skipped
// because the situation cannot be produced.
void TestHttpClient::connectTimeoutOnAFullAcceptQueue()
{
    velmo::test::FullBacklogListener listener;
    if (!listener.isReady())
        QSKIP("the kernel accepted every connection; no way to hold a connect attempt on loopback");
    // A real TCP connect that never completes; a short time-out from the settings.
    HttpClient client({.baseUrl = listener.baseUrl(), .connectTimeout = 300ms});
    const HttpError error = failureOf(client, get(QStringLiteral("/System/Info/Public")));
    QCOMPARE(error.kind(), HttpErrorKind::ConnectTimeout);
    QCOMPARE(error.status(), std::nullopt);
    // The text names the limit that applied, so the setting in use can be read from the message.
    QVERIFY(error.message().contains(QStringLiteral("300 ms")));
}

void TestHttpClient::receiveTimeoutOnAStalledServer()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/slow"), FakeResponse::stall());
    // The connect time-out is long: only the server's silence can end this request.
    HttpClient client({.baseUrl = server.baseUrl(), .connectTimeout = 60s, .receiveTimeout = 300ms});
    const HttpError error = failureOf(client, get(QStringLiteral("/slow")));
    QCOMPARE(error.kind(), HttpErrorKind::ReceiveTimeout);
    QCOMPARE(server.requestCount(), 1);

    // With a body: the silence is timed from the moment the whole body is out.
    server.route("POST", QStringLiteral("/slow"), FakeResponse::stall());
    HttpRequest post = get(QStringLiteral("/slow"));
    post.method = "POST";
    post.body = QByteArray(3 * 1024 * 1024, 'x');
    QCOMPARE(failureOf(client, post).kind(), HttpErrorKind::ReceiveTimeout);
    // The full 3145728 bytes arrived, so the upload was over and the kind checked above describes
    // the wait for the answer, not the sending.
    QCOMPARE(server.lastRequest()->body.size(), 3 * 1024 * 1024);
}

void TestHttpClient::sendTimeoutWhenTheServerStopsReading()
{
    // A server that accepts and never reads: once the socket buffers are full the upload stalls.
    QTcpServer server;
    // Port 0 lets the system choose a free port, which serverPort() gives back for the base URL
    // below.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> accepted;
    connect(&server, &QTcpServer::newConnection, this, [&server, &accepted] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Without this cap QTcpSocket would keep moving data from the kernel into its own
            // unlimited buffer while the event loop runs. The upload would then go on instead of
            // stalling.
            socket->setReadBufferSize(1024);
            accepted.push_back(socket);
        }
    });
    // The other two time-outs are far longer than 300 ms, so within the test only the send
    // time-out can end the request.
    HttpClient client({.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()),
                       .connectTimeout = 5s,
                       .sendTimeout = 300ms,
                       .receiveTimeout = 60s});
    HttpRequest upload = get(QStringLiteral("/upload"));
    upload.method = "POST";
    // 64 MB is meant to be far more than the socket buffers of both ends take up; a small body
    // would vanish into them and count as sent.
    upload.body = QByteArray(64 * 1024 * 1024, 'x');
    const HttpError error = failureOf(client, upload);
    QCOMPARE(error.kind(), HttpErrorKind::SendTimeout);
    QCOMPARE(error.status(), std::nullopt);
}

// A request in flight must not depend on the HttpClient object that started it. The delay of 100
// ms keeps the answer outstanding while the client is destroyed.
void TestHttpClient::requestOutlivesItsClient()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/late"), FakeResponse::json({{"late", true}}).withDelay(100ms));
    auto client = std::make_unique<HttpClient>(HttpClientOptions{.baseUrl = server.baseUrl()});
    auto task = client->send(get(QStringLiteral("/late")));
    // Runs the event loop until the request has arrived. Destroying the client earlier would test
    // a request that had not reached the server. It also shows that the task starts on its own,
    // since nothing has awaited it yet.
    QTRY_COMPARE(server.requestCount(), 1);
    client.reset();
    const HttpResponse response = velmo::test::awaitTask(std::move(task));
    QCOMPARE(*response.data, nlohmann::ordered_json({{"late", true}}));
}

void TestHttpClient::cancellationCarriesItsReason()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/slow"), FakeResponse::stall());
    HttpClient client({.baseUrl = server.baseUrl()});
    // Copies of a token share one state: the lambda cancels its own copy, and both the request and
    // the local variable see it.
    CancelToken token;
    // Cancels from the server's signal, so the request is certainly under way at that moment; the
    // stalled route guarantees that no answer gets in first.
    connect(&server, &FakeMediaServer::requestReceived, this,
            [token]() mutable { token.cancel(QStringLiteral("waiting_for_network")); });

    HttpRequest request = get(QStringLiteral("/slow"));
    request.cancelToken = token;
    const HttpError error = failureOf(client, request);
    QCOMPARE(error.kind(), HttpErrorKind::Cancelled);
    QCOMPARE(error.cancelReason(), QStringLiteral("waiting_for_network"));
    QVERIFY(error.message().contains(QStringLiteral("waiting_for_network")));
    QCOMPARE(token.reason(), QStringLiteral("waiting_for_network"));
}

void TestHttpClient::cancelledHandleOpensNoConnection()
{
    FakeMediaServer server;
    HttpClient client({.baseUrl = server.baseUrl()});
    CancelToken token;
    // The first reason sticks. The second call is there to show that it neither replaces the
    // reason nor fails.
    token.cancel(QStringLiteral("User cancelled download"));
    token.cancel(QStringLiteral("later reasons do not count"));

    HttpRequest request = get(QStringLiteral("/x"));
    request.cancelToken = token;
    const HttpError error = failureOf(client, request);
    QCOMPARE(error.kind(), HttpErrorKind::Cancelled);
    QCOMPARE(error.cancelReason(), QStringLiteral("User cancelled download"));
    // Gives a connection that was opened by mistake the chance to be noticed by the server;
    // without it the count could be 0 merely because the event had not been handled.
    QCoreApplication::processEvents();
    // Counts connections, not requests, so even a connection that sent nothing would be found.
    QCOMPARE(server.connectionCount(), 0);
}

// The content type decides how a body is read, the requested response type can switch decoding
// off, and an empty body yields no data rather than a parse error.
void TestHttpClient::jsonDecoding()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/json"), FakeResponse::jsonText(R"({"b":1,"a":[1.5,"x"]})"));
    server.route("GET", QStringLiteral("/text"), FakeResponse::text("true"));
    server.route("GET", QStringLiteral("/empty"), FakeResponse::jsonText(QByteArray()));
    server.route("GET", QStringLiteral("/raw"), FakeResponse::jsonText("[1]"));
    HttpClient client({.baseUrl = server.baseUrl()});

    const auto json = velmo::test::awaitTask(client.send(get(QStringLiteral("/json"))));
    // Comparing the dumped text also checks the key order: "b" has to stay before "a", which a
    // sorting JSON type would swap.
    QCOMPARE(QString::fromStdString(json.data->dump()), QStringLiteral(R"({"b":1,"a":[1.5,"x"]})"));
    // A body that is not JSON by its content type stays a text.
    const auto text = velmo::test::awaitTask(client.send(get(QStringLiteral("/text"))));
    QVERIFY(text.data->is_string());
    // Decoded as JSON, this body would have become a boolean.
    QCOMPARE(text.data->get<std::string>(), std::string("true"));
    QVERIFY(!velmo::test::awaitTask(client.send(get(QStringLiteral("/empty")))).data);

    HttpRequest bytes = get(QStringLiteral("/raw"));
    bytes.responseType = velmo::http::ResponseType::Bytes;
    const auto raw = velmo::test::awaitTask(client.send(bytes));
    // With Bytes the answer is left undecoded even though its content type says JSON; data stays
    // unset and the body holds the raw bytes.
    QVERIFY(!raw.data);
    QCOMPARE(raw.body, QByteArray("[1]"));
}

// The outcome has to be the same as for a small body: equal data on success, and the same kind of
// error with the same cause on failure.
void TestHttpClient::largeJsonIsDecodedOnAWorker()
{
    nlohmann::ordered_json big = nlohmann::ordered_json::array();
    for (int i = 0; i < 2000; ++i)
        big.push_back({{"Id", std::to_string(i)}, {"Ratio", 1.0 / (i + 1)}});
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/big"), FakeResponse::json(big));
    // 300 unclosed brackets are invalid JSON and also exceed the threshold of 100, so this failure
    // has to find its way back from the worker too.
    server.route("GET", QStringLiteral("/bad"), FakeResponse::jsonText(QByteArray(300, '[')));
    HttpClient client({.baseUrl = server.baseUrl(), .backgroundJsonThreshold = 100});

    QCOMPARE(*velmo::test::awaitTask(client.send(get(QStringLiteral("/big")))).data, big);
    const HttpError error = failureOf(client, get(QStringLiteral("/bad")));
    QCOMPARE(error.kind(), HttpErrorKind::Unknown);
    // The cause is held as an exception_ptr, so rethrowing it is the way to check its type.
    QVERIFY_THROWS_EXCEPTION(velmo::FormatError, std::rethrow_exception(error.cause()));
}

void TestHttpClient::undecodableJsonIsAnUnknownErrorWithAFormatCause()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/bad"), FakeResponse::jsonText("{\"Id\": "));
    HttpClient client({.baseUrl = server.baseUrl()});
    const HttpError error = failureOf(client, get(QStringLiteral("/bad")));
    QCOMPARE(error.kind(), HttpErrorKind::Unknown);
    // The message is left empty; the detail is in the cause.
    QCOMPARE(error.message(), QString());
    // The status is still there because the answer itself arrived in order and only its decoding
    // failed.
    QCOMPARE(error.status(), 200);
    QVERIFY_THROWS_EXCEPTION(velmo::FormatError, std::rethrow_exception(error.cause()));
}

// Here the body can be read but has the wrong shape, which gives JsonKindError as the cause, where
// a broken text gives FormatError.
void TestHttpClient::unexpectedJsonKind()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/list"), FakeResponse::json(nlohmann::ordered_json::array({1})));
    server.route("GET", QStringLiteral("/html"), FakeResponse::text("<html/>", "text/html"));
    server.route("GET", QStringLiteral("/none"), FakeResponse::empty(204));
    HttpClient client({.baseUrl = server.baseUrl()});

    // One is valid JSON but an array, the other an HTML page that stays a text. Neither is an
    // object, and both end in the same error.
    for (const QString &path : {QStringLiteral("/list"), QStringLiteral("/html")}) {
        HttpRequest request = get(path);
        request.expectedJson = JsonShape::Object;
        const HttpError error = failureOf(client, request);
        QCOMPARE(error.kind(), HttpErrorKind::Unknown);
        QCOMPARE(error.message(), QString());
        QVERIFY_THROWS_EXCEPTION(velmo::http::JsonKindError, std::rethrow_exception(error.cause()));
    }
    HttpRequest none = get(QStringLiteral("/none"));
    none.expectedJson = JsonShape::Object;
    // The expected shape applies only to data that is present: a 204 passes and leaves data unset,
    // so a caller has to check for that.
    QVERIFY(!velmo::test::awaitTask(client.send(none)).data);
}

// Needs no server, since setJsonBody() serializes the body at once. The keys are deliberately out
// of alphabetical order.
void TestHttpClient::jsonBodyKeepsKeyOrderAndShortestReals()
{
    HttpRequest request;
    nlohmann::ordered_json body;
    body["Zeta"] = 0.1;
    body["Alpha"] = 1.0;
    body["Mid"] = 2.5e-7;
    // Too large for a double to hold exactly, which ends at 2^53 or 9007199254740992, so it has to
    // stay an integer all the way.
    body["Big"] = 123456789012345678;
    body["Null"] = nullptr;
    request.setJsonBody(body);
    // 0.1 comes out with the fewest digits that read back as the same value, and 1.0 keeps its
    // ".0" so that it remains a real number to the reader.
    QCOMPARE(*request.body,
             QByteArray(R"({"Zeta":0.1,"Alpha":1.0,"Mid":2.5e-07,"Big":123456789012345678,"Null":null})"));
}

// The two rows take different routes to the same error: an announced length can be judged from the
// headers, an unknown one only by counting what arrives.
void TestHttpClient::hugeAnswerStopsAtTheLimit_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("with Content-Length") << true;
    QTest::newRow("chunked, length unknown") << false;
}

void TestHttpClient::hugeAnswerStopsAtTheLimit()
{
    QFETCH(bool, announced);
    constexpr qint64 size = 200 * kMB;
    FakeMediaServer server;
    FakeResponse huge = FakeResponse::generated(size, ' ');
    if (!announced)
        huge.withoutContentLength();
    server.route("GET", QStringLiteral("/Items"), huge);
    HttpClient client({.baseUrl = server.baseUrl()});
    // Pins the default, because the message text and the bounds below are written for 64 MB.
    QCOMPARE(HttpClientOptions().maxResponseBytes, 64 * kMB);

    // Has to come directly before the measurement. The peak covers the whole life of the process
    // and would otherwise include earlier tests, such as the one with the 64 MB upload.
    QVERIFY(resetPeakMemory());
    const qint64 before = processMemory("VmRSS");
    const HttpError error = failureOf(client, get(QStringLiteral("/Items")));
    const qint64 peak = processMemory("VmHWM");

    QCOMPARE(error.kind(), HttpErrorKind::ResponseTooLarge);
    QCOMPARE(error.message(), QStringLiteral("The server's answer is larger than the 64 MB limit"));
    QCOMPARE(error.status(), 200);
    QCOMPARE(error.url().toString(), server.baseUrl() + QStringLiteral("/Items"));
    // An announced length is refused before any of the body is read; otherwise reading stops at
    // the limit. The process never holds more than that, and the transfer is cut off there (what
    // the server sent beyond it waits in the socket buffers of the loopback).
    const qint64 read = announced ? 0 : 64 * kMB;
    // The bound is 16 MB for an announced length and 64 + 16 = 80 MB for a chunked one, both far
    // from the 200 MB that a fully buffered answer would take.
    QVERIFY2(peak - before < read + 16 * kMB, qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) / kMB)));
    QVERIFY2(server.generatedBytesWritten() < read + 32 * kMB,
             qPrintable(QStringLiteral("%1 MB sent").arg(server.generatedBytesWritten() / kMB)));
}

// Lowers the limit to 1 MB and tries its edges: one byte more fails and exactly the limit passes.
// Refused statuses, HEAD answers, streams and downloads each follow a rule of their own.
void TestHttpClient::answerLimitIsASetting()
{
    FakeMediaServer server;
    // Without a Content-Length the excess of a single byte can only be noticed while reading.
    server.route("GET", QStringLiteral("/over"), FakeResponse::generated(kMB + 1, 'x').withoutContentLength());
    server.route("GET", QStringLiteral("/exact"), FakeResponse::generated(kMB, 'x'));
    server.route("GET", QStringLiteral("/error"), FakeResponse::generated(200 * kMB, 'e', 500).withoutContentLength());
    // The same path has one route for HEAD and another for GET, with different sizes: 200 MB
    // announced for the first, 3 MB sent for the second.
    server.route("HEAD", QStringLiteral("/file"), FakeResponse::generated(200 * kMB, 'f'));
    server.route("GET", QStringLiteral("/file"), FakeResponse::generated(3 * kMB, 'f'));
    HttpClient client({.baseUrl = server.baseUrl(), .maxResponseBytes = kMB});

    const HttpError over = failureOf(client, get(QStringLiteral("/over")));
    QCOMPARE(over.kind(), HttpErrorKind::ResponseTooLarge);
    QCOMPARE(over.message(), QStringLiteral("The server's answer is larger than the 1 MB limit"));

    HttpRequest exact = get(QStringLiteral("/exact"));
    exact.responseType = velmo::http::ResponseType::Bytes;
    QCOMPARE(velmo::test::awaitTask(client.send(exact)).body, QByteArray(kMB, 'x'));

    // A status that is not accepted stays a bad response; its body is kept up to the limit.
    const HttpError error = failureOf(client, get(QStringLiteral("/error")));
    QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
    QCOMPARE(error.status(), 500);
    QVERIFY(error.answer()->body.size() <= kMB);
    // The bound comes to 34 MB, against the 200 MB that the error route would deliver if the
    // transfer were not cut off.
    QVERIFY(server.generatedBytesWritten() < 2 * kMB + 32 * kMB);

    // A HEAD answer announces a length but has no body.
    HttpRequest head = get(QStringLiteral("/file"));
    head.method = "HEAD";
    // The announced 209715200 bytes are 200 times the limit, yet the request succeeds; refusing by
    // length must therefore leave HEAD out.
    QCOMPARE(velmo::test::awaitTask(client.send(head)).headers.value("Content-Length"), QByteArray::number(200 * kMB));

    // Streams and downloads are read piece by piece: no limit.
    auto stream = velmo::test::awaitTask(client.openStream(get(QStringLiteral("/file"))));
    qint64 streamed = 0;
    // next() gives an empty optional at the end of the body, which ends the loop; a failure would
    // throw instead.
    while (auto chunk = velmo::test::awaitTask(stream.next()))
        streamed += chunk->size();
    QCOMPARE(streamed, 3 * kMB);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    velmo::test::awaitTask(client.download(get(QStringLiteral("/file")), path));
    QCOMPARE(QFileInfo(path).size(), 3 * kMB);
}

void TestHttpClient::interceptors()
{
    FakeMediaServer server;
    server.route("GET", QStringLiteral("/ok"), FakeResponse::empty(204));
    HttpClient client({.baseUrl = server.baseUrl(), .defaultHeaders = {{"Accept", "application/json"}}});
    QList<QByteArray> seenAccept;
    // Runs once the default headers are merged in, as the Accept value it sees shows, and before
    // the request goes out, so the header it adds reaches the server.
    client.addRequestInterceptor([&seenAccept](HttpRequest &request) {
        seenAccept.append(request.headers.value("Accept").value_or(QByteArray()));
        request.headers.set("X-Intercepted", "yes");
    });
    QList<HttpErrorKind> seenErrors;
    client.addErrorInterceptor([&seenErrors](const HttpError &error) { seenErrors.append(error.kind()); });

    velmo::test::awaitTask(client.send(get(QStringLiteral("/ok"))));
    QCOMPARE(server.lastRequest()->header("X-Intercepted"), QByteArray("yes"));
    // The list has exactly one entry, so the interceptor ran once for the one request sent so far.
    QCOMPARE(seenAccept, QList<QByteArray>{"application/json"});

    // No route exists for this path, so the server refuses it. The returned error is ignored
    // because only the interceptor's record matters here.
    failureOf(client, get(QStringLiteral("/missing")));
    // One entry in total: the successful request before it did not reach the error interceptor.
    QCOMPARE(seenErrors, QList<HttpErrorKind>{HttpErrorKind::BadResponse});
}

void TestHttpClient::errorTextsCarryNoQueryOrSecret()
{
    FakeMediaServer server;
    // No routes are registered, and the server answers an unknown path with 404, which provides
    // the failure.
    HttpClient client({.baseUrl = server.baseUrl()});
    HttpRequest request = get(QStringLiteral("/Videos/1/stream"));
    request.query.set(QStringLiteral("api_key"), QStringLiteral("s3cr3tToken")).set(QStringLiteral("Static"), true);
    const HttpError error = failureOf(client, request);
    QCOMPARE(error.status(), 404);
    // Covers each text form that could end up in a log: the message, the full description, the
    // address and what().
    for (const QString &text :
         {error.message(), error.toString(), error.url().toString(), QString::fromUtf8(error.what())}) {
        QVERIFY2(!text.contains(QStringLiteral("s3cr3tToken")), qPrintable(text));
        // The absence of any "?" shows that the query is dropped as a whole rather than having
        // single values masked.
        QVERIFY2(!text.contains(u'?'), qPrintable(text));
    }
    QCOMPARE(error.toString(),
             QStringLiteral("HttpError(badResponse, status 404, %1/Videos/1/stream): "
                            "The server answered with status 404")
                 .arg(server.baseUrl()));
}

void TestHttpClient::streamedBodyWithRange()
{
    // The extra 17 bytes keep the size from being a multiple of the 64 KB buffer, so the body
    // cannot divide into full pieces only.
    const QByteArray content = patternBytes(3 * 1024 * 1024 + 17);
    FakeMediaServer server;
    server.serveBytes(QStringLiteral("/file"), content, "video/webm");
    HttpClient client({.baseUrl = server.baseUrl(), .streamBufferSize = 64 * 1024});

    HttpRequest request = get(QStringLiteral("/file"));
    request.headers.set("Range", "bytes=1000-");
    // Accepts both statuses, since a server may ignore a range and send everything with 200.
    request.acceptStatus = [](int status) { return status == 200 || status == 206; };
    auto stream = velmo::test::awaitTask(client.openStream(request));
    QCOMPARE(stream.status(), 206);
    // The length of the part being sent, not of the file: 3145745 - 1000 = 3144745 bytes.
    QCOMPARE(stream.contentLength(), content.size() - 1000);
    QCOMPARE(stream.headers().value("content-type"), QByteArray("video/webm"));
    QByteArray received;
    int chunks = 0;
    while (auto chunk = velmo::test::awaitTask(stream.next())) {
        received += *chunk;
        ++chunks;
    }
    // More than one piece shows that the body was handed over in parts and not collected first.
    QVERIFY(chunks > 1);
    QCOMPARE(received, content.mid(1000));
    // Asks for the bytes as they are stored. With a compressed answer, ranges and lengths would
    // count compressed bytes and no longer match the file.
    QCOMPARE(server.lastRequest()->header("Accept-Encoding"), QByteArray("identity"));

    // A status the request does not accept ends before any body is read.
    HttpRequest pastTheEnd = request;
    // The start lies far beyond the 3145745 bytes of the file, so the server cannot satisfy the
    // range and answers 416.
    pastTheEnd.headers.set("Range", "bytes=999999999-");
    // failureOf() only covers send(), so the error from openStream() is caught here by hand.
    try {
        velmo::test::awaitTask(client.openStream(pastTheEnd));
        QFAIL("no error");
    } catch (const HttpError &error) {
        QCOMPARE(error.kind(), HttpErrorKind::BadResponse);
        QCOMPARE(error.status(), 416);
    }
}

void TestHttpClient::streamBreakingOffMidBody()
{
    FakeMediaServer server;
    FakeResponse truncated = FakeResponse::text(patternBytes(10000), "application/octet-stream");
    // The answer promises 10000 bytes and the connection closes after 4000, so the client can tell
    // a break from a regular end by the missing rest.
    truncated.dropAfterBodyBytes = 4000;
    server.route("GET", QStringLiteral("/file"), truncated);
    HttpClient client({.baseUrl = server.baseUrl()});

    auto stream = velmo::test::awaitTask(client.openStream(get(QStringLiteral("/file"))));
    QByteArray received;
    try {
        while (auto chunk = velmo::test::awaitTask(stream.next()))
            received += *chunk;
        // Reached only when next() reports a normal end, which would let a caller take a cut-off
        // file for a whole one.
        QFAIL("the stream ended as if complete");
    } catch (const HttpError &error) {
        QCOMPARE(error.kind(), HttpErrorKind::ConnectionError);
        // The headers had arrived before the break, so the error carries their status together
        // with the kind of a connection failure.
        QCOMPARE(error.status(), 200);
    }
    // Only an upper bound: how many of the 4000 bytes are handed over before the break is left
    // open.
    QVERIFY(received.size() <= 4000);
}

// The existing file has to survive both ways of failing, a break in the middle of the body and a
// refused status, and gives way only to a complete download.
void TestHttpClient::downloadReplacesOnlyOnSuccess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("poster.jpg"));
    writeFile(path, "old poster");
    FakeMediaServer server;
    server.serveBytes(QStringLiteral("/good"), "new poster", "image/jpeg");
    FakeResponse broken = FakeResponse::text(patternBytes(5000), "image/jpeg");
    broken.dropAfterBodyBytes = 100;
    server.route("GET", QStringLiteral("/broken"), broken);
    HttpClient client({.baseUrl = server.baseUrl()});

    QVERIFY_THROWS_EXCEPTION(HttpError, velmo::test::awaitTask(client.download(get(QStringLiteral("/broken")), path)));
    QCOMPARE(readFile(path), QByteArray("old poster"));
    QVERIFY_THROWS_EXCEPTION(HttpError, velmo::test::awaitTask(client.download(get(QStringLiteral("/none")), path)));
    QCOMPARE(readFile(path), QByteArray("old poster"));
    // Also checks for leftovers: after two failures the directory lists no partial file beside the
    // poster.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("poster.jpg")});

    const HttpResponse response = velmo::test::awaitTask(client.download(get(QStringLiteral("/good")), path));
    QCOMPARE(response.status, 200);
    QCOMPARE(readFile(path), QByteArray("new poster"));
}

// In append mode the status of the answer decides what happens to the file: 206 continues it and
// 200 replaces it.
void TestHttpClient::downloadAppendsToPartialOn206()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.part"));
    const QByteArray content = patternBytes(10000);
    FakeMediaServer server;
    server.serveBytes(QStringLiteral("/video"), content);
    HttpClient client({.baseUrl = server.baseUrl()});

    writeFile(path, content.left(1000));
    HttpRequest resume = get(QStringLiteral("/video"));
    // The caller sets the range itself, and its start has to equal the size on disk, here 1000
    // bytes. Another start would leave a gap or repeat bytes in the file.
    resume.headers.set("Range", "bytes=1000-");
    resume.acceptStatus = [](int status) { return status == 200 || status == 206; };
    QCOMPARE(velmo::test::awaitTask(client.download(resume, path, FileMode::AppendToPartial)).status, 206);
    // The 1000 bytes on disk and the 9000 that were appended have to join without a seam; the
    // running pattern would reveal an offset that is wrong by one.
    QCOMPARE(readFile(path), content);

    // A server that answers 200 to a range sends everything: the file starts over.
    writeFile(path, "garbage");
    // This request has no Range header, so the full 10000 bytes come with 200. Appending them
    // would leave "garbage" in front.
    QCOMPARE(
        velmo::test::awaitTask(client.download(get(QStringLiteral("/video")), path, FileMode::AppendToPartial)).status,
        200);
    QCOMPARE(readFile(path), content);
}

// Creates a QCoreApplication without a GUI, which is enough for the event loop that the network
// code and awaitTask() need. The moc file is included after it because a class with Q_OBJECT is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
