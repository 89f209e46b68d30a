// Runs the keychain store against a real Secret Service: run_with_keyring.sh gives this program a
// private D-Bus session with a fresh, unlocked gnome-keyring.
#include "bounded_wait.h"
#include "platform/storage/keychain_credential_store.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::storage;
using test::awaitWithin;

namespace {

// The limit holds for one call, not for the whole test. The failure text in the macro below
// repeats the 20 s, so change both together.
constexpr auto kAnswerLimit = 20s;

// The failure's message for QVERIFY2, which evaluates its message even when the check holds.
template <class T>
const char *failureText(const Result<T> &result)
{
    // Static, so that the returned pointer outlives the call. Each instantiation has one buffer,
    // and its next call overwrites the text, so use the pointer before calling again.
    static QByteArray text;
    text = result ? QByteArray() : result.error().message().toUtf8();
    return text.constData();
}

// A macro and not a function, because it declares var in the test's own scope and QFAIL must
// return from the test method itself. The outer layer of var says whether an answer came in time,
// the inner one whether the keychain operation succeeded.
#define AWAIT_KEYCHAIN(var, task)                                                                                      \
    auto var = awaitWithin(task, kAnswerLimit);                                                                        \
    if (!var)                                                                                                          \
        QFAIL("The keychain did not answer within 20 s: is the Secret Service (gnome-keyring) "                        \
              "running and unlocked in this session?");

} // namespace

class TestKeychainCredentialStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test methods, so the missing session
        // is reported once and not as a row of timeouts.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QFAIL("No D-Bus session: run this test through run_with_keyring.sh");
    }

    void storesReadsOverwritesAndDeletes()
    {
        KeychainCredentialStore store;
        const auto key = QStringLiteral("source-0b7e");
        const auto other = QStringLiteral("source-ftp/1");

        AWAIT_KEYCHAIN(missing, store.read(key));
        QVERIFY2(missing->has_value(), failureText(*missing));
        // A key without an entry is a successful read that holds no value; an error is kept for a
        // keychain that fails.
        QCOMPARE(missing->value(), std::nullopt);

        AWAIT_KEYCHAIN(written, store.write(key, QStringLiteral("first-access-token")));
        QVERIFY2(written->has_value(), failureText(*written));
        AWAIT_KEYCHAIN(writtenOther, store.write(other, QStringLiteral("pässwörd with spaces")));
        QVERIFY2(writtenOther->has_value(), failureText(*writtenOther));

        AWAIT_KEYCHAIN(readBack, store.read(key));
        QVERIFY2(readBack->has_value(), failureText(*readBack));
        QCOMPARE(readBack->value(), std::optional(QStringLiteral("first-access-token")));

        AWAIT_KEYCHAIN(overwritten, store.write(key, QStringLiteral("second-access-token")));
        QVERIFY2(overwritten->has_value(), failureText(*overwritten));
        AWAIT_KEYCHAIN(readNew, store.read(key));
        QCOMPARE(readNew->value(), std::optional(QStringLiteral("second-access-token")));

        // One entry per key: the other key kept its own secret.
        AWAIT_KEYCHAIN(readOther, store.read(other));
        QCOMPARE(readOther->value(), std::optional(QStringLiteral("pässwörd with spaces")));

        AWAIT_KEYCHAIN(deleted, store.remove(key));
        QVERIFY2(deleted->has_value(), failureText(*deleted));
        AWAIT_KEYCHAIN(readDeleted, store.read(key));
        QVERIFY(readDeleted->has_value());
        QCOMPARE(readDeleted->value(), std::nullopt);
        // Removing a key that is already gone succeeds, so a caller need not read before it
        // deletes.
        AWAIT_KEYCHAIN(deletedAgain, store.remove(key));
        QVERIFY2(deletedAgain->has_value(), failureText(*deletedAgain));

        AWAIT_KEYCHAIN(stillThere, store.read(other));
        QCOMPARE(stillThere->value(), std::optional(QStringLiteral("pässwörd with spaces")));
        // With key removed above, this leaves the keyring without entries from the test.
        AWAIT_KEYCHAIN(cleaned, store.remove(other));
        QVERIFY(cleaned->has_value());
    }
};

QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "test_keychain_credential_store.moc"
