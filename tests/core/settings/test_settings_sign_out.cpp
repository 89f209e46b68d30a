/*
 * Signs a user in over in-memory stores, logs out through the settings notifier, and checks what
 * remains in the stores and in a second container built on them. Each test makes its own SignedIn
 * and must call signIn() before logout(). Comparing the first container with one from
 * newContainer() separates cell state from stored state, since the two share only the stores. One
 * test covers a logout that succeeds, the other a logout whose preference write fails.
 */
#include "app/core/settings/settings_provider.h"
#include "app/core/sources/media_server_providers.h"
#include "app/core/storage/credential_store_provider.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/storage/in_memory_credential_store.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <QtTest>

#include <algorithm>

using namespace velmo;

namespace {

// Serves as the source's id, as the active id and as the key under which the credential store
// holds the token, so all three lookups must use this same text.
const QString kServerId = QStringLiteral("ana@http://127.0.0.1:8096");
// signIn() requires every key here to be present and the logout test requires every one to be
// gone, so a key added to the list is checked on both sides.
const QStringList kSignInKeys{QStringLiteral("active_server_id"), QStringLiteral("auth_server_url"),
                              QStringLiteral("auth_access_token"), QStringLiteral("auth_user_id")};

sources::MediaServer jellyfinSource()
{
    sources::MediaServer server;
    server.id = kServerId;
    server.name = QStringLiteral("ana");
    server.url = QStringLiteral("http://127.0.0.1:8096");
    server.token = QStringLiteral("secret-token");
    server.userId = QStringLiteral("user-1");
    server.type = sources::ServerType::jellyfin;
    return server;
}

// A user signed in to one configured source, with the settings cell kept alive as the root view
// keeps it. The stores outlive the container, so a second container sees what a restart sees.
struct SignedIn {
    std::shared_ptr<storage::InMemoryPreferenceStore> store = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<storage::InMemoryCredentialStore> credentials =
        std::make_shared<storage::InMemoryCredentialStore>();
    // Member order matters: newContainer() copies both store pointers, so they must be initialised
    // before this member, and keepSettings below needs the container. Destruction runs the other
    // way, ending the subscription before the container.
    std::unique_ptr<state::Container> container = newContainer();
    state::Subscription keepSettings =
        container->listen(settings::settingsProvider, [](const settings::SettingsState &) {});

    // Adds the source, makes it active and leaves an old token key beside it; false if any step failed.
    bool signIn()
    {
        auto registry = container->read(sources::configuredServersProvider.notifier());
        if (!test::awaitTask(registry->addServer(jellyfinSource())))
            return false;
        auto active = container->read(sources::activeServerIdProvider.notifier());
        if (!test::awaitTask(active->setActiveId(kServerId)))
            return false;
        // Left behind by an older version of the app.
        if (!test::awaitTask(store->setString(QStringLiteral("auth_access_token"), QStringLiteral("old-token"))))
            return false;
        // Without this check a key that was never written would later count as removed by logout.
        return std::all_of(kSignInKeys.begin(), kSignInKeys.end(),
                           [this](const QString &key) { return store->contains(key); });
    }

    std::unique_ptr<state::Container> newContainer() const
    {
        return std::make_unique<state::Container>(std::vector<state::Override>{
            core::sharedPreferencesProvider.overrideWithValue(std::shared_ptr<storage::PreferenceStore>(store)),
            core::credentialStoreProvider.overrideWithValue(std::shared_ptr<storage::ICredentialStore>(credentials))});
    }

    Result<void> logout() { return test::awaitTask(container->read(settings::settingsProvider.notifier())->logout()); }
};

} // namespace

class TestSettingsSignOut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logoutRemovesTheSignInKeysAndKeepsTheSources()
    {
        SignedIn f;
        QVERIFY(f.signIn());
        QVERIFY(f.logout().has_value());

        for (const auto &key : kSignInKeys)
            QVERIFY2(!f.store->contains(key), qPrintable(key));
        // The running container must forget the active source too, not just the stored key.
        QCOMPARE(test::awaitTask(f.container->future(sources::activeServerIdProvider)), std::nullopt);

        // The source stays configured, with its secret, and is still there after a restart.
        QVERIFY(f.store->contains(QStringLiteral("configured_servers")));
        QCOMPARE(f.credentials->secret(kServerId), QStringLiteral("secret-token"));
        const auto restarted = f.newContainer();
        const auto servers = test::awaitTask(restarted->future(sources::configuredServersProvider));
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0], jellyfinSource());
        QCOMPARE(test::awaitTask(restarted->future(sources::activeServerIdProvider)), std::nullopt);
    }

    void aFailedRemovalReturnsTheFailureAndKeepsTheUserSignedIn()
    {
        SignedIn f;
        QVERIFY(f.signIn());
        // Armed only after signIn(), whose own preference writes would otherwise use up the
        // failure.
        f.store->failNextWrite(QStringLiteral("disk full"));
        const auto result = f.logout();
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().message(), QStringLiteral("disk full"));

        // The stored id has to survive the failed logout, because the second container finds the
        // user again through it.
        QCOMPARE(f.store->getString(QStringLiteral("active_server_id")), kServerId);
        const auto restarted = f.newContainer();
        QCOMPARE(test::awaitTask(restarted->future(sources::activeServerIdProvider)),
                 std::optional<QString>(kServerId));
        QCOMPARE(test::awaitTask(restarted->future(sources::activeServerDetailsProvider)),
                 std::optional(jellyfinSource()));
    }
};

// Runs the tests with a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestSettingsSignOut)
#include "test_settings_sign_out.moc"
