#include "support/auth_fixture.h"

#include "app/core/router/app_router.h"
#include "app/core/sources/user_repository.h"
#include "app/core/settings/settings_provider.h"
#include "support/fake_media_server.h"

#include <QTcpServer>
#include <QtTest>

using namespace velmo;
using namespace velmo::auth;
using namespace velmo::sources;
using namespace velmo::test;

namespace {

// A loopback port with nothing listening.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString failureText(const AuthState &state)
{
    return state.error() ? state.error()->message() : QString();
}

const char *kUserId = "f1e2d3c4b5a697887766554433221100";

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordSignInAddsTheSourceAndTheRouterGoesHome()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"), QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        std::shared_ptr<router::Router> router;
        auto sub = f.c().listen(core::routerProvider, std::function<void(const std::shared_ptr<router::Router> &)>(
                                                          [&](const auto &r) { router = r; }),
                                true);
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));

        awaitTask(f.controller()->login(server.baseUrl() + QLatin1Char('/'), QStringLiteral("ana"), QStringLiteral("pw")));
        const auto request = server.lastRequest();
        QVERIFY(request);
        QCOMPARE(request->jsonBody().dump(), std::string(R"({"Username":"ana","Pw":"pw"})"));

        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        const auto address = server.baseUrl();
        QCOMPARE(servers[0].id, QString::fromLatin1(kUserId) + QLatin1Char('@') + address);
        QCOMPARE(servers[0].name, QStringLiteral("ana (") + address.mid(7) + QLatin1Char(')'));
        QCOMPARE(servers[0].token, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(f.credentials->secret(servers[0].id), servers[0].token);
        QCOMPARE(f.activeId(), servers[0].id);
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));

        // The client now talks to that server with that token.
        const auto client = awaitTask(f.c().future(sources::jellyfinClientProvider));
        QVERIFY(client->connection().authorizationHeader().contains(QStringLiteral("Token=\"0123456789abcdef")));

        // Signing out (from the settings) keeps the source and leads back to the login.
        awaitTask(f.c().read(settings::settingsProvider.notifier())->logout());
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));
        QCOMPARE(f.servers().size(), 1);
    }

    void failedPasswordSignInsEndInTheErrorState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << 401 << QStringLiteral("Failure(message: Invalid username or password, error: null)");
        QTest::newRow("server error") << 500 << QStringLiteral("Failure(message: ");
    }
    void failedPasswordSignInsEndInTheErrorState()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        FakeMediaServer server;
        server.route("POST", QStringLiteral("/Users/AuthenticateByName"), FakeResponse::empty(status));
        AuthFixture f;
        awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("wrong")));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QVERIFY2(failureText(state).startsWith(expected), qPrintable(failureText(state)));
        QVERIFY(!failureText(state).contains(QStringLiteral("wrong")));
        QCOMPARE(f.servers().size(), 0);
    }

    void aPasswordIsSentOnlyToTheValidatedScheme()
    {
        FakeMediaServer server; // plain http only
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"), QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        // Without a scheme the password goes over https alone; it is not retried over http.
        awaitTask(f.controller()->login(QStringLiteral("127.0.0.1:") + QString::number(server.port()), QStringLiteral("ana"),
                                        QStringLiteral("pw")));
        QVERIFY(f.c().read(authControllerProvider).isError());
        for (const auto &r : server.requests())
            QVERIFY(r.body.isEmpty() || !r.body.contains("\"Pw\""));
    }

    void serverDownGivesTheClientsMessage()
    {
        AuthFixture f;
        awaitTask(f.controller()->login(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort()),
                                        QStringLiteral("ana"), QStringLiteral("pw")));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QVERIFY(!failureText(state).contains(QStringLiteral("Invalid username")));
    }

    void addressValidation_data()
    {
        QTest::addColumn<QString>("typed"); // %1 is the fake server's host:port
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty") << "  " << "" << "La URL del servidor no puede estar vacía";
        QTest::newRow("scheme, trailing slash kept") << "http://%1/" << "http://%1/" << "";
        QTest::newRow("no scheme: https fails, http answers") << "%1/" << "http://%1" << "";
    }
    void addressValidation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(QString, failure);
        FakeMediaServer server;
        server.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        const QString hostPort = QStringLiteral("127.0.0.1:") + QString::number(server.port());
        AuthFixture f;
        const auto result = awaitTask(f.controller()->resolveAndValidateServer(typed.arg(hostPort)));
        if (failure.isEmpty()) {
            QVERIFY2(result, result ? "" : qPrintable(result.error().toString()));
            QCOMPARE(*result, expected.arg(hostPort));
            QCOMPARE(server.lastRequest()->path, QStringLiteral("/System/Info/Public"));
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().message(), failure);
        }
    }

    void aServerWithoutAnIdIsNotValid()
    {
        FakeMediaServer server;
        server.route("GET", QStringLiteral("/System/Info/Public"), FakeResponse::json({{"ServerName", "x"}}));
        AuthFixture f;
        const auto result = awaitTask(f.controller()->resolveAndValidateServer(server.baseUrl()));
        QVERIFY(!result);
        QCOMPARE(result.error().message(), QStringLiteral("No se pudo validar el servidor"));
    }

    void quickConnect()
    {
        FakeMediaServer server;
        bool approved = false;
        server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("true"));
        server.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"), QStringLiteral("quick_connect_initiate.json"));
        server.route("GET", QStringLiteral("/QuickConnect/Connect"), [&](const RecordedRequest &) {
            return FakeResponse::fixture(approved ? QStringLiteral("quick_connect_authenticated.json")
                                                  : QStringLiteral("quick_connect_initiate.json"));
        });
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"),
                            QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        const auto started = awaitTask(f.controller()->initiateQuickConnect(server.baseUrl()));
        QVERIFY(started);
        QCOMPARE(started->code, QStringLiteral("482913"));

        const auto pending = awaitTask(f.controller()->checkQuickConnect(server.baseUrl() + QLatin1Char('/'), started->secret));
        QVERIFY(!pending);
        QCOMPARE(pending.error().message(), QStringLiteral("Autenticación pendiente"));
        QCOMPARE(f.servers().size(), 0);

        approved = true;
        const auto done = awaitTask(f.controller()->checkQuickConnect(server.baseUrl() + QLatin1Char('/'), started->secret));
        QVERIFY(done);
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0].url, server.baseUrl()); // stored without the trailing "/"
        QVERIFY(f.signedIn().has_value());
    }

    void quickConnectDisabled()
    {
        FakeMediaServer server;
        server.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("false"));
        AuthFixture f;
        const auto started = awaitTask(f.controller()->initiateQuickConnect(server.baseUrl()));
        QVERIFY(!started);
        QCOMPARE(started.error().message(), QStringLiteral("Quick Connect no está habilitado en este servidor"));
        QCOMPARE(server.requests(QByteArrayLiteral("POST"), QStringLiteral("/QuickConnect/Initiate")).size(), 0);
    }

    void addingAFileShareSignsIn()
    {
        AuthFixture f;
        FileShareInput input{QStringLiteral("sftp://nas.local"), 2222, QStringLiteral(" ana "), QStringLiteral(" pw "),
                             QString(), QString(), ServerType::sftp};
        awaitTask(f.controller()->addFtpSftpServer(input));
        const auto state = f.signedIn();
        QVERIFY(state);
        QCOMPARE(state->accessToken, QString());
        QCOMPARE(f.activeId(), QStringLiteral("sftp_nas.local_2222"));
        QCOMPARE(f.credentials->secret(QStringLiteral("sftp_nas.local_2222")), QStringLiteral(" pw "));
        QCOMPARE(f.servers()[0].name, QStringLiteral("SFTP (nas.local)"));

        // The client of a file share carries no token, and no audio preference is asked.
        QCOMPARE(awaitTask(f.c().future(audioLanguagePreferenceProvider)), std::nullopt);
    }

    void aFailedAdditionIsReported()
    {
        AuthFixture f;
        f.credentials->failNextWrite();
        awaitTask(f.controller()->addFtpSftpServer({QStringLiteral("nas"), 21, QStringLiteral("a"), QStringLiteral("pw"),
                                                    QString(), QString(), ServerType::ftp}));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QVERIFY(failureText(state).contains(QStringLiteral("Error al añadir servidor: ")));
        QCOMPARE(f.activeId(), std::nullopt);
    }

    void theAudioLanguagePreferenceComesFromTheSignedInUser()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"), QStringLiteral("authenticate_by_name.json"));
        server.routeFixture("GET", QStringLiteral("/Users/Me"), QStringLiteral("users_me.json"));
        AuthFixture f;
        awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));
        QCOMPARE(awaitTask(f.c().future(audioLanguagePreferenceProvider)), QStringLiteral("spa"));
    }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "test_sign_in.moc"
