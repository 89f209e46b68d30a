/*
 * Checks the in-memory credential store: plain storage, injected failures, and the effect of
 * stored secrets on redaction. Each operation is a task that awaitTask() turns into a plain
 * result, so the tests read as straight sequences. The failure tests go through run(), which gives
 * write, read and remove one common result type and lets the same checks cover all three.
 */
#include "platform/security/redactor.h"
#include "platform/storage/in_memory_credential_store.h"
#include "support/await_task.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::storage;
using namespace velmo::security;
using test::awaitTask;

namespace {

enum class Operation { write, read, remove };

// Reduces an operation to success or error. A read drops its value, so a missing key still counts
// as success, and a write always stores "replacement-secret", which a test can tell from the
// secret it stored first.
Result<void> run(InMemoryCredentialStore &store, Operation operation, const QString &key)
{
    switch (operation) {
    case Operation::write:
        return awaitTask(store.write(key, QStringLiteral("replacement-secret")));
    case Operation::read: {
        const auto read = awaitTask(store.read(key));
        if (!read)
            return std::unexpected(read.error());
        return {};
    }
    case Operation::remove:
        return awaitTask(store.remove(key));
    }
    return {};
}

} // namespace

// Needed for Operation to be a column type in the test data. It specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestCredentialStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storesReadsOverwritesAndRemoves()
    {
        InMemoryCredentialStore store;
        const auto missing = awaitTask(store.read(QStringLiteral("nobody")));
        // Two layers: the outer result says the read worked, the inner optional says there is no
        // such key. A missing key is not an error.
        QVERIFY(missing.has_value());
        QCOMPARE(*missing, std::nullopt);

        QVERIFY(awaitTask(store.write(QStringLiteral("server-1"), QStringLiteral("token-one"))));
        QVERIFY(awaitTask(store.write(QStringLiteral("server-2"), QStringLiteral("password-two"))));
        QVERIFY(awaitTask(store.write(QStringLiteral("server-1"), QStringLiteral("token-three"))));
        QCOMPARE(awaitTask(store.read(QStringLiteral("server-1"))).value(),
                 std::optional(QStringLiteral("token-three")));
        // Three writes leave two keys, because the second write to "server-1" replaced its secret.
        QCOMPARE(store.keys(), (QStringList{QStringLiteral("server-1"), QStringLiteral("server-2")}));

        QVERIFY(awaitTask(store.remove(QStringLiteral("server-1"))));
        QVERIFY(awaitTask(store.remove(QStringLiteral("server-1")))); // already gone: still fine
        QCOMPARE(awaitTask(store.read(QStringLiteral("server-1"))).value(), std::nullopt);
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.secret(QStringLiteral("server-2")), std::optional(QStringLiteral("password-two")));
        // The counters follow calls, not changes: the overwrite makes the third write, and
        // removing the absent key still counts as the second removal.
        QCOMPARE(store.writeCount(), 3);
        QCOMPARE(store.removeCount(), 2);
    }

    void injectedFailureChangesNothingAndIsUsedOnce_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("write") << Operation::write;
        QTest::newRow("read") << Operation::read;
        QTest::newRow("remove") << Operation::remove;
    }
    void injectedFailureChangesNothingAndIsUsedOnce()
    {
        QFETCH(Operation, operation);
        InMemoryCredentialStore store;
        // Must precede the injected failures, or this write would use up the one meant for the
        // operation under test.
        QVERIFY(awaitTask(store.write(QStringLiteral("id"), QStringLiteral("original-secret"))));
        // Failures of the other kinds must not be taken by this operation.
        if (operation != Operation::write)
            store.failNextWrite(QStringLiteral("wrong kind"));
        if (operation != Operation::read)
            store.failNextRead(QStringLiteral("wrong kind"));
        if (operation != Operation::remove)
            store.failNextRemove(QStringLiteral("wrong kind"));
        switch (operation) {
        case Operation::write:
            store.failNextWrite(QStringLiteral("disk on fire"));
            break;
        case Operation::read:
            store.failNextRead(QStringLiteral("disk on fire"));
            break;
        case Operation::remove:
            store.failNextRemove(QStringLiteral("disk on fire"));
            break;
        }

        // The message shows which failure was taken: "disk on fire" belongs to this operation,
        // "wrong kind" to the other two.
        const auto failed = run(store, operation, QStringLiteral("id"));
        QVERIFY(!failed);
        QCOMPARE(failed.error().message(), QStringLiteral("disk on fire"));
        // Looked up with secret() instead of an awaited read, which would meet the read failure
        // still pending in the write and remove rows.
        QCOMPARE(store.secret(QStringLiteral("id")), std::optional(QStringLiteral("original-secret")));

        // The same call now succeeds, so the failure was spent by the first one, and the two of
        // the other kinds are still not taken.
        QVERIFY(run(store, operation, QStringLiteral("id")));
    }

    void failAllFailsEveryOperationUntilTurnedOff()
    {
        InMemoryCredentialStore store;
        store.setFailAll(true, QStringLiteral("locked"));
        // Write comes twice to show that, unlike a failNext call, this failure is not used up by
        // the first operation it hits.
        for (auto operation : {Operation::write, Operation::read, Operation::remove, Operation::write}) {
            const auto result = run(store, operation, QStringLiteral("id"));
            QVERIFY(!result);
            QCOMPARE(result.error().message(), QStringLiteral("locked"));
        }
        // Neither of the two failed writes left an entry behind.
        QCOMPARE(store.count(), 0);
        store.setFailAll(false);
        QVERIFY(run(store, Operation::write, QStringLiteral("id")));
        QCOMPARE(store.count(), 1);
    }

    void storedSecretsDoNotMaskOrdinaryText()
    {
        // A password that is an ordinary number must not turn titles in logs and errors into "***".
        InMemoryCredentialStore store;
        // The secret passes through both a write and a read, so neither path may register it for
        // masking. If one did, the title below would lose its year and become "Movie (***)".
        QVERIFY(awaitTask(store.write(QStringLiteral("id"), QStringLiteral("2024"))));
        QVERIFY(awaitTask(store.read(QStringLiteral("id"))));
        QCOMPARE(redact(u"Movie (2024)"), QStringLiteral("Movie (2024)"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "test_credential_store.moc"
