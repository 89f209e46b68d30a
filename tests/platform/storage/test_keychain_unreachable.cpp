// The keychain store with no reachable keychain (CTest points the session bus at nowhere).
#include "bounded_wait.h"
#include "platform/storage/keychain_credential_store.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::storage;
using test::awaitWithin;

class TestKeychainUnreachable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyOperationFailsWithoutTheSecret()
    {
        KeychainCredentialStore store;
        // The last check in the loop searches for the tail of this text, so keep the two in step.
        const auto secret = QStringLiteral("Zq9-unreachable-secret");
        const auto key = QStringLiteral("source-42");

        // Two layers again: an empty outer value means that the call timed out, while a failed
        // inner result is the outcome wanted here.
        const auto written = awaitWithin(store.write(key, secret), 20s);
        QVERIFY2(written, "the write did not end");
        QVERIFY(!written->has_value());
        const auto read = awaitWithin(store.read(key), 20s);
        QVERIFY2(read, "the read did not end");
        QVERIFY(!read->has_value());
        const auto removed = awaitWithin(store.remove(key), 20s);
        QVERIFY2(removed, "the delete did not end");
        QVERIFY(!removed->has_value());

        // One plain sentence with what to do, never a D-Bus error, never the secret.
        for (const auto &message : {written->error().message(), read->error().message(), removed->error().message()}) {
            // Write, read and delete must all give the same text, whichever operation met the
            // missing keychain.
            QCOMPARE(message, KeychainCredentialStore::unavailableMessage());
            QVERIFY(!message.contains(QStringLiteral("DBus"), Qt::CaseInsensitive));
            QVERIFY2(!message.contains(QStringLiteral("unreachable-secret")), qPrintable(message));
        }
        // Reached only after the loop has passed, because a failed check returns from the method
        // first; the text printed here has been checked for the secret.
        qInfo("write failed with: %s", qPrintable(written->error().message()));
    }
};

QTEST_GUILESS_MAIN(TestKeychainUnreachable)
#include "test_keychain_unreachable.moc"
