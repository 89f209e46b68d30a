#include "app/core/router/app_router.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::sources;
using namespace velmo::core;

Q_DECLARE_METATYPE(velmo::sources::SignInState)

namespace {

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

AuthResponse ftpUser()
{
    return user(QStringLiteral("ana"), QString());
}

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
    Completion<int> ready;
    std::optional<AuthResponse> value;

    void resolve(std::optional<AuthResponse> v)
    {
        value = std::move(v);
        ready.complete(0);
    }
};

QCoro::Task<std::optional<AuthResponse>> manualSession(std::shared_ptr<ManualSession> manual)
{
    co_await manual->ready.wait();
    co_return manual->value;
}

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void redirectTable_data()
    {
        QTest::addColumn<SignInState>("auth");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // empty: stay

        const QStringList libraryLocations{QStringLiteral("/home"), QStringLiteral("/downloads"),
                                           QStringLiteral("/detail/abc"), QStringLiteral("/library/lib%2F1"),
                                           QStringLiteral("/player/%2Fmovies%2Fa.mkv"), QStringLiteral("/home?tab=1")};
        struct Case {
            const char *name;
            SignInState auth;
            const char *splash, *login, *library;
        };
        const auto signedOut = SignInState::data(std::nullopt);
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
            for (const auto &location : libraryLocations)
                QTest::addRow("%s: %s", c.name, qPrintable(location)) << c.auth << location << library;
        }
    }
    void redirectTable()
    {
        QFETCH(SignInState, auth);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(redirectFor(auth, location).value_or(QString()), expected);
    }

    void idsArePercentEncodedIntoOneSegment()
    {
        QCOMPARE(routes::playerOf(QStringLiteral("/tv/Show 1/e1.mkv")),
                 QStringLiteral("/player/%2Ftv%2FShow%201%2Fe1.mkv"));
        QCOMPARE(routes::detailOf(QStringLiteral("abc")), QStringLiteral("/detail/abc"));
    }

    void routerFollowsTheSession()
    {
        auto manual = std::make_shared<ManualSession>();
        state::Container container(
            {sessionProvider.overrideWith([manual](state::Ref) { return manualSession(manual); })});
        std::shared_ptr<router::Router> router;
        auto sub = container.listen(routerProvider, [&](const std::shared_ptr<router::Router> &r) { router = r; }, true);
        QVERIFY(router);
        QCOMPARE(router->location(), QStringLiteral("/splash"));

        manual->resolve(std::nullopt);
        QCOMPARE(router->location(), QStringLiteral("/login"));

        manual->value = jellyfinUser();
        container.invalidate(sessionProvider);
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));

        // Signing out leads every library location back to the login.
        router->pushLocation(QStringLiteral("/detail/x"));
        manual->value = std::nullopt;
        container.invalidate(sessionProvider);
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));
        QCOMPARE(router->depth(), 1);
    }

    void unknownLocationsShowTheNotFoundScreen()
    {
        router::Router r(appRoutes({}), notFoundScreen(), {});
        r.go(QStringLiteral("/nope"));
        QCOMPARE(r.currentPage()->screen(), notFoundScreen());
        r.go(QStringLiteral("/player/1"));
        QCOMPARE(r.currentPage()->screen().fileName(), QStringLiteral("VideoPlayerScreen.qml"));
    }
};

QTEST_GUILESS_MAIN(TestAppRouter)
#include "test_app_router.moc"
