/*
 * Checks how configured media sources, the active one and the session behave when sources are
 * added, switched, signed out or loaded again. The tests drive the registry and active-id
 * notifiers of a SourcesFixture, then read the outcome through its helpers and straight from the
 * stores. The source list lives in the preference store without secrets, while tokens and
 * passwords live in the credential store under the source's id. Calling recreate() plays a
 * restart, after which only the stores decide what is seen. Failures are injected into the stores
 * or played by a fake HTTP server.
 */
#include "support/sources_fixture.h"

#include "app/core/sources/user_repository.h"
#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/fake_media_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmo;
using namespace velmo::sources;
using namespace velmo::test;

namespace {

// The spaces around the default password are part of the test value: comparisons are exact, so
// trimming it anywhere on the way would show. The id must not depend on the password, because
// tests use ftpServer().id to find a source that was added with another one.
MediaServer ftpServer(const QString &password = QStringLiteral(" secret pw "))
{
    return fileShareServer(ServerType::ftp, QStringLiteral("192.168.1.100"), 21, QStringLiteral("ana"), password);
}

// Gives an empty list both when the key is absent and when the stored array holds something other
// than texts, since getStringList() returns no value in either case.
QStringList storedTexts(storage::PreferenceStore &store)
{
    return store.getStringList(keys::configuredServers).value_or(QStringList{});
}

// A Jellyfin server whose signed-in user prefers `language`.
std::unique_ptr<FakeMediaServer> serverPreferring(const char *language)
{
    auto server = std::make_unique<FakeMediaServer>();
    nlohmann::ordered_json me = {
        {"Id", "u"}, {"Name", "u"}, {"Configuration", {{"AudioLanguagePreference", language}}}};
    // The language cell gets its value from this reply, so the language read in a test tells which
    // of two servers answered.
    server->route("GET", QStringLiteral("/Users/Me"), FakeResponse::json(me));
    return server;
}

} // namespace

class TestSourceRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sourcesAndTheActiveOneSurviveARestartWithoutSecretsInThePreferenceFile()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("preferences.sqlite"));
        // A real database file is used because the test later searches the bytes written to disk.
        auto store = awaitTask(storage::SqlitePreferenceStore::open(path));
        SourcesFixture f(store);
        const auto jelly =
            jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://media:8096"), QStringLiteral("TOKEN-123456"));
        // The two sources cover both kinds of secret: a token for Jellyfin and a password for the
        // file share.
        QVERIFY(awaitTask(f.registry()->addServer(jelly)));
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        QVERIFY(awaitTask(f.active()->setActiveId(jelly.id)));
        // Choosing a Jellyfin source also copies its address and user id to the separate sign-in
        // keys, so these must follow the active id.
        QCOMPARE(store->getString(keys::authServerUrl), QStringLiteral("http://media:8096"));
        QCOMPARE(store->getString(keys::authUserId), QStringLiteral("u1"));

        // Restart: a new container and a store read again from the file (closing it waits for the
        // writes still on their way).
        f.container.reset();
        // The store closes only when its last shared pointer goes, so the local pointer and the
        // fixture's one both have to be dropped before the file is opened again.
        store.reset();
        f.store.reset();
        auto reopened = awaitTask(storage::SqlitePreferenceStore::open(path));
        f.store = reopened;
        f.recreate();
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[0].token, QStringLiteral("TOKEN-123456"));
        QCOMPARE(servers[1].password, QStringLiteral(" secret pw "));
        QCOMPARE(f.activeId(), jelly.id);
        // The file is shown below to hold no token, so this one was joined to the stored entry
        // from the credential store, which outlived the container.
        QCOMPARE(f.session()->accessToken, QStringLiteral("TOKEN-123456"));

        // Nothing in the database, its journal included, holds a secret.
        for (const auto &name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto bytes = file.readAll();
            QVERIFY2(!bytes.contains("TOKEN-123456"), qPrintable(name));
            // Searched without the surrounding spaces, so a trimmed copy of the password would be
            // found as well as an exact one.
            QVERIFY2(!bytes.contains("secret pw"), qPrintable(name));
        }
        QCOMPARE(f.credentials->secret(jelly.id), QStringLiteral("TOKEN-123456"));
    }

    void plainSecretsOfOlderVersionsAreMovedOnce()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        auto jelly = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("OLDTOKEN"));
        auto legacyActive = jellyfinServer(QStringLiteral("u2"), QStringLiteral("http://b"), QString());
        auto ftp = ftpServer();
        // Puts secrets where they must no longer stay: the first entry holds its token and the
        // third its password as plain JSON. The second entry has an empty token, because its token
        // sits under the separate key written below.
        awaitTask(store->setStringList(keys::configuredServers,
                                       {jelly.toJsonText(), legacyActive.toJsonText(), ftp.toJsonText()}));
        // The old token key does not say whose token it holds, so it is given to the active
        // source. Making another source active here would break the expectation for servers[1].
        awaitTask(store->setString(keys::activeServerId, legacyActive.id));
        awaitTask(store->setString(keys::legacyAccessToken, QStringLiteral("LEGACYTOKEN")));

        SourcesFixture f(store);
        // Loading the list is what triggers the move; no other call is needed before the stores
        // are checked. The stores must therefore be filled before this first read.
        const auto servers = f.servers();
        QCOMPARE(servers[0].token, QStringLiteral("OLDTOKEN"));
        QCOMPARE(servers[1].token, QStringLiteral("LEGACYTOKEN"));
        QCOMPARE(servers[2].password, QStringLiteral(" secret pw "));
        QCOMPARE(f.credentials->secret(jelly.id), QStringLiteral("OLDTOKEN"));
        QCOMPARE(f.credentials->secret(legacyActive.id), QStringLiteral("LEGACYTOKEN"));
        QCOMPARE(f.credentials->secret(ftp.id), QStringLiteral(" secret pw "));
        // Once the credential store has the token, the old key must go, or the secret would stay
        // readable in the preferences.
        QVERIFY(!store->contains(keys::legacyAccessToken));
        const auto texts = storedTexts(*store).join(QLatin1Char('\n'));
        QVERIFY(!texts.contains(QStringLiteral("OLDTOKEN")));
        QVERIFY(!texts.contains(QStringLiteral("secret pw")));
    }

    // A list with one element that is not a text must not read as no list at all: the next
    // addition would then overwrite every saved source.
    void anElementOfAnotherKindIsSkippedAndKept_data()
    {
        QTest::addColumn<bool>("sqlite");
        // Both stores are tried because each has its own way of keeping a JSON value and of
        // reading it back as a list of texts.
        QTest::newRow("in memory") << false;
        QTest::newRow("sqlite") << true;
    }
    void anElementOfAnotherKindIsSkippedAndKept()
    {
        QFETCH(bool, sqlite);
        QTemporaryDir dir;
        std::shared_ptr<storage::PreferenceStore> store;
        if (sqlite)
            store = awaitTask(storage::SqlitePreferenceStore::open(dir.filePath(QStringLiteral("p.sqlite"))));
        else
            store = std::make_shared<storage::InMemoryPreferenceStore>();
        const auto a = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QString());
        const auto b = jellyfinServer(QStringLiteral("u2"), QStringLiteral("http://b"), QString());
        // Two valid entries surround an object and a number, so a reader that stops at the first
        // foreign element would lose the last source.
        const nlohmann::ordered_json stored = nlohmann::ordered_json::array(
            {a.toJsonText().toStdString(), {{"id", "an object"}}, 42, b.toJsonText().toStdString()});
        QVERIFY(awaitTask(store->setJson(keys::configuredServers, stored)));
        // Confirms the premise: read as a list of texts, this array gives no value, so the
        // registry has to go through the raw JSON to find the sources.
        QCOMPARE(store->getStringList(keys::configuredServers), std::nullopt);

        SourcesFixture f(store);
        const auto servers = f.servers();
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[0].id, a.id);
        QCOMPARE(servers[1].id, b.id);

        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        const auto after = *store->getJson(keys::configuredServers);
        // Four stored elements plus the new source make five. The rewritten array starts with the
        // foreign elements in their old order, at 0 and 1, which leaves the three sources at 2 to
        // 4.
        QCOMPARE(after.size(), size_t(5));
        QCOMPARE(after[0], (nlohmann::ordered_json{{"id", "an object"}}));
        QCOMPARE(after[1], nlohmann::ordered_json(42));
        QCOMPARE(f.servers().size(), 3);
    }

    void anUnreadableEntryIsSkippedAndKept()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        const auto good = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QString());
        // The first text is not JSON at all, and the second is valid JSON with a type that matches
        // no known source. Both must be passed over without hiding the good entry after them.
        awaitTask(store->setStringList(
            keys::configuredServers,
            {QStringLiteral("{not json"), QStringLiteral(R"({"id":"x","type":"martian"})"), good.toJsonText()}));
        SourcesFixture f(store);
        QCOMPARE(f.servers().size(), 1);
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        const auto texts = storedTexts(*store);
        // Three stored texts plus the new one: the rewrite carries along what could not be read,
        // byte for byte, and puts it first.
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], QStringLiteral("{not json"));
    }

    void addingReplacesTheSameIdOrAddressAndAppends()
    {
        SourcesFixture f;
        const auto a = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("t-aaaa"));
        const auto b = jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://b"), QStringLiteral("t-bbbb"));
        // Has another id than the first source but the same address, so only the address rule can
        // make it replace that one.
        const auto otherUserOnA =
            jellyfinServer(QStringLiteral("u9"), QStringLiteral("http://a"), QStringLiteral("t-9999"));
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        QVERIFY(awaitTask(f.registry()->addServer(otherUserOnA))); // same address as a
        // Reads the list anew at each call, so the same lambda shows the order before and after a
        // later addition.
        auto ids = [&] {
            QStringList list;
            for (const auto &s : f.servers())
                list << s.id;
            return list;
        };
        // The list goes from [a] to [a, b]; adding otherUserOnA then drops a for its address and
        // appends, giving [b, otherUserOnA].
        QCOMPARE(ids(), (QStringList{b.id, otherUserOnA.id}));
        // A source replaced through its address has a different id, so its secret must be removed
        // separately or it would stay behind with no entry pointing to it.
        QVERIFY(!f.credentials->contains(a.id));
        QVERIFY(awaitTask(f.registry()->addServer(b))); // same id: moved to the end
        QCOMPARE(ids(), (QStringList{otherUserOnA.id, b.id}));
        // Here the replaced and the new entry share one id. Clearing the old entry's secret after
        // writing the new one would delete the token just stored.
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
        SourcesFixture f(store);
        // Added before a failure is armed, so there is one stored source whose survival can be
        // checked.
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        if (failPreferences)
            store->failNextWrite();
        else
            f.credentials->failNextWrite();
        // The new source carries a token, so adding it has something to write to either store and
        // each row's failure is reached.
        const auto added = awaitTask(f.registry()->addServer(
            jellyfinServer(QStringLiteral("u1"), QStringLiteral("http://a"), QStringLiteral("tok-1"))));
        QVERIFY(!added);
        // Both counts stay at one: the source must appear neither in memory nor in the stored
        // list, whichever of the two writes failed.
        QCOMPARE(f.servers().size(), 1);
        QCOMPARE(storedTexts(*store).size(), 1);
    }

    void anUnknownActiveIdOnlyStoresTheId()
    {
        SourcesFixture f;
        // A marker value: it would be overwritten or cleared if the sign-in keys were touched for
        // an id that matches no source.
        awaitTask(f.store->setString(keys::authServerUrl, QStringLiteral("http://old")));
        // Storing an unknown id counts as success. With no source behind it there is no address or
        // user to copy, and no session can be built.
        QVERIFY(awaitTask(f.active()->setActiveId(QStringLiteral("nobody@nowhere"))));
        QCOMPARE(f.store->getString(keys::activeServerId), QStringLiteral("nobody@nowhere"));
        QCOMPARE(f.store->getString(keys::authServerUrl), QStringLiteral("http://old"));
        QVERIFY(!f.session().has_value());
    }

    void recordsReadAndWriteTheirJson()
    {
        const auto ftp = ftpServer();
        const auto json = ftp.toJson();
        QStringList keysInOrder;
        // The JSON type keeps insertion order, so the joined keys show the exact order of writing.
        // Renaming, moving or adding a field breaks the comparison below.
        for (auto it = json.begin(); it != json.end(); ++it)
            keysInOrder << QString::fromStdString(it.key());
        QCOMPARE(keysInOrder.join(QLatin1Char(',')),
                 QStringLiteral("id,name,url,token,userId,type,port,username,password,rootPath,lastUsed"));
        QCOMPARE(*MediaServer::fromJsonText(ftp.toJsonText()), ftp);
        // The text form is meant for output such as logs, so the password, which contains this
        // word, must not show up in it.
        QVERIFY(!ftp.toString().contains(QStringLiteral("secret")));
        // This text lacks the type and every key after it, and must give no record at all instead
        // of one filled with defaults.
        QVERIFY(
            !MediaServer::fromJsonText(QStringLiteral(R"({"id":"a","name":"b","url":"c","token":"","userId":"u"})")));
    }

    // Every cell bound to the active source is rebuilt for the new one, because it watches it.
    void everySourceBoundCellFollowsASwitchOfSource()
    {
        // The two servers prefer different languages, so a language left over from the first one
        // cannot pass for the second's.
        auto serverA = serverPreferring("spa");
        auto serverB = serverPreferring("fre");
        SourcesFixture f;
        const auto a = jellyfinServer(QStringLiteral("ua"), serverA->baseUrl(), QStringLiteral("token-aaaa"));
        const auto b = jellyfinServer(QStringLiteral("ub"), serverB->baseUrl(), QStringLiteral("token-bbbb"));
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        QVERIFY(awaitTask(f.active()->setActiveId(a.id)));

        // What each cell says about the source it is bound to.
        struct Bound {
            const char *cell;
            std::function<QString(SourcesFixture &)> read;
        };
        // The order of this list is used below: before and expectedAfter are read by the same
        // index, for example 1 for the address and 4 for the language. A new cell needs an entry
        // at the same place in expectedAfter.
        const std::vector<Bound> cells{
            {"activeServerDetailsProvider",
             [](SourcesFixture &x) -> QString { return awaitTask(x.c().future(activeServerDetailsProvider))->id; }},
            {"serverUrlProvider", [](SourcesFixture &x) -> QString { return x.c().read(serverUrlProvider); }},
            {"jellyfinClientProvider",
             [](SourcesFixture &x) -> QString {
                 const auto client = awaitTask(x.c().future(jellyfinClientProvider));
                 // Address and token are joined into one text, so a client that took over only one
                 // of them from the new source is caught.
                 return client->connection().baseUrl().value_or(QString()) + QLatin1Char(' ')
                     + client->connection().token().value_or(QString());
             }},
            {"userRepositoryProvider",
             [](SourcesFixture &x) -> QString {
                 // The text is the address of the repository object, so it tells one instance from
                 // another and not which source it serves.
                 return QString::number(
                     reinterpret_cast<quintptr>(awaitTask(x.c().future(userRepositoryProvider)).get()));
             }},
            {"audioLanguagePreferenceProvider",
             [](SourcesFixture &x) -> QString {
                 return awaitTask(x.c().future(audioLanguagePreferenceProvider)).value_or(QStringLiteral("none"));
             }},
            {"sessionProvider",
             [](SourcesFixture &x) -> QString {
                 return x.session()->user.id + QLatin1Char(' ') + x.session()->accessToken;
             }},
        };
        // Keep every cell alive, as the screens do.
        std::vector<state::Subscription> keep;
        keep.push_back(f.c().listen(activeServerDetailsProvider, [](const auto &) {}));
        keep.push_back(f.c().listen(serverUrlProvider, [](const auto &) {}));
        keep.push_back(f.c().listen(userRepositoryProvider, [](const auto &) {}));
        keep.push_back(f.c().listen(audioLanguagePreferenceProvider, [](const auto &) {}));
        keep.push_back(f.c().listen(sessionProvider, [](const auto &) {}));

        QStringList before;
        // Reading every cell before the switch makes each one hold a value for the first source;
        // otherwise there would be nothing stale to detect afterwards.
        for (const auto &cell : cells)
            before << cell.read(f);
        QCOMPARE(before[1], serverA->baseUrl());
        QCOMPARE(before[4], QStringLiteral("spa"));

        QVERIFY(awaitTask(f.active()->setActiveId(b.id)));
        // The fourth entry has no expected text because an object's address cannot be known
        // beforehand. That cell only has to differ from its earlier value, while the other five
        // must also match exactly.
        const QStringList expectedAfter{
            b.id,      serverB->baseUrl(),    serverB->baseUrl() + QStringLiteral(" token-bbbb"),
            QString(), QStringLiteral("fre"), QStringLiteral("ub token-bbbb")};
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto after = cells[i].read(f);
            QVERIFY2(after != before[int(i)], cells[i].cell);
            if (!expectedAfter[int(i)].isEmpty())
                QCOMPARE(after, expectedAfter[int(i)]);
        }
        // The new server was asked, the old one only once.
        QCOMPARE(serverA->requests().size(), 1);
        QCOMPARE(serverB->requests().size(), 1);
    }

    void aFailedChoiceOrSignOutChangesNothingInMemoryOrOnDisk()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        SourcesFixture f(store);
        const auto a = jellyfinServer(QStringLiteral("ua"), QStringLiteral("http://a"), QStringLiteral("token-aaaa"));
        const auto b = ftpServer();
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.registry()->addServer(b)));
        QVERIFY(awaitTask(f.active()->setActiveId(a.id)));
        // The subscription keeps the session cell alive through both failures, so a change wrongly
        // announced in memory would reach it.
        auto keep = f.c().listen(sessionProvider, [](const auto &) {});

        // Armed after the three successful steps, because each of them may write preferences and
        // would use up the failure.
        store->failNextWrite(QStringLiteral("disk full"));
        const auto chosen = awaitTask(f.active()->setActiveId(b.id));
        QVERIFY(!chosen);
        QCOMPARE(chosen.error().message(), QStringLiteral("disk full"));
        // The choice must not take effect in memory ahead of the write: the file share was refused
        // by the store, so the Jellyfin source and its session stay.
        QCOMPARE(f.activeId(), a.id);
        QCOMPARE(f.session()->user.id, QStringLiteral("ua"));

        // The earlier failure was spent on the choice above, so the sign-out needs its own.
        store->failNextWrite(QStringLiteral("disk full"));
        // Passing no id is how a sign-out is asked for; it has to follow the same rule of storing
        // first and changing memory afterwards.
        QVERIFY(!awaitTask(f.active()->setActiveId(std::nullopt)));
        QCOMPARE(f.activeId(), a.id);
        QVERIFY(f.session().has_value());
        QCOMPARE(store->getString(keys::activeServerId), a.id);

        // What the next start sees agrees with what the user was shown.
        f.recreate();
        QCOMPARE(f.session()->user.id, QStringLiteral("ua"));
    }

    void aSourceAddedAgainKeepsItsOldPasswordUntilTheNewEntryIsStored_data()
    {
        QTest::addColumn<bool>("failPreferences");
        QTest::newRow("the list cannot be stored") << true;
        QTest::newRow("the new password cannot be stored") << false;
    }
    void aSourceAddedAgainKeepsItsOldPasswordUntilTheNewEntryIsStored()
    {
        QFETCH(bool, failPreferences);
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        SourcesFixture f(store);
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer(QStringLiteral("old-pass")))));
        // Taken after the first addition, so the later comparison covers the full text of the
        // entry and not just the number of entries.
        const auto storedBefore = storedTexts(*store);
        if (failPreferences)
            store->failNextWrite();
        else
            f.credentials->failNextWrite();
        // Same address and user but another password, so this replaces the existing source and
        // both stores are involved.
        QVERIFY(!awaitTask(f.registry()->addServer(ftpServer(QStringLiteral("new-pass")))));
        // Entry and secret must stay a matching pair. When the list write fails, the new password
        // may not remain in the credential store, even if it was put there first.
        QCOMPARE(f.credentials->secret(ftpServer().id), QStringLiteral("old-pass"));
        QCOMPARE(storedTexts(*store), storedBefore);
        // value(0) gives a default source when the list is empty, so a lost entry shows as a
        // failed comparison and not as an access out of range.
        QCOMPARE(f.servers().value(0).password, QStringLiteral("old-pass"));
    }

    void theOldTokenStaysUntilItIsSafelyMoved_data()
    {
        QTest::addColumn<QString>("credentialFault");
        QTest::addColumn<bool>("kept");
        // In each row the last column says whether the old key is still expected afterwards: false
        // when the move succeeds, true when either a read or a write of the credential store
        // fails.
        QTest::newRow("moved") << QString() << false;
        QTest::newRow("the credential store cannot be read") << QStringLiteral("read") << true;
        QTest::newRow("the credential store cannot be written") << QStringLiteral("write") << true;
    }
    void theOldTokenStaysUntilItIsSafelyMoved()
    {
        QFETCH(QString, credentialFault);
        QFETCH(bool, kept);
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        const auto owner = jellyfinServer(QStringLiteral("u2"), QStringLiteral("http://b"), QString());
        awaitTask(store->setStringList(keys::configuredServers, {owner.toJsonText()}));
        awaitTask(store->setString(keys::activeServerId, owner.id));
        awaitTask(store->setString(keys::legacyAccessToken, QStringLiteral("LEGACYTOKEN")));
        auto credentials = std::make_shared<storage::InMemoryCredentialStore>();
        // The fault is armed before any container uses this store, so it hits the first access
        // made while the old token is being moved.
        if (credentialFault == QStringLiteral("read"))
            credentials->failNextRead();
        else if (credentialFault == QStringLiteral("write"))
            credentials->failNextWrite();
        SourcesFixture f(store);
        // The fixture starts with its own credential store, so the prepared one is swapped in and
        // the container rebuilt. No source may be read in between: such a load would move the
        // token into the first store and remove the old key.
        f.credentials = credentials;
        f.recreate();
        // The session still works from the token held in memory.
        QCOMPARE(f.servers().value(0).token, QStringLiteral("LEGACYTOKEN"));
        QCOMPARE(store->contains(keys::legacyAccessToken), kept);
        // The token is in exactly one place. After a successful move the credential store has it
        // and the old key is gone; after a fault it is the other way round, so a later start can
        // try again.
        QCOMPARE(credentials->contains(owner.id), !kept);
    }

    void aJellyfinSourceWhoseTokenIsGoneAsksForANewSignIn()
    {
        auto store = std::make_shared<storage::InMemoryPreferenceStore>();
        SourcesFixture f(store);
        const auto a = jellyfinServer(QStringLiteral("ua"), QStringLiteral("http://a"), QStringLiteral("token-aaaa"));
        QVERIFY(awaitTask(f.registry()->addServer(a)));
        QVERIFY(awaitTask(f.active()->setActiveId(a.id)));
        // Shows that the session existed while the token was there, so its absence later comes
        // from the lost secret alone.
        QVERIFY(f.session().has_value());

        // The keychain lost the entry (or cannot be read) by the next start.
        awaitTask(f.credentials->remove(a.id));
        // The entry was removed behind the container's back, and the running cells still hold the
        // token, so the loss only shows once they are rebuilt.
        f.recreate();
        QCOMPARE(f.servers().size(), 1); // the record is kept
        QCOMPARE(f.activeId(), a.id);
        // An active id alone is not enough for a Jellyfin session: the choice stays stored while
        // the missing token keeps the session empty.
        QVERIFY(!f.session().has_value());
        const auto problem = awaitTask(f.c().future(sessionProblemProvider));
        QVERIFY(problem.has_value());
        // The text is shown to the user, so it must name the source concerned and ask for a new
        // sign-in. Rewording it in the provider means changing these checks.
        QVERIFY(problem->message.contains(QStringLiteral("«ua»")));
        QVERIFY(problem->message.contains(QStringLiteral("Vuelve a iniciar sesión")));
        // The address lets the login start with the server already known.
        QCOMPARE(problem->serverUrl, a.url);

        // A file share has no token and needs none.
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        QVERIFY(awaitTask(f.active()->setActiveId(ftpServer().id)));
        QVERIFY(f.session().has_value());
        // Switching to a source that works must also clear the problem, or the user would be asked
        // to sign in for a source no longer active.
        QCOMPARE(awaitTask(f.c().future(sessionProblemProvider)), std::nullopt);
    }

    // The server refuses the saved sign-in (revoked, or the server was reset): the session ends
    // and the login is asked to renew it; the stored source, its secret and the other sources
    // stay, and a new sign-in with a new token counts again.
    void aSignInTheServerRefusesMustBeRenewed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        // Only 401 and 403 say something about the sign-in itself. The 404 and 500 rows make sure
        // that a missing path or a broken server does not log anyone out.
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("404 is no refusal") << 404 << false;
        QTest::newRow("500 is no refusal") << 500 << false;
    }
    void aSignInTheServerRefusesMustBeRenewed()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        FakeMediaServer server;
        server.route("GET", QStringLiteral("/UserViews"), FakeResponse::empty(status));
        SourcesFixture f;
        const auto source = jellyfinServer(QStringLiteral("ana"), server.baseUrl(), QStringLiteral("token-old"));
        // A second source is configured so the test can show that a refusal of one leaves the
        // other in the list.
        QVERIFY(awaitTask(f.registry()->addServer(ftpServer())));
        QVERIFY(awaitTask(f.registry()->addServer(source)));
        QVERIFY(awaitTask(f.active()->setActiveId(source.id)));
        QVERIFY(f.session().has_value());
        auto sessionWatch = f.c().listen(sessionProvider, [](const SignInState &) {});

        const auto client = awaitTask(f.c().future(jellyfinClientProvider));
        // The first request throws for all four statuses, so the exception alone does not show
        // whether the session should end.
        QVERIFY_THROWS_EXCEPTION(velmo::jellyfin::JellyfinException, awaitTask(client->library().userViews()));
        // The refusal is told from the event loop: wait for the session to end, or give a kept
        // session the same chance to end wrongly.
        if (refused) {
            QTRY_VERIFY(!f.session().has_value());
        } else {
            QTest::qWait(20);
            QVERIFY(f.session().has_value());
        }
        // A refused token is not sent again (the lists' retries would ask on); other failures are.
        try {
            awaitTask(client->library().userViews());
            QFAIL("the second request succeeded");
        } catch (const velmo::jellyfin::JellyfinException &error) {
            // The second call must fail in the same way even when it never leaves the client, so
            // callers handle both cases alike.
            QCOMPARE(error.isAuthError(), refused);
        }
        // With 401 or 403 only the first call reaches the server, giving 1; with 404 or 500 both
        // do, giving 2.
        QCOMPARE(server.requests("GET", QStringLiteral("/UserViews")).size(), refused ? 1 : 2);
        const auto problem = awaitTask(f.c().future(sessionProblemProvider));
        QCOMPARE(problem.has_value(), refused);
        // The remaining checks describe the state after a refusal, which the 404 and 500 rows
        // never enter.
        if (!refused)
            return;
        QVERIFY2(problem->message.contains(QStringLiteral("ya no acepta el inicio de sesión de «ana»")),
                 qPrintable(problem->message));
        QCOMPARE(problem->serverUrl, server.baseUrl());
        QCOMPARE(f.servers().size(), 2);
        QCOMPARE(f.activeId(), std::optional<QString>(source.id));
        // The refused token is still stored, so the session must be ended by remembering the
        // refusal and not by deleting the secret. The outer value() needs the read itself to
        // succeed, and the inner optional shows that an entry was found.
        QCOMPARE(awaitTask(f.credentials->read(source.id)).value(),
                 std::optional<QString>(QStringLiteral("token-old")));

        // Signing in again stores a new token: the source is usable once more.
        auto renewed = source;
        // Id and address stay the same, so the entry is replaced and not added, and the id chosen
        // below is already the active one. The session must come back all the same, because the
        // refusal counted for the old token only.
        renewed.token = QStringLiteral("token-new");
        QVERIFY(awaitTask(f.registry()->addServer(renewed)));
        QVERIFY(awaitTask(f.active()->setActiveId(renewed.id)));
        QCOMPARE(f.session().value().accessToken, QStringLiteral("token-new"));
        QCOMPARE(awaitTask(f.c().future(sessionProblemProvider)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSourceRegistry)
#include "test_source_registry.moc"
