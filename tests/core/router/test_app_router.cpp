/*
 * Checks routing from three sides: the redirect decision as a table of sign-in states and
 * locations, the decoding of route extras into typed payloads, and a router in a state container
 * that follows the session. The extras tests build a Router straight from appRoutes, so they need
 * no session. The container tests override sessionProvider with a hand-driven coroutine, listen to
 * routerProvider and then resolve the session; location() and depth() show what the redirect did
 * to the page stack.
 */
#include "app/core/library/catalog_source_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/router/navigation.h"
#include "app/core/router/route_extras.h"
#include "support/await_task.h"

#include <QtTest>

#include <chrono>

using namespace velmo;
using namespace velmo::sources;
using namespace velmo::core;
using namespace std::chrono_literals;
using router::ExtraMap;

// QTest stores column values by meta-type and QFETCH reads them back the same way, so these types
// have to be declared before a data table can hold them.
Q_DECLARE_METATYPE(velmo::sources::SignInState)
Q_DECLARE_METATYPE(std::any)
Q_DECLARE_METATYPE(velmo::core::PlayerRouteArgs)
Q_DECLARE_METATYPE(velmo::core::LibraryRouteArgs)

namespace {

// The media records are not built here; the router only carries pointers to them, so stand-ins
// over a byte that is never read show whether the very pointer arrives.
template <class T>
std::shared_ptr<const T> standIn()
{
    // The aliasing constructor shares ownership of the byte while get() returns its address typed
    // as T. The result may be copied and compared, but never dereferenced, because no T lives
    // there.
    auto owner = std::make_shared<const std::byte>();
    return std::shared_ptr<const T>(owner, reinterpret_cast<const T *>(owner.get()));
}

// Built once for the whole program, so the pointer placed in a data row is the same one the test
// compares with later. Equality here means the same address, not equal contents.
const auto kDownload = standIn<media::DownloadItem>();
const auto kEpisodes = standIn<QList<media::MediaItem>>();
const auto kLibraryItem = standIn<media::MediaItem>();

// How the test hands the extra over: as C++ gives it, or as QML does (a QVariant).
enum class Side { Cpp, Qml };

void navigate(router::Router &r, const QString &location, const std::any &extra, Side side)
{
    // A QML row must hold exactly a QVariant inside its std::any, or any_cast throws
    // std::bad_any_cast. Handing go() the bare QVariant matters: 90000 then counts as
    // milliseconds, while a plain int from C++ does not.
    if (side == Side::Qml)
        r.go(location, std::any_cast<QVariant>(extra));
    else
        r.go(location, extra);
}

// Builds the payload a row expects. The item id is fixed to the decoded form of the location
// playerExtras() opens, so a row states just what its extra adds.
PlayerRouteArgs player(std::optional<std::chrono::milliseconds> start, std::optional<QString> path = std::nullopt,
                       std::shared_ptr<const media::DownloadItem> download = {},
                       std::shared_ptr<const QList<media::MediaItem>> episodes = {})
{
    return {QStringLiteral("/tv/e 1.mkv"), start, std::move(path), std::move(download), std::move(episodes)};
}

AuthResponse user(const QString &id, const QString &token)
{
    AuthResponse r;
    r.user.id = id;
    r.user.name = id;
    r.accessToken = token;
    r.serverId = QStringLiteral("http://media:8096");
    return r;
}

AuthResponse jellyfinUser()
{
    return user(QStringLiteral("u1"), QStringLiteral("token"));
}

// A user without an access token still counts as signed in: the redirect table sends this one from
// /login to /home like any other.
AuthResponse ftpUser()
{
    return user(QStringLiteral("ana"), QString());
}

// The optional separates two finished loads: one holding a user means signed in, while
// data(std::nullopt) means the load is done and nobody is signed in.
SignInState signedIn(AuthResponse r)
{
    return SignInState::data(std::optional<AuthResponse>(std::move(r)));
}

SignInState failed()
{
    return SignInState::error(std::make_exception_ptr(Error(QStringLiteral("keychain locked"))));
}

// A session the tests drive by hand: the first build waits for resolve(); later builds (after
// an invalidation) give the value set last.
struct ManualSession {
    // The int carries no meaning; completing it just releases the waiting build. It stays
    // completed, so a test calls resolve() once and afterwards changes value and invalidates the
    // provider.
    Completion<int> ready;
    std::optional<AuthResponse> value;

    void resolve(std::optional<AuthResponse> v)
    {
        // The value is stored before complete(), because completing can resume the waiting
        // coroutine at once, and that coroutine reads value as its next step.
        value = std::move(v);
        ready.complete(0);
    }
};

// Taking the shared_ptr by value keeps the session alive in the coroutine frame while the build is
// suspended, whatever happens to the caller's copy.
QCoro::Task<std::optional<AuthResponse>> manualSession(std::shared_ptr<ManualSession> manual)
{
    co_await manual->ready.wait();
    co_return manual->value;
}

QCoro::Task<std::shared_ptr<catalog::OfflineMediaRepository>> emptyOfflineCatalogue(std::shared_ptr<int> builds)
{
    // The counter is shared with the test, which compares it before and after a navigation to tell
    // a rebuilt catalogue from a kept one.
    ++*builds;
    co_return std::make_shared<catalog::OfflineMediaRepository>(QList<media::DownloadItem>{},
                                                                nlohmann::ordered_json::object());
}

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Crosses nine sign-in states with nine locations, giving 81 rows. The six library locations
    // share one expected target per state, so a new one needs just an entry in the list.
    void redirectTable_data()
    {
        QTest::addColumn<SignInState>("auth");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // empty: stay

        const QStringList libraryLocations{QStringLiteral("/home"),
                                           QStringLiteral("/downloads"),
                                           QStringLiteral("/detail/abc"),
                                           QStringLiteral("/library/lib%2F1"),
                                           QStringLiteral("/player/%2Fmovies%2Fa.mkv"),
                                           QStringLiteral("/home?tab=1")};
        struct Case {
            const char *name;
            SignInState auth;
            const char *splash, *login, *library;
        };
        const auto signedOut = SignInState::data(std::nullopt);
        // Refreshing and reloading are treated differently. A signed-in user who is refreshing
        // stays on /home, but the same user reloading is sent from /home to /login. On /splash a
        // settled signed-out state leads to /login, while a refreshing or reloading one waits
        // there.
        const std::vector<Case> cases{
            {"first load", SignInState::loading(), "", "/splash", "/splash"},
            {"signed out", signedOut, "/login", "", "/login"},
            {"signed out, refreshing", signedOut.asRefreshing(), "", "", "/login"},
            {"signed in", signedIn(jellyfinUser()), "/home", "/home", ""},
            {"signed in with an empty token", signedIn(ftpUser()), "/home", "/home", ""},
            {"signed in, refreshing", signedIn(jellyfinUser()).asRefreshing(), "/home", "/home", ""},
            {"reloading after a change", signedIn(jellyfinUser()).asReloading(), "", "", "/login"},
            {"failed", failed(), "/login", "", "/login"},
            {"failed, reloading", failed().asReloading(), "", "", "/login"},
        };
        for (const auto &c : cases) {
            const auto splash = QString::fromLatin1(c.splash);
            const auto login = QString::fromLatin1(c.login);
            const auto library = QString::fromLatin1(c.library);
            QTest::addRow("%s: /splash", c.name) << c.auth << QStringLiteral("/splash") << splash;
            QTest::addRow("%s: /login", c.name) << c.auth << QStringLiteral("/login") << login;
            // "/login" with a query is not "/login".
            QTest::addRow("%s: /login?x=1", c.name) << c.auth << QStringLiteral("/login?x=1") << library;
            // The location goes in as an argument to %s and not as part of the format, so the %2F
            // in some of them is printed as it is.
            for (const auto &location : libraryLocations)
                QTest::addRow("%s: %s", c.name, qPrintable(location)) << c.auth << location << library;
        }
    }
    void redirectTable()
    {
        QFETCH(SignInState, auth);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        // redirectFor() returns no value when the location may stay; value_or turns that into the
        // empty string the rows use.
        QCOMPARE(redirectFor(auth, location).value_or(QString()), expected);
    }

    void idsArePercentEncodedIntoOneSegment()
    {
        // Each slash becomes %2F and the space %20, so a whole path fits the single :itemId
        // segment of the route.
        QCOMPARE(routes::playerOf(QStringLiteral("/tv/Show 1/e1.mkv")),
                 QStringLiteral("/player/%2Ftv%2FShow%201%2Fe1.mkv"));
        QCOMPARE(routes::detailOf(QStringLiteral("abc")), QStringLiteral("/detail/abc"));
    }

    // QML's handle drives the container's router; a location built from no id goes nowhere.
    void theQmlHandleDrivesTheRunsRouter()
    {
        auto manual = std::make_shared<ManualSession>();
        state::Container container(
            {sessionProvider.overrideWith([manual](state::Ref) { return manualSession(manual); })});
        std::shared_ptr<router::Router> router;
        auto sub = container.listen(
            routerProvider, [&](const std::shared_ptr<router::Router> &r) { router = r; }, true);
        manual->resolve(jellyfinUser());
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));

        // The handle keeps working on the container it is given by pointer, and reaches the same
        // router the listener received: what is pushed through navigation shows up in
        // router->location().
        AppNavigation navigation(&container);
        QCOMPARE(navigation.home(), routes::home);
        QCOMPARE(navigation.playerOf(QStringLiteral("/a b.mkv")), QStringLiteral("/player/%2Fa%20b.mkv"));
        QCOMPARE(navigation.detailOf(QString()), QString());
        navigation.push(navigation.detailOf(QString()));
        QCOMPARE(router->depth(), 1);
        // Home is the only page, so there is nothing to pop and the call reports false. Once a
        // library page lies on top, the same call succeeds.
        QVERIFY(!navigation.pop());

        navigation.push(navigation.libraryOf(QStringLiteral("lib/1")));
        QCOMPARE(router->location(), QStringLiteral("/library/lib%2F1"));
        QVERIFY(navigation.pop());
        navigation.push(navigation.downloads());
        // go() replaces the stack where push() adds to it: home with downloads on top is two pages
        // deep, and afterwards the depth is 1 again.
        navigation.go(navigation.home());
        QCOMPARE(router->location(), QStringLiteral("/home"));
        QCOMPARE(router->depth(), 1);
    }

    void routerFollowsTheSession()
    {
        auto manual = std::make_shared<ManualSession>();
        state::Container container(
            {sessionProvider.overrideWith([manual](state::Ref) { return manualSession(manual); })});
        std::shared_ptr<router::Router> router;
        // The final true runs the listener straight away with the current router; without it the
        // pointer could still be null at the check below.
        auto sub = container.listen(
            routerProvider, [&](const std::shared_ptr<router::Router> &r) { router = r; }, true);
        QVERIFY(router);
        // The session build is still suspended, so the state is a first load, which is allowed to
        // stay on the splash.
        QCOMPARE(router->location(), QStringLiteral("/splash"));

        manual->resolve(std::nullopt);
        // Compared without waiting: completing the session has to carry through to the redirect
        // before resolve() returns.
        QCOMPARE(router->location(), QStringLiteral("/login"));

        // The new value is set before invalidate(), since the rebuilt session no longer waits for
        // resolve() and may read it at once. The redirect can take a few turns of the event loop,
        // hence QTRY_COMPARE.
        manual->value = jellyfinUser();
        container.invalidate(sessionProvider);
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));

        // Signing out leads every library location back to the login.
        router->push(QStringLiteral("/detail/x"));
        manual->value = std::nullopt;
        container.invalidate(sessionProvider);
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));
        // The detail page had made the stack two deep. A depth of 1 shows the redirect replaced
        // it, leaving no library page under the login to pop back to.
        QCOMPARE(router->depth(), 1);
    }

    void leavingThePlayerRebuildsTheOfflineCatalogue()
    {
        auto manual = std::make_shared<ManualSession>();
        auto builds = std::make_shared<int>(0);
        state::Container container(
            {sessionProvider.overrideWith([manual](state::Ref) { return manualSession(manual); }),
             library::offlineCatalogProvider.overrideWith(
                 [builds](state::Ref) { return emptyOfflineCatalogue(builds); })});
        std::shared_ptr<router::Router> router;
        auto sub = container.listen(
            routerProvider, [&](const std::shared_ptr<router::Router> &r) { router = r; }, true);
        manual->resolve(jellyfinUser());
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));
        // Awaiting the future makes sure any pending build has finished before the counter is
        // read; otherwise an invalidated catalogue might not have been rebuilt yet.
        test::awaitTask(container.future(library::offlineCatalogProvider));
        QCOMPARE(*builds, 1);

        // A detail page makes the same round trip first, so the later rise from 1 to 2 can be put
        // down to the player and not to popping as such.
        router->push(routes::detailOf(QStringLiteral("x")));
        router->pop();
        test::awaitTask(container.future(library::offlineCatalogProvider));
        QCOMPARE(*builds, 1); // only the player's exit refreshes it
        router->push(routes::playerOf(QStringLiteral("x")));
        router->pop();
        test::awaitTask(container.future(library::offlineCatalogProvider));
        QCOMPARE(*builds, 2);
    }

    void playerExtras_data()
    {
        QTest::addColumn<std::any>("extra");
        QTest::addColumn<int>("side");
        QTest::addColumn<PlayerRouteArgs>("expected");
        QTest::addColumn<QString>("error"); // empty: the screen is built

        // The side column holds an int, so the enum is converted here and turned back with
        // Side(side) in the test.
        const auto cpp = int(Side::Cpp);
        const auto qml = int(Side::Qml);
        const QString path = QStringLiteral("/downloads/e1.mkv");
        const auto none = player(std::nullopt);
        const auto full = player(90s, path, kDownload, kEpisodes);
        // The values have to be streamed in the order the columns were added: extra, side,
        // expected, error.
        auto row = [](const char *name, std::any extra, int side, PlayerRouteArgs expected, const char *error = "") {
            QTest::newRow(name) << std::move(extra) << side << std::move(expected) << QString::fromUtf8(error);
        };

        row("nothing", std::any(), cpp, none);
        // std::any keeps the exact type, so 90s is held as seconds and the 1500ms below as
        // milliseconds. The decoder has to recognise both.
        row("duration", std::any(90s), cpp, player(90s));
        row("duration in milliseconds", std::any(1500ms), cpp, player(1500ms));
        row("map with every entry",
            std::any(ExtraMap{{QStringLiteral("startPosition"), std::any(90s)},
                              {QStringLiteral("offlinePath"), std::any(path)},
                              {QStringLiteral("offlineDownload"), std::any(kDownload)},
                              {QStringLiteral("episodePlaylist"), std::any(kEpisodes)}}),
            cpp, full);
        row("map with only offlinePath", std::any(ExtraMap{{QStringLiteral("offlinePath"), std::any(path)}}), cpp,
            player(std::nullopt, path));
        // Entries are read independently: a download record arrives without offlinePath, and the
        // path stays unset instead of being taken from the record.
        row("map with a download record and no path",
            std::any(ExtraMap{{QStringLiteral("offlineDownload"), std::any(kDownload)},
                              {QStringLiteral("startPosition"), std::any(5s)}}),
            cpp, player(5s, std::nullopt, kDownload));
        row("map with only an episode list",
            std::any(ExtraMap{{QStringLiteral("episodePlaylist"), std::any(kEpisodes)}}), cpp,
            player(std::nullopt, std::nullopt, {}, kEpisodes));
        // A key whose std::any is empty counts the same as a missing key, not as an entry of the
        // wrong kind.
        row("map with entries set to nothing",
            std::any(
                ExtraMap{{QStringLiteral("startPosition"), std::any()}, {QStringLiteral("offlinePath"), std::any()}}),
            cpp, none);
        row("empty map", std::any(ExtraMap{}), cpp, none);
        row("QVariantMap from C++",
            std::any(QVariantMap{{QStringLiteral("startPosition"), QVariant::fromValue(90s)},
                                 {QStringLiteral("offlinePath"), path},
                                 {QStringLiteral("offlineDownload"), QVariant::fromValue(kDownload)},
                                 {QStringLiteral("episodePlaylist"), QVariant::fromValue(kEpisodes)}}),
            cpp, full);
        // An unsupported value as the whole extra is ignored without an error. Inside a map the
        // rule is stricter: a known key with the wrong kind of value is reported.
        row("plain text", std::any(path), cpp, none);
        row("a number from C++ is no duration", std::any(5000), cpp, none);
        row("a media item", std::any(kLibraryItem), cpp, none);

        // A number from QML is read as milliseconds, so 90000 becomes 90 s. The 5000 passed from
        // C++ above gives no start position, as C++ callers can pass a real duration.
        row("QML number of milliseconds", std::any(QVariant(90000)), qml, player(90s));
        row("QML object",
            std::any(QVariant(QVariantMap{{QStringLiteral("startPosition"), 90000},
                                          {QStringLiteral("offlinePath"), path},
                                          {QStringLiteral("offlineDownload"), QVariant::fromValue(kDownload)},
                                          {QStringLiteral("episodePlaylist"), QVariant::fromValue(kEpisodes)}})),
            qml, full);
        // JavaScript null reaches C++ as a QVariant holding nullptr and undefined as an invalid
        // QVariant; both have to mean no entry.
        row("QML object with null entries",
            std::any(QVariant(QVariantMap{{QStringLiteral("startPosition"), QVariant::fromValue(nullptr)},
                                          {QStringLiteral("offlinePath"), QVariant()}})),
            qml, none);
        row("QML text", std::any(QVariant(path)), qml, none);
        row("QML null", std::any(QVariant::fromValue(nullptr)), qml, none);

        // Map entries of the wrong kind fail the build.
        const auto failing = [&](const char *name, const char *entry, QVariant value, int side, const char *error) {
            // Wraps the one bad entry as its side would send it: a QVariant inside an ExtraMap for
            // C++, or a QVariantMap inside a QVariant for QML.
            std::any extra = side == cpp ? std::any(ExtraMap{{QLatin1String(entry), std::any(value)}})
                                         : std::any(QVariant(QVariantMap{{QLatin1String(entry), value}}));
            // The none only fills the column, because playerExtras() returns before reading
            // expected when an error is due.
            row(name, extra, side, none, error);
        };
        failing("startPosition as text", "startPosition", QVariant(QStringLiteral("90")), qml,
                "\"startPosition\" must be a duration or nothing, not text");
        // The same 90000 is accepted in the QML object above. The side it comes from decides, even
        // though the entry is a QVariant in both cases.
        failing("startPosition as a C++ number", "startPosition", QVariant(90000), cpp,
                "\"startPosition\" must be a duration or nothing, not a number");
        failing("offlinePath as a number", "offlinePath", QVariant(3), qml,
                "\"offlinePath\" must be text or nothing, not a number");
        // Common kinds get a plain word in the message, such as text or a number; other types are
        // named by their C++ type.
        failing("offlinePath as a URL", "offlinePath", QVariant(QUrl(QStringLiteral("file:///a.mkv"))), cpp,
                "\"offlinePath\" must be text or nothing, not QUrl");
        failing("offlineDownload as a media item", "offlineDownload", QVariant::fromValue(kLibraryItem), cpp,
                "\"offlineDownload\" must be a download record or nothing, not std::shared_ptr<const "
                "velmo::media::MediaItem>");
        // Pointers to const and to mutable records are different meta-types, so this is refused
        // although C++ would convert one to the other. The pointer is also empty, which shows that
        // the type is judged and a null of the wrong type is not taken as nothing.
        failing("offlineDownload as a mutable record", "offlineDownload",
                QVariant::fromValue(std::shared_ptr<media::DownloadItem>()), cpp,
                "\"offlineDownload\" must be a download record or nothing, not "
                "std::shared_ptr<velmo::media::DownloadItem>");
        failing("offlineDownload as text", "offlineDownload", QVariant(path), qml,
                "\"offlineDownload\" must be a download record or nothing, not text");
        // The array is refused even though its element is a media item: the playlist must arrive
        // as one shared pointer to a QList.
        failing("episodePlaylist as a JS array", "episodePlaylist",
                QVariant(QVariantList{QVariant::fromValue(kLibraryItem)}), qml,
                "\"episodePlaylist\" must be a list of media items or nothing, not a list");
        failing("episodePlaylist as one item", "episodePlaylist", QVariant::fromValue(kLibraryItem), cpp,
                "\"episodePlaylist\" must be a list of media items or nothing, not std::shared_ptr<const "
                "velmo::media::MediaItem>");
        // One bad entry discards the whole extra. The valid offlinePath is dropped too, and the
        // payload keeps just the item id and the error.
        row("std::any entry of another type",
            std::any(ExtraMap{{QStringLiteral("offlinePath"), std::any(path)},
                              {QStringLiteral("episodePlaylist"), std::any(7)}}),
            cpp, none, "\"episodePlaylist\" must be a list of media items or nothing, not int");
    }
    void playerExtras()
    {
        QFETCH(std::any, extra);
        QFETCH(int, side);
        QFETCH(PlayerRouteArgs, expected);
        QFETCH(QString, error);
        router::Router r(appRoutes({}), notFoundScreen(), {});
        navigate(r, routes::playerOf(QStringLiteral("/tv/e 1.mkv")), extra, Side(side));
        auto *page = r.currentPage();
        QCOMPARE(page->screen().fileName(), QStringLiteral("VideoPlayerScreen.qml"));
        // A wrong kind still builds the player, which shows the error in its failure layer.
        QVERIFY2(page->buildError().isEmpty(), qPrintable(page->buildError()));
        // payloadAs() gives null when the page holds another payload type, so this check has to
        // come before the dereference.
        QVERIFY(page->payloadAs<PlayerRouteArgs>());
        const auto &args = *page->payloadAs<PlayerRouteArgs>();
        if (!error.isEmpty()) {
            QCOMPARE(args.extraError, QStringLiteral("The extra of /player/:itemId: ") + error);
            // The message was compared above, so it is copied into the expected value; what this
            // line proves is that the id survives and the other fields are empty.
            QCOMPARE(args, (PlayerRouteArgs{QStringLiteral("/tv/e 1.mkv"), {}, {}, {}, {}, args.extraError}));
            return;
        }
        QCOMPARE(args.extraError, QString());
        QCOMPARE(args.itemId, expected.itemId);
        QCOMPARE(args.startPosition, expected.startPosition);
        QCOMPARE(args.offlinePath, expected.offlinePath);
        // Shared pointers compare by address, so this passes only if the very record from the
        // extra arrived, not a copy.
        QCOMPARE(args.offlineDownload, expected.offlineDownload);
        QCOMPARE(args.episodePlaylist, expected.episodePlaylist);
    }

    void libraryExtras_data()
    {
        QTest::addColumn<std::any>("extra");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("withItem");
        QTest::addColumn<QString>("error");
        const auto prefix =
            QStringLiteral("The extra of /library/:libraryId must be the library's media item or nothing, not ");
        QTest::newRow("item") << std::any(kLibraryItem) << int(Side::Cpp) << true << QString();
        QTest::newRow("item through QML")
            << std::any(QVariant::fromValue(kLibraryItem)) << int(Side::Qml) << true << QString();
        QTest::newRow("nothing") << std::any() << int(Side::Cpp) << false << QString();
        QTest::newRow("QML undefined") << std::any(QVariant()) << int(Side::Qml) << false << QString();
        // Unlike the player route, which ignores plain text, the library route accepts its media
        // item or nothing and reports everything else here as an error.
        QTest::newRow("text") << std::any(QStringLiteral("Films")) << int(Side::Cpp) << false
                              << prefix + QStringLiteral("text");
        // The const stands after the type name here because the value is a bare std::any. The
        // player rows that pass pointers in a QVariant expect Qt's spelling, with const in front.
        QTest::newRow("download record") << std::any(kDownload) << int(Side::Cpp) << false
                                         << prefix
                + QStringLiteral("std::shared_ptr<velmo::media::DownloadItem const>");
        QTest::newRow("QML object") << std::any(QVariant(QVariantMap{{QStringLiteral("id"), 1}})) << int(Side::Qml)
                                    << false << prefix + QStringLiteral("a map");
    }
    void libraryExtras()
    {
        QFETCH(std::any, extra);
        QFETCH(int, side);
        QFETCH(bool, withItem);
        QFETCH(QString, error);
        router::Router r(appRoutes({}), notFoundScreen(), {});
        navigate(r, routes::libraryOf(QStringLiteral("lib/1")), extra, Side(side));
        auto *page = r.currentPage();
        // A bad extra is a build error on this route and leaves the page without a payload. The
        // player route instead carries the message in its payload, so the two tests look in
        // different places.
        QCOMPARE(page->buildError(), error);
        if (!error.isEmpty()) {
            QVERIFY(!page->payloadAs<LibraryRouteArgs>());
            return;
        }
        QVERIFY(page->payloadAs<LibraryRouteArgs>());
        // The location was built with lib%2F1, so finding lib/1 in the payload shows the id is
        // decoded on the way in.
        QCOMPARE(*page->payloadAs<LibraryRouteArgs>(),
                 (LibraryRouteArgs{QStringLiteral("lib/1"), withItem ? kLibraryItem : nullptr}));
    }

    void redirectedPushesDoNotStackLogins()
    {
        auto manual = std::make_shared<ManualSession>();
        state::Container container(
            {sessionProvider.overrideWith([manual](state::Ref) { return manualSession(manual); })});
        std::shared_ptr<router::Router> router;
        auto sub = container.listen(
            routerProvider, [&](const std::shared_ptr<router::Router> &r) { router = r; }, true);
        QCOMPARE(router->navigatorKey(), &rootNavigatorKey);

        // While the sign-in state first loads, pushes stay on the splash.
        auto *splash = router->currentPage();
        // The push to /home is redirected to /splash, which is already showing. Comparing page
        // pointers shows the page was kept; a rebuilt splash would have the same location.
        router->push(routes::home);
        QCOMPARE(router->depth(), 1);
        QCOMPARE(router->currentPage(), splash);

        manual->resolve(std::nullopt);
        QCOMPARE(router->location(), QStringLiteral("/login"));
        auto *login = router->currentPage();

        // Each of the three pushes is redirected to /login. If each added a page the depth would
        // be 4, and a new login page would lose what the user had typed.
        router->push(routes::detailOf(QStringLiteral("x")));
        router->push(routes::playerOf(QStringLiteral("x")), QVariant(5000));
        router->push(routes::home);
        QCOMPARE(router->depth(), 1);
        QCOMPARE(router->currentPage(), login); // the sign-in in progress is kept
    }

    void unknownLocationsShowTheNotFoundScreen()
    {
        router::Router r(appRoutes({}), notFoundScreen(), {});
        r.go(QStringLiteral("/nope"));
        QCOMPARE(r.currentPage()->screen(), notFoundScreen());
        // A known location after the unknown one shows that the fallback screen does not stick to
        // the router.
        r.go(QStringLiteral("/player/1"));
        QCOMPARE(r.currentPage()->screen().fileName(), QStringLiteral("VideoPlayerScreen.qml"));
    }
};

// A QCoreApplication is enough: it supplies the event loop that the waiting checks need, and
// screens are compared by URL without loading any QML.
QTEST_GUILESS_MAIN(TestAppRouter)
#include "test_app_router.moc"
