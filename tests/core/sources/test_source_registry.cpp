#include "support/auth_fixture.h"

#include "app/core/sources/source_bound_cells.h"
#include "platform/storage/json_file_preference_store.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmo;
using namespace velmo::auth;
using namespace velmo::sources;
using namespace velmo::test;

namespace {

// A cell bound to the active source that counts how often it is built.
int g_boundBuilds = 0;
const auto countingBoundProvider = state::provider<int>(QStringLiteral("countingBoundProvider"), [](state::Ref &) {
    return ++g_boundBuilds;
});
const bool g_registered = [] {
    registerSourceBoundCell(65, [](state::Container &c) { c.invalidate(countingBoundProvider); });
    return true;
}();

MediaServer ftpServer()
{
    FileShareInput input;
    input.host = QStringLiteral(" ftp://192.168.1.100 ");
    input.port = 21;
    input.username = QStringLiteral(" ana ");
    input.password = QStringLiteral(" secret pw ");
    input.type = ServerType::ftp;
    return fileShareSourceFor(input);
}

QStringList storedTexts(storage::PreferenceStore &store)
{
    return store.getStringList(keys::configuredServers).value_or(QStringList{});
}

} // namespace

class TestSourceRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sourcesAndTheActiveOneSurviveARestartWithoutSecretsInThePreferenceFile()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("preferences.json"));
        auto store = awaitTask(storage::JsonFilePreferenceStore::open(path));
        AuthFixture f(store);
        const auto jelly = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://media:8096"), QStringLiteral("TOKEN-123456"));
        QVERIFY(awaitTask(f.registry()->addServer(jelly)));
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        QVERIFY(awaitTask(f.active()->setActiveId(jelly.id)));
        QCOMPARE(store->getString(keys::authServerUrl), QStringLiteral("http://media:8096"));
        QCOMPARE(store->getString(keys::authUserId), QStringLiteral("u1"));

        // Restart: a new container and a store read again from the file.
        f.container.reset();
        store.reset();
        f.store.reset();
        QTRY_VERIFY(true); // let the writer finish
        auto reopened = awaitTask(storage::JsonFilePreferenceStore::open(path));
        f.store = reopened;
        f.recreate();
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[0].token, QStringLiteral("TOKEN-123456"));
        QCOMPARE(servers[1].password, QStringLiteral(" secret pw "));
        QCOMPARE(f.activeId(), jelly.id);
        QCOMPARE(f.signedIn()->accessToken, QStringLiteral("TOKEN-123456"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto bytes = file.readAll();
        QVERIFY(!bytes.contains("TOKEN-123456"));
        QVERIFY(!bytes.contains("secret pw"));
        QCOMPARE(f.credentials->secret(jelly.id), QStringLiteral("TOKEN-123456"));
    }

    void plainSecretsOfOlderVersionsAreMovedOnce()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        auto jelly = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("OLDTOKEN"));
        auto legacyActive = jellyfinServer(QStringLiteral("u2"), QStringLiteral("http://b"), QString());
        auto ftp = ftpServer();
        awaitTask(store->setStringList(keys::configuredServers,
                                       {jelly.toJsonText(), legacyActive.toJsonText(), ftp.toJsonText()}));
        awaitTask(store->setString(keys::activeServerId, legacyActive.id));
        awaitTask(store->setString(keys::legacyAccessToken, QStringLiteral("LEGACYTOKEN")));

        AuthFixture f(store);
        const auto servers = f.servers();
        QCOMPARE(servers[0].token, QStringLiteral("OLDTOKEN"));
        QCOMPARE(servers[1].token, QStringLiteral("LEGACYTOKEN"));
        QCOMPARE(servers[2].password, QStringLiteral(" secret pw "));
        QCOMPARE(f.credentials->secret(jelly.id), QStringLiteral("OLDTOKEN"));
        QCOMPARE(f.credentials->secret(legacyActive.id), QStringLiteral("LEGACYTOKEN"));
        QCOMPARE(f.credentials->secret(ftp.id), QStringLiteral(" secret pw "));
        QVERIFY(!store->contains(keys::legacyAccessToken));
        const auto texts = storedTexts(*store).join(QLatin1Char('\n'));
        QVERIFY(!texts.contains(QStringLiteral("OLDTOKEN")));
        QVERIFY(!texts.contains(QStringLiteral("secret pw")));
    }

    void anUnreadableEntryIsSkippedAndKept()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        const auto good = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QString());
        awaitTask(store->setStringList(keys::configuredServers,
                                       {QStringLiteral("{not json"), QStringLiteral(R"({"id":"x","type":"martian"})"),
                                        good.toJsonText()}));
        AuthFixture f(store);
        QCOMPARE(f.servers().size(), 1);
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        const auto texts = storedTexts(*store);
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], QStringLiteral("{not json"));
    }

    void addingReplacesTheSameIdOrAddressAndAppends()
    {
        AuthFixture f;
        const auto a = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("t-aaaa"));
        const auto b = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://b"), QStringLiteral("t-bbbb"));
        const auto otherUserOnA = jellyfinServer(QStringLiteral("u9"), QStringLiteral("http://a"), QStringLiteral("t-9999"));
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        QVERIFY(awaitTask(f.registry()->addServer(otherUserOnA))); // same address as a
        auto ids = [&] {
            QStringList list;
            for (const auto &s : f.servers())
                list << s.id;
            return list;
        };
        QCOMPARE(ids(), (QStringList{b.id, otherUserOnA.id}));
        QVERIFY(!f.credentials->contains(a.id));
        QVERIFY(awaitTask(f.registry()->addServer(b))); // same id: moved to the end
        QCOMPARE(ids(), (QStringList{otherUserOnA.id, b.id}));
        QCOMPARE(f.credentials->secret(b.id), QStringLiteral("t-bbbb"));
    }

    void failedWritesAreReportedAndChangeNothing_data()
    {
        QTest::addColumn<bool>("failPreferences");
        QTest::newRow("preference store") << true;
        QTest::newRow("credential store") << false;
    }
    void failedWritesAreReportedAndChangeNothing()
    {
        QFETCH(bool, failPreferences);
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        AuthFixture f(store);
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        if (failPreferences)
            store->failNextWrite();
        else
            f.credentials->failNextWrite();
        const auto added = awaitTask(f.registry()->addServer(jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("tok-1"))));
        QVERIFY(!added);
        QCOMPARE(f.servers().size(), 1);
        QCOMPARE(storedTexts(*store).size(), 1);
    }

    void choosingAndRemovingTheActiveSourceInvalidatesTheBoundCells()
    {
        AuthFixture f;
        const auto a = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("t-aaaa"));
        const auto b = ftpServer();
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        g_boundBuilds = 0;
        auto countSub = f.c().listen(countingBoundProvider, std::function<void(const int &)>([](const int &) {}), true);
        auto clientSub = f.c().listen(sources::jellyfinClientProvider,
                                      std::function<void(const state::AsyncValue<std::shared_ptr<jellyfin::JellyfinClient>> &)>(
                                          [](const auto &) {}));
        const auto firstClient = awaitTask(f.c().future(sources::jellyfinClientProvider));
        QVERIFY(!firstClient->connection().baseUrl().has_value());
        QCOMPARE(g_boundBuilds, 1);

        QVERIFY(awaitTask(f.active()->setActiveId(a.id)));
        QCOMPARE(g_boundBuilds, 2);
        const auto bound = awaitTask(f.c().future(sources::jellyfinClientProvider));
        QVERIFY(bound != firstClient);
        QCOMPARE(bound->connection().baseUrl(), QStringLiteral("http://a"));
        QCOMPARE(f.c().read(serverUrlProvider), QStringLiteral("http://a"));

        QVERIFY(awaitTask(f.active()->setActiveId(b.id)));
        QCOMPARE(g_boundBuilds, 3);
        QVERIFY(awaitTask(f.registry()->removeServer(b.id)));
        QCOMPARE(g_boundBuilds, 4); // removing the active one signs out
        QCOMPARE(f.activeId(), std::nullopt);
        QVERIFY(!f.store->contains(keys::authServerUrl));
        QVERIFY(!f.signedIn().has_value());
        QCOMPARE(f.servers().size(), 1);
        QVERIFY(!f.credentials->contains(b.id));
    }

    void anUnknownActiveIdOnlyStoresTheId()
    {
        AuthFixture f;
        awaitTask(f.store->setString(keys::authServerUrl, QStringLiteral("http://old")));
        QVERIFY(awaitTask(f.active()->setActiveId(QStringLiteral("nobody@nowhere"))));
        QCOMPARE(f.store->getString(keys::activeServerId), QStringLiteral("nobody@nowhere"));
        QCOMPARE(f.store->getString(keys::authServerUrl), QStringLiteral("http://old"));
        QVERIFY(!f.signedIn().has_value());
    }

    void recordsReadAndWriteTheirJson()
    {
        const auto ftp = ftpServer();
        QCOMPARE(ftp.id, QStringLiteral("ftp_192.168.1.100_21"));
        QCOMPARE(ftp.url, QStringLiteral("ftp://192.168.1.100:21"));
        QCOMPARE(ftp.name, QStringLiteral("FTP (192.168.1.100)"));
        QCOMPARE(ftp.rootPath, QStringLiteral("/"));
        QCOMPARE(ftp.username, QStringLiteral("ana"));
        const auto json = ftp.toJson();
        QStringList keysInOrder;
        for (auto it = json.begin(); it != json.end(); ++it)
            keysInOrder << QString::fromStdString(it.key());
        QCOMPARE(keysInOrder.join(QLatin1Char(',')),
                 QStringLiteral("id,name,url,token,userId,type,port,username,password,rootPath,lastUsed"));
        QCOMPARE(*MediaServer::fromJsonText(ftp.toJsonText()), ftp);
        QVERIFY(!ftp.toString().contains(QStringLiteral("secret")));
        QVERIFY(!MediaServer::fromJsonText(QStringLiteral(R"({"id":"a","name":"b","url":"c","token":"","userId":"u"})")));
    }
};

QTEST_GUILESS_MAIN(TestSourceRegistry)
#include "test_source_registry.moc"
