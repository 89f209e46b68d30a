/*
 * Drives the sign-in controller end to end against a fake media server on loopback, covering
 * password sign-in, Quick Connect, file shares and address validation, and checks what each
 * attempt leaves behind. A test scripts the server's answers, builds a fixture, awaits a
 * controller call, then reads the auth state, the source list, the preference store and the
 * credential store. Tests share no state, since each builds its own fixture, and where a server is
 * used it is declared first so that it outlives the fixture. Failed attempts are judged by two
 * things: the message in the error state and the absence of stored sources or secrets.
 */
#include "support/auth_fixture.h"

#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/user_repository.h"
#include "platform/storage/keychain_credential_store.h"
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
    // Port 0 lets the system pick a free port. The number is read before probe is destroyed on
    // return, and that destruction closes the socket, so a later connection to the port finds no
    // listener. Another process could take the port in between, so use the number soon.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Gives an empty string when the state holds no error, so a caller that needs a failure must check
// isError() or test for non-empty text as well.
QString failureText(const AuthState &state)
{
    return state.error() ? state.error()->message() : QString();
}

// The user id expected from authenticate_by_name.json. A source id is built from it as user id,
// "@", then the server address, so this constant and the fixture have to change together.
const char *kUserId = "f1e2d3c4b5a697887766554433221100";

// What a failed sign-in may leave in the preference store: the device's own id, nothing else.
QStringList storedKeys(storage::PreferenceStore &store)
{
    // Works on the returned list and leaves the store itself untouched. Comparing the result with
    // an empty list makes a test fail on any leftover key, including one added to the app later.
    auto keys = store.keys();
    keys.removeAll(QStringLiteral("app_device_id"));
    return keys;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row, reading its columns with QFETCH by the exact
// column name and type. QVERIFY and QCOMPARE return from the slot on failure, which is why they
// can guard a dereference on the following line.
class TestSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordSignInAddsTheSourceAndTheRouterGoesHome()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        std::shared_ptr<router::Router> router;
        // The listener has to have filled router by the time listen returns, because the next
        // check dereferences it at once. It also replaces router whenever a new one is published,
        // so the later checks look at the current router.
        auto sub = f.c().listen(
            core::routerProvider,
            std::function<void(const std::shared_ptr<router::Router> &)>([&](const auto &r) { router = r; }), true);
        // Navigation follows the auth state through the event loop, so the location is polled with
        // QTRY_COMPARE instead of being read once. Starting at /login proves that the later /home
        // results from the sign-in.
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));

        // The address is typed with a trailing slash on purpose: the id and name checked below are
        // built from the address without it, so one server typed in two ways gives one source.
        awaitTask(
            f.controller()->login(server.baseUrl() + QLatin1Char('/'), QStringLiteral("ana"), QStringLiteral("pw")));
        const auto request = server.lastRequest();
        QVERIFY(request);
        // Compares the whole serialized body, so an extra field, a renamed field or a different
        // order of fields fails here.
        QCOMPARE(request->jsonBody().dump(), std::string(R"({"Username":"ana","Pw":"pw"})"));

        const auto servers = f.servers();
        QCOMPARE(servers.size(), 1);
        const auto address = server.baseUrl();
        QCOMPARE(servers[0].id, QString::fromLatin1(kUserId) + QLatin1Char('@') + address);
        QCOMPARE(servers[0].name, QStringLiteral("ana (") + address.mid(7) + QLatin1Char(')'));
        QCOMPARE(servers[0].token, QStringLiteral("0123456789abcdef0123456789abcdef"));
        // The credential store is keyed by the source id, so the secret is found again only if the
        // id in the list and the id used for the write agree.
        QCOMPARE(f.credentials->secret(servers[0].id), servers[0].token);
        QCOMPARE(f.activeId(), servers[0].id);
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));

        // The client now talks to that server with that token.
        const auto client = awaitTask(f.c().future(sources::jellyfinClientProvider));
        // The searched text has an opening quote but no closing one, so it matches on the first
        // sixteen characters of the token.
        QVERIFY(client->connection().authorizationHeader().contains(QStringLiteral("Token=\"0123456789abcdef")));

        // Signing out (from the settings) keeps the source and leads back to the login.
        awaitTask(f.c().read(settings::settingsProvider.notifier())->logout());
        QTRY_COMPARE(router->location(), QStringLiteral("/login"));
        QCOMPARE(f.servers().size(), 1);
    }

    void failedPasswordSignInsEndInTheErrorState_data()
    {
        // The expected column holds the complete failure text. %1 stands for the fake server's
        // address, whose port is known only once the server runs, so the test fills it in. A 401
        // is translated into a message about the credentials and carries no inner error, while a
        // 500 keeps the client's exception with its status and path.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << 401
                                        << QStringLiteral(
                                               "Failure(message: Invalid username or password, error: null)");
        QTest::newRow("server error") << 500
                                      << QStringLiteral(
                                             "Failure(message: The server answered with status 500, error: "
                                             "JellyfinException(JellyfinErrorType.serverError) status=500 "
                                             "path=%1/Users/AuthenticateByName The server answered with status 500)");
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
        QCOMPARE(failureText(state), expected.arg(server.baseUrl()));
        // The password typed in this test is the word "wrong", so this shows that it is not echoed
        // in the failure. A new expected message containing that word would break the check.
        QVERIFY(!failureText(state).contains(QStringLiteral("wrong")));
        QCOMPARE(f.servers().size(), 0);
        // A failed sign-in leaves nothing behind.
        QCOMPARE(storedKeys(*f.store), QStringList{});
        QVERIFY(f.credentials->keys().isEmpty());
    }

    void aPasswordIsSentOnlyToTheValidatedScheme()
    {
        FakeMediaServer server; // plain http only
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        // Without a scheme the password goes over https alone; it is not retried over http.
        awaitTask(f.controller()->login(QStringLiteral("127.0.0.1:") + QString::number(server.port()),
                                        QStringLiteral("ana"), QStringLiteral("pw")));
        // The loop below also passes when the server recorded no request, so this check is needed
        // to show that the sign-in itself did not go through over http.
        QVERIFY(f.c().read(authControllerProvider).isError());
        for (const auto &r : server.requests())
            QVERIFY(r.body.isEmpty() || !r.body.contains("\"Pw\""));
    }

    void serverDownGivesTheClientsMessage()
    {
        AuthFixture f;
        // Nothing answers on this port, so the failure comes from the connection and not from a
        // status code. It must not be reported as bad credentials, which would send the user
        // looking in the wrong place.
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
        QTest::newRow("empty") << "  "
                               << ""
                               << "La URL del servidor no puede estar vacía";
        QTest::newRow("scheme, trailing slash kept") << "http://%1/"
                                                     << "http://%1/"
                                                     << "";
        QTest::newRow("no scheme: https fails, http answers") << "%1/"
                                                              << "http://%1"
                                                              << "";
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
            // The conditional keeps error() from being called on a result that holds a value.
            QVERIFY2(result, result ? "" : qPrintable(result.error().toString()));
            QCOMPARE(*result, expected.arg(hostPort));
            // The returned address alone could come from string handling, so the recorded request
            // proves that the server was really asked.
            QCOMPARE(server.lastRequest()->path, QStringLiteral("/System/Info/Public"));
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().message(), failure);
        }
    }

    void aServerWithoutAnIdIsNotValid()
    {
        FakeMediaServer server;
        // The answer is a successful, well-formed JSON object that has a name but no id.
        // Reachability and valid JSON are therefore not enough for an address to be accepted.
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
        server.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"),
                            QStringLiteral("quick_connect_initiate.json"));
        // The handler captures approved by reference and runs for each request, so flipping the
        // flag later changes the answer to the next poll without registering the route again.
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

        // A code that is still waiting for approval comes back as an error with its own message,
        // not as an empty success. Callers that poll have to tell this message from a real
        // failure. Nothing may be stored at this stage.
        const auto pending =
            awaitTask(f.controller()->checkQuickConnect(server.baseUrl() + QLatin1Char('/'), started->secret));
        QVERIFY(!pending);
        QCOMPARE(pending.error().message(), QStringLiteral("Autenticación pendiente"));
        QCOMPARE(f.servers().size(), 0);

        // Same address and same secret as before, so approval on the server is the only thing that
        // differs. This time the check goes on to exchange the secret for a session and stores the
        // source.
        approved = true;
        const auto done =
            awaitTask(f.controller()->checkQuickConnect(server.baseUrl() + QLatin1Char('/'), started->secret));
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
        // The server must be asked whether Quick Connect is enabled before a code is requested.
        // Counting the POSTs proves that the refusal came from that first answer and not from a
        // failed Initiate call.
        QCOMPARE(server.requests(QByteArrayLiteral("POST"), QStringLiteral("/QuickConnect/Initiate")).size(), 0);
    }

    void addingAFileShareSignsIn()
    {
        AuthFixture f;
        // The input is untidy on purpose. The host carries a scheme, which must not reach the id:
        // type, bare host and port give sftp_nas.local_2222. The password has spaces at both ends,
        // and these are part of the secret, so it must be stored as " pw " without trimming.
        FileShareInput input{QStringLiteral("sftp://nas.local"),
                             2222,
                             QStringLiteral(" ana "),
                             QStringLiteral(" pw "),
                             QString(),
                             QString(),
                             ServerType::sftp};
        awaitTask(f.controller()->addFtpSftpServer(input));
        const auto state = f.signedIn();
        QVERIFY(state);
        // Being signed in does not imply having a token. A file share gives a session with an
        // empty access token, and its password is found in the credential store under the source
        // id.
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
        // Makes the credential write fail while the source is being added. The failure has to
        // surface in the auth state with its prefix, and no source may become active without its
        // secret.
        f.credentials->failNextWrite();
        awaitTask(f.controller()->addFtpSftpServer({QStringLiteral("nas"), 21, QStringLiteral("a"),
                                                    QStringLiteral("pw"), QString(), QString(), ServerType::ftp}));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QVERIFY(failureText(state).contains(QStringLiteral("Error al añadir servidor: ")));
        QCOMPARE(f.activeId(), std::nullopt);
    }

    void theAudioLanguagePreferenceComesFromTheSignedInUser()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        server.routeFixture("GET", QStringLiteral("/Users/Me"), QStringLiteral("users_me.json"));
        AuthFixture f;
        awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));
        // The value comes from the user's profile at /Users/Me, which is a separate request from
        // the sign-in, so both routes are needed.
        QCOMPARE(awaitTask(f.c().future(audioLanguagePreferenceProvider)), QStringLiteral("spa"));
    }

    // An answer the server calls a success but that could not make a session.
    void incompleteSignInAnswersStoreNothing_data()
    {
        QTest::addColumn<bool>("quickConnect");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray noToken = R"({"User":{"Id":"u1","Name":"ana"},"ServerId":"s"})";
        const QByteArray numberToken = R"({"User":{"Id":"u1","Name":"ana"},"AccessToken":42,"ServerId":"s"})";
        const QByteArray noUser = R"({"AccessToken":"0123456789abcdef","ServerId":"s"})";
        const QByteArray noUserId = R"({"User":{"Name":"ana"},"AccessToken":"0123456789abcdef","ServerId":"s"})";
        // Two ways of signing in times four broken answers gives eight rows. Both ways must apply
        // the same checks to the answer, and a token of the wrong JSON type, such as the number
        // 42, counts as no token instead of being turned into text.
        for (bool qc : {false, true}) {
            const char *way = qc ? "quick connect" : "password";
            QTest::addRow("%s, no token", way) << qc << noToken;
            QTest::addRow("%s, token not a text", way) << qc << numberToken;
            QTest::addRow("%s, no user", way) << qc << noUser;
            QTest::addRow("%s, no user id", way) << qc << noUserId;
        }
    }
    void incompleteSignInAnswersStoreNothing()
    {
        QFETCH(bool, quickConnect);
        QFETCH(QByteArray, answer);
        FakeMediaServer server;
        server.route("POST", QStringLiteral("/Users/AuthenticateByName"), FakeResponse::jsonText(answer));
        server.route("POST", QStringLiteral("/Users/AuthenticateWithQuickConnect"), FakeResponse::jsonText(answer));
        // The Quick Connect rows need an approved answer here, otherwise the check would stop at
        // the pending stage and the broken answer would not be reached. In the password rows this
        // route plays no part.
        server.routeFixture("GET", QStringLiteral("/QuickConnect/Connect"),
                            QStringLiteral("quick_connect_authenticated.json"));
        AuthFixture f;
        QString message;
        if (quickConnect) {
            const auto done =
                awaitTask(f.controller()->checkQuickConnect(server.baseUrl(), QStringLiteral("secret-1")));
            QVERIFY(!done);
            message = done.error().message();
        } else {
            awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));
            const auto state = f.c().read(authControllerProvider);
            QVERIFY(state.isError());
            message = failureText(state);
        }
        QVERIFY(!message.isEmpty());
        QVERIFY(f.servers().isEmpty());
        QCOMPARE(storedKeys(*f.store), QStringList{});
        QVERIFY(f.credentials->keys().isEmpty());
    }

    void aSignInThatCannotBeActivatedIsTakenBack()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        AuthFixture f(store);
        const auto earlier =
            fileShareServer(ServerType::ftp, QStringLiteral("nas"), 21, QStringLiteral("a"), QStringLiteral("pass-1"));
        QVERIFY(awaitTask(f.registry()->addServer(earlier)));
        // The snapshot is taken after the earlier source is added and before the failure is armed,
        // so it is exactly the state to which the failed sign-in has to return.
        const auto listBefore = store->getStringList(sources::keys::configuredServers);

        // Only a write to the active id fails. The new source must then be undone in the list, in
        // the credential store and in the auth keys, while the earlier source and its secret stay.
        // Removing everything would be as wrong as leaving the new entry.
        store->failNextWriteTo(sources::keys::activeServerId, QStringLiteral("disk full"));
        awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QCOMPARE(failureText(state), QStringLiteral("Failure(message: disk full, error: null)"));
        QCOMPARE(store->getStringList(sources::keys::configuredServers), listBefore);
        QCOMPARE(f.credentials->keys(), QStringList{earlier.id});
        QVERIFY(!store->contains(sources::keys::authUserId));
        QVERIFY(!store->contains(sources::keys::authServerUrl));
        QCOMPARE(f.servers().size(), 1);
    }

    // Checking another address, or a sign-in there that fails, never touches the session's client.
    void theSignedInClientIsNeverRePointed()
    {
        FakeMediaServer home;
        FakeMediaServer other;
        other.routeFixture("GET", QStringLiteral("/System/Info/Public"), QStringLiteral("system_info_public.json"));
        other.route("POST", QStringLiteral("/Users/AuthenticateByName"), FakeResponse::empty(401));
        other.route("GET", QStringLiteral("/QuickConnect/Enabled"), FakeResponse::jsonText("true"));
        other.routeFixture("POST", QStringLiteral("/QuickConnect/Initiate"),
                           QStringLiteral("quick_connect_initiate.json"));
        AuthFixture f;
        const auto source = jellyfinServer(QStringLiteral("u1"), home.baseUrl(), QStringLiteral("home-token-1234"));
        QVERIFY(awaitTask(f.registry()->addServer(source)));
        QVERIFY(awaitTask(f.active()->setActiveId(source.id)));
        // The subscription in keep lives until the end of the test, so the client provider has a
        // listener throughout the calls to the other server.
        auto keep = f.c().listen(sources::jellyfinClientProvider, [](const auto &) {});
        const auto client = awaitTask(f.c().future(sources::jellyfinClientProvider));

        // Three different operations are aimed at the other server while the session belongs to
        // home: validation and Quick Connect succeed, and the password sign-in gets a 401. None of
        // them may borrow the session's client, since that would change its address or send its
        // token elsewhere.
        QVERIFY(awaitTask(f.controller()->resolveAndValidateServer(other.baseUrl())));
        QVERIFY(awaitTask(f.controller()->initiateQuickConnect(other.baseUrl())));
        awaitTask(f.controller()->login(other.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));

        QCOMPARE(awaitTask(f.c().future(sources::jellyfinClientProvider)), client);
        QCOMPARE(client->connection().baseUrl(), home.baseUrl());
        QCOMPARE(client->connection().token(), QStringLiteral("home-token-1234"));
        // A request without an Authorization header is read as an empty value and passes. What
        // matters is that the home token appears in no request the other server received.
        for (const auto &request : other.requests())
            QVERIFY(!request.header("Authorization").value_or(QByteArray()).contains("home-token-1234"));
        QCOMPARE(f.store->getString(sources::keys::authServerUrl), home.baseUrl());
    }

    void addressesOfOtherKindsAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("ftp") << QStringLiteral("ftp://192.168.1.100");
        // The surrounding spaces check that the kind of address is recognised after trimming and
        // not from the first characters typed.
        QTest::newRow("sftp") << QStringLiteral(" sftp://nas.local:22/ ");
        QTest::newRow("smb") << QStringLiteral("smb://nas/share");
    }
    void addressesOfOtherKindsAreRefused()
    {
        QFETCH(QString, typed);
        AuthFixture f;
        const auto result = awaitTask(f.controller()->resolveAndValidateServer(typed));
        QVERIFY(!result);
        QVERIFY2(result.error().message().contains(QStringLiteral("no es una dirección de Jellyfin")),
                 qPrintable(result.error().message()));
        // login is tried with the same text because a caller can reach it without validating
        // first, so the refusal has to hold there too.
        awaitTask(f.controller()->login(typed, QStringLiteral("ana"), QStringLiteral("pw")));
        QVERIFY(f.c().read(authControllerProvider).isError());
        QVERIFY(f.servers().isEmpty());
    }

    void theSignInStateFollowsASwitchOfSource()
    {
        AuthFixture f;
        const auto a = jellyfinServer(QStringLiteral("ua"), QStringLiteral("http://a"), QStringLiteral("token-aaaa"));
        const auto b = fileShareServer(ServerType::sftp, QStringLiteral("nas"), 22, QStringLiteral("ana"),
                                       QStringLiteral("pass-1"));
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        QVERIFY(awaitTask(f.active()->setActiveId(a.id)));
        // The listener keeps the auth state observed while the active source changes. The state
        // has to follow the active id by itself, with no new sign-in.
        auto keep = f.c().listen(authControllerProvider, [](const auto &) {});
        QCOMPARE(f.signedIn()->accessToken, QStringLiteral("token-aaaa"));
        QVERIFY(awaitTask(f.active()->setActiveId(b.id)));
        // For a file share the server id in the state is the source's url. The token must be empty
        // after the switch, since a leftover "token-aaaa" would belong to the other source.
        QCOMPARE(f.signedIn()->serverId, b.url);
        QCOMPARE(f.signedIn()->accessToken, QString());
        QVERIFY(awaitTask(f.controller()->logout()));
        QVERIFY(!f.signedIn().has_value());
    }

    void aMissingKeychainIsExplainedAndNothingIsStoredInTheClear()
    {
        FakeMediaServer server;
        server.routeFixture("POST", QStringLiteral("/Users/AuthenticateByName"),
                            QStringLiteral("authenticate_by_name.json"));
        AuthFixture f;
        // Unlike failNextWrite, this makes the credential store fail for the whole test. There
        // must be no fallback to the preference store, so the sign-in fails with the store's own
        // explanation.
        f.credentials->setFailAll(true, storage::KeychainCredentialStore::unavailableMessage());
        awaitTask(f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw")));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QCOMPARE(failureText(state),
                 QStringLiteral("Failure(message: ") + storage::KeychainCredentialStore::unavailableMessage()
                     + QStringLiteral(", error: null)"));
        QVERIFY(f.servers().isEmpty());
        for (const auto &key : f.store->keys()) {
            // A value may be a single text or a list, so the text is tried first, then the list
            // joined with commas, and a key that gives neither reads as empty. This lets the token
            // be searched for under whichever key it might have ended up.
            const auto text =
                f.store->getString(key).value_or(f.store->getStringList(key).value_or(QStringList{}).join(u','));
            QVERIFY(!text.contains(QStringLiteral("0123456789abcdef")));
        }
    }

    // A server that answers the sign-in with something that is not a sign-in: a clear failure,
    // nothing stored, no hang, no growth.
    void hostileSignInAnswersFailCleanly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // An empty message means that any non-empty failure text is accepted. The exact wording is
        // fixed only for the size limit.
        QTest::newRow("garbage body") << QStringLiteral("garbage") << QString();
        QTest::newRow("wrong kind of JSON") << QStringLiteral("array") << QString();
        QTest::newRow("a 200 MB body") << QStringLiteral("huge")
                                       << QStringLiteral("The server's answer is larger than the 64 MB limit");
        QTest::newRow("an answer that never comes") << QStringLiteral("hang") << QString();
    }
    void hostileSignInAnswersFailCleanly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        FakeMediaServer server;
        // Stalling is the starting value and the "hang" row keeps it, since no branch below
        // matches that kind. A misspelt kind would also end up here and wait without the clock
        // being moved.
        FakeResponse answer = FakeResponse::stall();
        if (kind == QStringLiteral("garbage"))
            answer = FakeResponse::jsonText("{\"AccessToken\": tru");
        else if (kind == QStringLiteral("array"))
            answer = FakeResponse::jsonText(R"([{"AccessToken":"0123456789abcdef"}])");
        else if (kind == QStringLiteral("huge"))
            answer = FakeResponse::generated(200LL * 1024 * 1024, 'x');
        server.route("POST", QStringLiteral("/Users/AuthenticateByName"), answer);
        auto clock = std::make_shared<FakeClock>();
        jellyfin::JellyfinHttpSettings settings;
        settings.clock = clock;
        AuthFixture f({}, {sources::jellyfinHttpSettingsProvider.overrideWithValue(settings)});

        // The task is not awaited yet, because in the "hang" row it can finish only after the
        // clock has been moved further down.
        auto login = f.controller()->login(server.baseUrl(), QStringLiteral("ana"), QStringLiteral("pw"));
        if (kind == QStringLiteral("hang")) {
            // Wait until the request has arrived before moving the clock, so that the client is
            // really waiting for an answer. Advancing by the sum of both timeouts passes either of
            // them without the test spending that time.
            QTRY_COMPARE(server.requests().size(), 1);
            clock->advance(settings.connectTimeout + settings.receiveTimeout);
        }
        awaitTask(std::move(login));
        const auto state = f.c().read(authControllerProvider);
        QVERIFY(state.isError());
        QVERIFY(!failureText(state).isEmpty());
        if (!message.isEmpty())
            QVERIFY2(failureText(state).contains(message), qPrintable(failureText(state)));
        QVERIFY(f.servers().isEmpty());
        QCOMPARE(storedKeys(*f.store), QStringList{});
        QVERIFY(f.credentials->keys().isEmpty());
    }
};

// These tests need an event loop but no windows, so the main function uses a core application. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSignIn)
#include "test_sign_in.moc"
