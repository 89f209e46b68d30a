// The cases every preference store meets, run over each store, and the cases of the in-memory
// store alone.
#include "preference_store_subject.h"
#include "preference_store_tests.h"

#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>

using namespace velmo;
using namespace velmo::storage;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

// Takes the task over and runs an event loop until it ends. The error text is dropped, so tests
// that check a message wait for the task themselves.
bool succeeded(QCoro::Task<Result<void>> write)
{
    return QCoro::waitFor(std::move(write)).has_value();
}

const QString kWeirdKey = QStringLiteral("server/a@b:8096 \"quoted\" ñ \\ key");
// The empty item in the middle must survive: a store that joined and split the text carelessly
// could return two items in place of three.
const QStringList kList{QStringLiteral("a"), QString(), QStringLiteral("c/d")};

} // namespace

// Each case runs once per store: "in-memory", "sqlite".
class TestPreferenceStoreContract : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();

    void valuesKeepTheirType();
    void keysMayHoldAnyCharacter();
    void writesAreVisibleAtOnceAndLandInOrder();
    void removalsLeaveEveryOtherKeyReadable();
    void failedWriteRestoresPreviousValue();
    void failedWritesOfOneKeyRestoreTheLastSavedValue();
    void nonFiniteRealIsRefused();
    void destroyingTheStoreSavesPendingWrites();

private:
    // Asked of the subject on each call, so that a test goes on with the store the subject holds
    // after reopen().
    PreferenceStore &store() const { return m_subject->store(); }
    void checkTypedValues();

    // Declared before m_subject, so that the folder is destroyed after the store that has its file
    // there.
    std::optional<QTemporaryDir> m_dir;
    std::optional<StoreSubject> m_subject;
};

// Global data: Qt Test runs every test method once per row, and init() fetches the row to build
// the matching store.
void TestPreferenceStoreContract::initTestCase_data()
{
    QTest::addColumn<QString>("kind");
    for (const auto &name : storeKindNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPreferenceStoreContract::init()
{
    // Each run gets a new folder and a new store, so no test sees keys left by another.
    QFETCH_GLOBAL(QString, kind);
    m_dir.emplace();
    const StoreKind storeKind = storeKindNamed(kind);
    const QString file = storeKind == StoreKind::Sqlite ? QStringLiteral("prefs.sqlite") : QStringLiteral("prefs.json");
    m_subject.emplace(storeKind, m_dir->filePath(file));
}

void TestPreferenceStoreContract::cleanup()
{
    // The store closes while its folder still exists; in the other order a persisting store would
    // lose its file while it is open.
    m_subject.reset();
    m_dir.reset();
}

// Runs on the values in memory and, for a store that persists, again on those loaded after a
// reopen. A failed QCOMPARE returns only from this helper, so callers must ask currentTestFailed()
// before they go on.
void TestPreferenceStoreContract::checkTypedValues()
{
    QCOMPARE(store().getString(kWeirdKey), QStringLiteral("välue \"with\" quotes"));
    // Below the 32-bit minimum of -2,147,483,648, so a store that narrowed integers would fail
    // here.
    QCOMPARE(store().getInt(QStringLiteral("int")), -9'000'000'000LL);
    QCOMPARE(store().getDouble(QStringLiteral("real")), 2.5);
    QCOMPARE(store().getDouble(QStringLiteral("whole real")), 3.0);
    QCOMPARE(store().getBool(QStringLiteral("flag")), false);
    QCOMPARE(store().getStringList(QStringLiteral("list")), kList);
    QCOMPARE(store().getString(QStringLiteral("empty text")), QString());
    QCOMPARE(store().getStringList(QStringLiteral("no items")), QStringList());
    QVERIFY(!store().contains(QStringLiteral("gone")));
    // Eight names are left: the odd key, int, real, whole real, flag, list, empty text and no
    // items. The ninth, gone, was written and removed again.
    QCOMPARE(store().keys().size(), 8);

    // A value of another type than the one asked for reads as none.
    QCOMPARE(store().getInt(QStringLiteral("whole real")), std::nullopt); // stays a real
    QCOMPARE(store().getDouble(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store().getBool(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store().getString(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store().getInt(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(store().getInt(kWeirdKey), std::nullopt);
    QCOMPARE(store().getStringList(kWeirdKey), std::nullopt);
    QCOMPARE(store().getString(QStringLiteral("list")), std::nullopt);
    QCOMPARE(store().getBool(QStringLiteral("empty text")), std::nullopt);
    QVERIFY(store().getString(QStringLiteral("empty text")).has_value()); // empty, not absent
    QVERIFY(store().getStringList(QStringLiteral("no items")).has_value());
}

void TestPreferenceStoreContract::valuesKeepTheirType()
{
    QVERIFY(succeeded(store().setString(kWeirdKey, QStringLiteral("välue \"with\" quotes"))));
    QVERIFY(succeeded(store().setInt(QStringLiteral("int"), -9'000'000'000LL)));
    QVERIFY(succeeded(store().setDouble(QStringLiteral("real"), 2.5)));
    QVERIFY(succeeded(store().setDouble(QStringLiteral("whole real"), 3.0)));
    QVERIFY(succeeded(store().setBool(QStringLiteral("flag"), false)));
    QVERIFY(succeeded(store().setStringList(QStringLiteral("list"), kList)));
    QVERIFY(succeeded(store().setString(QStringLiteral("empty text"), QString())));
    QVERIFY(succeeded(store().setStringList(QStringLiteral("no items"), {})));
    QVERIFY(succeeded(store().setString(QStringLiteral("gone"), QStringLiteral("x"))));
    QVERIFY(succeeded(store().remove(QStringLiteral("gone"))));
    checkTypedValues();
    // Stops after a failure so that the same fault is not reported twice, and for a store that
    // keeps nothing across a reopen.
    if (QTest::currentTestFailed() || !m_subject->persists())
        return;

    m_subject->reopen();
    checkTypedValues();
}

void TestPreferenceStoreContract::keysMayHoldAnyCharacter()
{
    // Key and key differ only in case and must stay two entries, %2F must come back undecoded, and
    // the empty string is a key like the others.
    const QStringList keys{
        QStringLiteral("a/b"),
        QStringLiteral("a:b"),
        QStringLiteral("a\\b"),
        QStringLiteral("a.b"),
        QStringLiteral("user@host:8096/path"),
        QStringLiteral("\"double\" and 'single' quotes"),
        QStringLiteral("ñandú/日本語/😀"),
        QStringLiteral("Key"),
        QStringLiteral("key"),
        QStringLiteral(" spaced "),
        QStringLiteral("tab\tand\nnew line"),
        QStringLiteral("%2F;--"),
        QString(),
    };
    // Each value contains its own key, so two keys folded into one entry, or mixed up, show as a
    // wrong value.
    for (const auto &key : keys)
        QVERIFY2(succeeded(store().setString(key, QStringLiteral("value of ") + key)), qPrintable(key));

    const auto check = [&] {
        for (const auto &key : keys)
            QVERIFY2(store().getString(key) == QStringLiteral("value of ") + key, qPrintable(key));
        // Both lists are sorted because the order of keys() is not part of the contract tested
        // here. Comparing whole lists also catches extra and missing keys.
        QStringList stored = store().keys();
        QStringList expected = keys;
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    };
    check();
    if (QTest::currentTestFailed() || !m_subject->persists())
        return;
    m_subject->reopen();
    check();
}

void TestPreferenceStoreContract::writesAreVisibleAtOnceAndLandInOrder()
{
    // Many writes without waiting, as a downloads store rewritten every second would do.
    std::vector<QCoro::Task<Result<void>>> writes;
    // Queues 200 counter writes and 67 writes of k0, k3 and so on up to k198; with the removal
    // after the loop, 268 tasks are pending before the first is waited for.
    for (int i = 0; i < 200; ++i) {
        writes.push_back(store().setInt(QStringLiteral("counter"), i));
        QCOMPARE(store().getInt(QStringLiteral("counter")), i); // memory first
        if (i % 3 == 0)
            writes.push_back(store().setString(QStringLiteral("k") + QString::number(i), QString::number(i)));
    }
    // The write of k0 was queued near the start and its removal comes last. If the two landed in
    // the other order, k0 would be back after the reopen.
    writes.push_back(store().remove(QStringLiteral("k0")));
    for (auto &write : writes)
        QVERIFY(succeeded(std::move(write)));

    // Not guarded by persists(), so for the in-memory store the checks below hold only if reopen()
    // leaves its values in place.
    m_subject->reopen();
    QCOMPARE(store().getInt(QStringLiteral("counter")), 199);
    QVERIFY(!store().contains(QStringLiteral("k0")));
    QCOMPARE(store().getString(QStringLiteral("k198")), QStringLiteral("198"));
}

void TestPreferenceStoreContract::removalsLeaveEveryOtherKeyReadable()
{
    // A model of what the store should hold. Each change to the store is made here too, and
    // checkAll() compares the two.
    std::map<QString, QString> expected;
    for (int i = 0; i < 40; ++i) {
        const QString key = QStringLiteral("item/") + QString::number(i);
        QVERIFY(succeeded(store().setString(key, QString::number(i))));
        expected[key] = QString::number(i);
    }
    // The first, the last, neighbours in the middle, a key written again after its neighbour went,
    // and a key that was never there.
    for (const int i : {0, 39, 17, 18, 25, 26}) {
        // Six of the 40 keys go, which leaves 34. Rewriting item/19 replaces a value and item/18
        // comes back, so 35 remain at the end.
        QVERIFY(succeeded(store().remove(QStringLiteral("item/") + QString::number(i))));
        expected.erase(QStringLiteral("item/") + QString::number(i));
    }
    QVERIFY(succeeded(store().setString(QStringLiteral("item/19"), QStringLiteral("again"))));
    expected[QStringLiteral("item/19")] = QStringLiteral("again");
    QVERIFY(succeeded(store().setString(QStringLiteral("item/18"), QStringLiteral("back"))));
    expected[QStringLiteral("item/18")] = QStringLiteral("back");
    // Removing an unknown key succeeds and changes nothing, hence no matching step on expected.
    QVERIFY(succeeded(store().remove(QStringLiteral("item/never"))));

    const auto checkAll = [&] {
        for (const auto &[key, value] : expected)
            QCOMPARE(store().getString(key), value);
        // 18 is missing from this list because it was written again after its removal.
        for (const int i : {0, 39, 17, 25, 26})
            QVERIFY(!store().contains(QStringLiteral("item/") + QString::number(i)));
        auto keys = store().keys();
        keys.sort();
        QStringList wanted;
        for (const auto &[key, value] : expected)
            wanted.append(key);
        wanted.sort();
        QCOMPARE(keys, wanted);
    };
    checkAll();
    if (QTest::currentTestFailed() || !m_subject->persists())
        return;
    m_subject->reopen();
    checkAll();
}

void TestPreferenceStoreContract::failedWriteRestoresPreviousValue()
{
    QVERIFY(succeeded(store().setInt(QStringLiteral("k"), 1)));
    QVERIFY(succeeded(store().setInt(QStringLiteral("other"), 1)));
    // Broken only after both keys were saved with 1, so there is a known value on record to fall
    // back to.
    m_subject->breakWrites();

    auto write = store().setInt(QStringLiteral("k"), 2);
    // The 2 is expected only of a subject that says it shows writes early; the return to 1 further
    // down is required of each store.
    if (m_subject->showsWritesBeforeTheyLand())
        QCOMPARE(store().getInt(QStringLiteral("k")), 2);
    const auto result = QCoro::waitFor(std::move(write));
    QVERIFY(!result.has_value());
    // Only the start of the message is common to the stores; each may add its own reason after it.
    QVERIFY2(result.error().message().startsWith(QStringLiteral("Could not save preferences")),
             qPrintable(result.error().message()));
    QCOMPARE(store().getInt(QStringLiteral("k")), 1);

    QVERIFY(!succeeded(store().remove(QStringLiteral("other"))));
    QCOMPARE(store().getInt(QStringLiteral("other")), 1);
    // A key without a previous value must vanish again when its first write fails, and not stay
    // behind as an empty entry.
    QVERIFY(!succeeded(store().setString(QStringLiteral("new"), QStringLiteral("x"))));
    QVERIFY(!store().contains(QStringLiteral("new")));

    // Once the disk takes writes again the store goes on, with nothing of the failed writes.
    m_subject->restoreWrites();
    QVERIFY(succeeded(store().setInt(QStringLiteral("after"), 1)));
    m_subject->reopen();
    QCOMPARE(store().getInt(QStringLiteral("k")), 1);
    QCOMPARE(store().getInt(QStringLiteral("other")), 1);
    QVERIFY(!store().contains(QStringLiteral("new")));
    QCOMPARE(store().getInt(QStringLiteral("after")), 1);
}

void TestPreferenceStoreContract::failedWritesOfOneKeyRestoreTheLastSavedValue()
{
    QVERIFY(succeeded(store().setInt(QStringLiteral("k"), 1)));
    m_subject->breakWrites();
    // Both writes are queued before the outcome of either is known. When the second is made,
    // memory already holds 2, so a store that put back whatever it saw at that moment would end at
    // 2 and not at 1.
    auto first = store().setInt(QStringLiteral("k"), 2);
    auto second = store().setInt(QStringLiteral("k"), 3);
    if (m_subject->showsWritesBeforeTheyLand())
        QCOMPARE(store().getInt(QStringLiteral("k")), 3);
    QVERIFY(!QCoro::waitFor(std::move(first)).has_value());
    QVERIFY(!QCoro::waitFor(std::move(second)).has_value());
    // Neither value reached the disk: back to the last saved one, not to the failed 2.
    QCOMPARE(store().getInt(QStringLiteral("k")), 1);
}

// Neither NaN nor infinity has a form in JSON, and SQLite turns NaN into NULL, so such a value
// could not be read back as it was written. The refusal must also leave no key in memory.
void TestPreferenceStoreContract::nonFiniteRealIsRefused()
{
    QVERIFY(!succeeded(store().setDouble(QStringLiteral("r"), std::numeric_limits<double>::quiet_NaN())));
    QVERIFY(!succeeded(store().setDouble(QStringLiteral("r"), std::numeric_limits<double>::infinity())));
    QVERIFY(!store().contains(QStringLiteral("r")));
}

void TestPreferenceStoreContract::destroyingTheStoreSavesPendingWrites()
{
    if (!m_subject->persists())
        QSKIP("the in-memory store saves nothing");
    std::vector<QCoro::Task<Result<void>>> writes;
    for (int i = 0; i < 5; ++i)
        writes.push_back(store().setInt(QStringLiteral("n"), i));
    // Closes with five writes not yet waited for. They must be carried out, and their tasks must
    // still give a result after the store is gone.
    m_subject->close();
    for (auto &write : writes)
        QVERIFY(succeeded(std::move(write)));
    m_subject->reopen();
    // The writes were 0 to 4, so 4 shows that the last one landed last.
    QCOMPARE(store().getInt(QStringLiteral("n")), 4);
}

// The test double's own controls.
class TestInMemoryPreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failureInjection();
    void pausedWritesCompleteOnResume();
};

void TestInMemoryPreferenceStore::failureInjection()
{
    InMemoryPreferenceStore store;
    QVERIFY(succeeded(store.setInt(QStringLiteral("k"), 1)));

    // Armed for one write only. The text comes back exactly as given, without the prefix that the
    // contract tests look for.
    store.failNextWrite(QStringLiteral("disk full"));
    const auto failed = QCoro::waitFor(store.setInt(QStringLiteral("k"), 2));
    QVERIFY(!failed.has_value());
    QCOMPARE(failed.error().message(), QStringLiteral("disk full"));
    QCOMPARE(store.getInt(QStringLiteral("k")), 1);
    QVERIFY(succeeded(store.setInt(QStringLiteral("k"), 3))); // only the next one failed

    // Unlike failNextWrite(), this stays in force until it is switched off, and it covers removals
    // too.
    store.setFailAllWrites(true);
    QVERIFY(!succeeded(store.remove(QStringLiteral("k"))));
    QVERIFY(!succeeded(store.setBool(QStringLiteral("b"), true)));
    QCOMPARE(store.getInt(QStringLiteral("k")), 3);
    QVERIFY(!store.contains(QStringLiteral("b")));
    store.setFailAllWrites(false);
    QVERIFY(succeeded(store.setBool(QStringLiteral("b"), true)));
    // Counts the writes that succeeded: k = 1, k = 3 and b = true. The three failed ones, among
    // them the removal, are left out.
    QCOMPARE(store.writeCount(), 3);
}

void TestInMemoryPreferenceStore::pausedWritesCompleteOnResume()
{
    InMemoryPreferenceStore store;
    store.pauseWrites();
    auto write = store.setString(QStringLiteral("k"), QStringLiteral("v"));
    // While paused, the write stays pending although memory already shows its value, which lets a
    // test look at the time in between.
    QVERIFY(!write.isReady());
    QCOMPARE(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    store.resumeWrites();
    QVERIFY(succeeded(std::move(write)));
    QCOMPARE(store.writeCount(), 1);
}

// The caller owns the objects. They are made here because both test classes are defined only in
// this source file.
std::vector<std::unique_ptr<QObject>> velmo::test::preferenceStoreTests()
{
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(std::make_unique<TestPreferenceStoreContract>());
    tests.push_back(std::make_unique<TestInMemoryPreferenceStore>());
    return tests;
}

#include "test_preference_store.moc"
