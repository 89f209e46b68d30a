// The cases every preference store meets, run over each store, and the cases of the JSON-file
// and in-memory stores alone.
#include "preference_store_subject.h"
#include "preference_store_tests.h"

#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/json_file_preference_store.h"
#include "support/await_task.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace velmo;
using namespace velmo::storage;
using namespace velmo::test;
using Json = nlohmann::ordered_json;

namespace {

Json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const auto bytes = file.readAll();
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

std::shared_ptr<JsonFilePreferenceStore> openJson(const QString &path)
{
    return awaitTask(JsonFilePreferenceStore::open(path));
}

QString openError(const QString &path)
{
    try {
        awaitTask(JsonFilePreferenceStore::open(path));
    } catch (const Error &error) {
        return error.message();
    }
    return QString();
}

bool succeeded(QCoro::Task<Result<void>> write)
{
    return QCoro::waitFor(std::move(write)).has_value();
}

const QString kWeirdKey = QStringLiteral("server/a@b:8096 \"quoted\" ñ \\ key");
const QStringList kList{QStringLiteral("a"), QString(), QStringLiteral("c/d")};

} // namespace

// Each case runs once per store: "in-memory", "json-file", "sqlite".
class TestPreferenceStoreContract : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();

    void valuesKeepTheirType();
    void keysMayHoldAnyCharacter();
    void writesAreVisibleAtOnceAndLandInOrder();
    void failedWriteRestoresPreviousValue();
    void failedWritesOfOneKeyRestoreTheLastSavedValue();
    void nonFiniteRealIsRefused();
    void destroyingTheStoreSavesPendingWrites();

private:
    PreferenceStore &store() const { return m_subject->store(); }
    void checkTypedValues();

    std::optional<QTemporaryDir> m_dir;
    std::optional<StoreSubject> m_subject;
};

void TestPreferenceStoreContract::initTestCase_data()
{
    QTest::addColumn<QString>("kind");
    for (const auto &name : storeKindNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPreferenceStoreContract::init()
{
    QFETCH_GLOBAL(QString, kind);
    m_dir.emplace();
    const StoreKind storeKind = storeKindNamed(kind);
    const QString file = storeKind == StoreKind::Sqlite ? QStringLiteral("prefs.sqlite") : QStringLiteral("prefs.json");
    m_subject.emplace(storeKind, m_dir->filePath(file));
}

void TestPreferenceStoreContract::cleanup()
{
    m_subject.reset();
    m_dir.reset();
}

void TestPreferenceStoreContract::checkTypedValues()
{
    QCOMPARE(store().getString(kWeirdKey), QStringLiteral("välue \"with\" quotes"));
    QCOMPARE(store().getInt(QStringLiteral("int")), -9'000'000'000LL);
    QCOMPARE(store().getDouble(QStringLiteral("real")), 2.5);
    QCOMPARE(store().getDouble(QStringLiteral("whole real")), 3.0);
    QCOMPARE(store().getBool(QStringLiteral("flag")), false);
    QCOMPARE(store().getStringList(QStringLiteral("list")), kList);
    QCOMPARE(store().getString(QStringLiteral("empty text")), QString());
    QCOMPARE(store().getStringList(QStringLiteral("no items")), QStringList());
    QVERIFY(!store().contains(QStringLiteral("gone")));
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
    if (QTest::currentTestFailed() || !m_subject->persists())
        return;

    m_subject->reopen();
    checkTypedValues();
}

void TestPreferenceStoreContract::keysMayHoldAnyCharacter()
{
    const QStringList keys{
        QStringLiteral("a/b"), QStringLiteral("a:b"), QStringLiteral("a\\b"), QStringLiteral("a.b"),
        QStringLiteral("user@host:8096/path"), QStringLiteral("\"double\" and 'single' quotes"),
        QStringLiteral("ñandú/日本語/😀"), QStringLiteral("Key"), QStringLiteral("key"),
        QStringLiteral(" spaced "), QStringLiteral("tab\tand\nnew line"), QStringLiteral("%2F;--"), QString(),
    };
    for (const auto &key : keys)
        QVERIFY2(succeeded(store().setString(key, QStringLiteral("value of ") + key)), qPrintable(key));

    const auto check = [&] {
        for (const auto &key : keys)
            QVERIFY2(store().getString(key) == QStringLiteral("value of ") + key, qPrintable(key));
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
    for (int i = 0; i < 200; ++i) {
        writes.push_back(store().setInt(QStringLiteral("counter"), i));
        QCOMPARE(store().getInt(QStringLiteral("counter")), i); // memory first
        if (i % 3 == 0)
            writes.push_back(store().setString(QStringLiteral("k") + QString::number(i), QString::number(i)));
    }
    writes.push_back(store().remove(QStringLiteral("k0")));
    for (auto &write : writes)
        QVERIFY(succeeded(std::move(write)));

    m_subject->reopen();
    QCOMPARE(store().getInt(QStringLiteral("counter")), 199);
    QVERIFY(!store().contains(QStringLiteral("k0")));
    QCOMPARE(store().getString(QStringLiteral("k198")), QStringLiteral("198"));
}

void TestPreferenceStoreContract::failedWriteRestoresPreviousValue()
{
    QVERIFY(succeeded(store().setInt(QStringLiteral("k"), 1)));
    QVERIFY(succeeded(store().setInt(QStringLiteral("other"), 1)));
    m_subject->breakWrites();

    auto write = store().setInt(QStringLiteral("k"), 2);
    if (m_subject->showsWritesBeforeTheyLand())
        QCOMPARE(store().getInt(QStringLiteral("k")), 2);
    const auto result = QCoro::waitFor(std::move(write));
    QVERIFY(!result.has_value());
    QVERIFY2(result.error().message().startsWith(QStringLiteral("Could not save preferences")),
             qPrintable(result.error().message()));
    QCOMPARE(store().getInt(QStringLiteral("k")), 1);

    QVERIFY(!succeeded(store().remove(QStringLiteral("other"))));
    QCOMPARE(store().getInt(QStringLiteral("other")), 1);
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
    auto first = store().setInt(QStringLiteral("k"), 2);
    auto second = store().setInt(QStringLiteral("k"), 3);
    if (m_subject->showsWritesBeforeTheyLand())
        QCOMPARE(store().getInt(QStringLiteral("k")), 3);
    QVERIFY(!QCoro::waitFor(std::move(first)).has_value());
    QVERIFY(!QCoro::waitFor(std::move(second)).has_value());
    // Neither value reached the disk: back to the last saved one, not to the failed 2.
    QCOMPARE(store().getInt(QStringLiteral("k")), 1);
}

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
    m_subject->close();
    for (auto &write : writes)
        QVERIFY(succeeded(std::move(write)));
    m_subject->reopen();
    QCOMPARE(store().getInt(QStringLiteral("n")), 4);
}

// What the JSON-file store alone does: the file's layout, its reading, its snapshots.
class TestJsonFilePreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_dir.emplace(); }
    void cleanup() { m_dir.reset(); }

    void valuesAreSavedAsOnePlainJsonObject();
    void valuesOfOtherShapesReadAsNoneAndAreKept();
    void missingFileIsEmptyAndFolderIsCreatedOnWrite();
    void unparseableFileIsKeptAsideAndStoreStartsEmpty_data();
    void unparseableFileIsKeptAsideAndStoreStartsEmpty();
    void unreadableFileFailsTheOpen();

private:
    QString path(const QString &name = QStringLiteral("prefs.json")) const { return m_dir->path() + u'/' + name; }
    std::optional<QTemporaryDir> m_dir;
};

void TestJsonFilePreferenceStore::valuesAreSavedAsOnePlainJsonObject()
{
    {
        auto store = openJson(path());
        QVERIFY(succeeded(store->setString(kWeirdKey, QStringLiteral("välue \"with\" quotes"))));
        QVERIFY(succeeded(store->setInt(QStringLiteral("int"), -9'000'000'000LL)));
        QVERIFY(succeeded(store->setDouble(QStringLiteral("whole real"), 3.0)));
        QVERIFY(succeeded(store->setBool(QStringLiteral("flag"), false)));
        QVERIFY(succeeded(store->setStringList(QStringLiteral("list"), kList)));
    }
    // One plain JSON object that other tools can read.
    const Json file = readJson(path());
    QVERIFY(file.is_object());
    QCOMPARE(file.at(kWeirdKey.toStdString()).get<std::string>(), std::string("välue \"with\" quotes"));
    QVERIFY(file.at("int").is_number_integer());
    QVERIFY(file.at("whole real").is_number_float());
    QVERIFY(file.at("flag").is_boolean());
    QVERIFY(file.at("list").is_array());
}

void TestJsonFilePreferenceStore::valuesOfOtherShapesReadAsNoneAndAreKept()
{
    writeFile(path(), R"({"text": "5", "int": 5, "real": 5.5, "flag": true, "mixed": ["a", 1], "object": {"a": 1}, "null": null})");
    auto store = openJson(path());
    QCOMPARE(store->getInt(QStringLiteral("text")), std::nullopt);
    QCOMPARE(store->getStringList(QStringLiteral("mixed")), std::nullopt);
    QCOMPARE(store->getString(QStringLiteral("object")), std::nullopt);
    QCOMPARE(store->getString(QStringLiteral("null")), std::nullopt);
    QVERIFY(store->contains(QStringLiteral("object")));

    // Values the typed getters do not understand are kept when the file is rewritten.
    QVERIFY(succeeded(store->setInt(QStringLiteral("other"), 1)));
    QCOMPARE(readJson(path()).at("object"), Json::parse(R"({"a": 1})"));
}

void TestJsonFilePreferenceStore::missingFileIsEmptyAndFolderIsCreatedOnWrite()
{
    const QString nested = m_dir->path() + QStringLiteral("/not/yet/there/prefs.json");
    auto store = openJson(nested);
    QVERIFY(store->keys().isEmpty());
    QVERIFY(!QFile::exists(nested)); // opening alone writes nothing
    QVERIFY(succeeded(store->setBool(QStringLiteral("k"), true)));
    QCOMPARE(readJson(nested), Json::parse(R"({"k": true})"));
}

void TestJsonFilePreferenceStore::unparseableFileIsKeptAsideAndStoreStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray(R"({"a": 1, "b": )");
    QTest::newRow("not an object") << QByteArray(R"(["a", "b"])");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
}

void TestJsonFilePreferenceStore::unparseableFileIsKeptAsideAndStoreStartsEmpty()
{
    QFETCH(QByteArray, content);
    writeFile(path(), content);

    auto log = CapturedLog::attach();
    auto store = openJson(path());
    logger().removeOutput(log);
    QVERIFY(store->keys().isEmpty());
    QCOMPARE(log->lines.size(), 1);
    QVERIFY2(log->lines.first().startsWith(QStringLiteral("WARNING [Preferences]")), qPrintable(log->lines.first()));

    const auto aside = QDir(m_dir->path()).entryList({QStringLiteral("prefs.json.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(m_dir->path() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);

    QVERIFY(succeeded(store->setInt(QStringLiteral("fresh"), 1)));
    QCOMPARE(readJson(path()), Json::parse(R"({"fresh": 1})"));
}

void TestJsonFilePreferenceStore::unreadableFileFailsTheOpen()
{
    QVERIFY(QDir().mkpath(path())); // a folder where the file should be: exists, cannot be read
    const QString error = openError(path());
    QVERIFY2(error.startsWith(QStringLiteral("Could not read the preferences file ") + path()), qPrintable(error));
    QVERIFY(QFileInfo(path()).isDir()); // left alone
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

    store.failNextWrite(QStringLiteral("disk full"));
    const auto failed = QCoro::waitFor(store.setInt(QStringLiteral("k"), 2));
    QVERIFY(!failed.has_value());
    QCOMPARE(failed.error().message(), QStringLiteral("disk full"));
    QCOMPARE(store.getInt(QStringLiteral("k")), 1);
    QVERIFY(succeeded(store.setInt(QStringLiteral("k"), 3))); // only the next one failed

    store.setFailAllWrites(true);
    QVERIFY(!succeeded(store.remove(QStringLiteral("k"))));
    QVERIFY(!succeeded(store.setBool(QStringLiteral("b"), true)));
    QCOMPARE(store.getInt(QStringLiteral("k")), 3);
    QVERIFY(!store.contains(QStringLiteral("b")));
    store.setFailAllWrites(false);
    QVERIFY(succeeded(store.setBool(QStringLiteral("b"), true)));
    QCOMPARE(store.writeCount(), 3);
}

void TestInMemoryPreferenceStore::pausedWritesCompleteOnResume()
{
    InMemoryPreferenceStore store;
    store.pauseWrites();
    auto write = store.setString(QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY(!write.isReady());
    QCOMPARE(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    store.resumeWrites();
    QVERIFY(succeeded(std::move(write)));
    QCOMPARE(store.writeCount(), 1);
}

std::vector<std::unique_ptr<QObject>> velmo::test::preferenceStoreTests()
{
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(std::make_unique<TestPreferenceStoreContract>());
    tests.push_back(std::make_unique<TestJsonFilePreferenceStore>());
    tests.push_back(std::make_unique<TestInMemoryPreferenceStore>());
    return tests;
}

#include "test_preference_store.moc"
