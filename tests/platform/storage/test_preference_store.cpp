#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/json_file_preference_store.h"
#include "support/test_env.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmo;
using namespace velmo::storage;
using Json = nlohmann::ordered_json;

namespace {

std::shared_ptr<JsonFilePreferenceStore> openStore(const QString &path)
{
    return QCoro::waitFor(JsonFilePreferenceStore::open(path));
}

Json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const auto bytes = file.readAll();
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// QCoro 0.8's waitFor never returns when the awaited task throws after suspending, so tests await
// failing tasks through this wrapper.
QCoro::Task<QString> errorOf(QCoro::Task<std::shared_ptr<JsonFilePreferenceStore>> task)
{
    try {
        co_await task;
    } catch (const Error &error) {
        co_return error.message();
    }
    co_return QString();
}

// Keeps the messages the shared logger emits while it lives.
class CapturedLog final : public LogOutput {
public:
    static std::shared_ptr<CapturedLog> attach()
    {
        auto log = std::make_shared<CapturedLog>();
        logger().addOutput(log);
        return log;
    }
    ~CapturedLog() override = default;
    void write(const LogRecord &record) override { lines.append(logLevelName(record.level) + u' ' + record.message); }
    QStringList lines;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestPreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_dir.emplace(); }
    void cleanup() { m_dir.reset(); }

    void valuesSurviveReopenAsPlainJson();
    void readsOfAnotherTypeAreNone();
    void missingFileIsEmptyAndFolderIsCreatedOnWrite();
    void unparseableFileIsKeptAsideAndStoreStartsEmpty_data();
    void unparseableFileIsKeptAsideAndStoreStartsEmpty();
    void unreadableFileFailsTheOpen();
    void writesAreVisibleAtOnceAndLandInOrder();
    void failedWriteRestoresPreviousValue();
    void failedLaterWriteRestoresValueBeforeEarlierFailedWrite();
    void nonFiniteRealIsRefused();
    void destroyingTheStoreSavesPendingWrites();

    void inMemoryFailureInjection();
    void inMemoryPausedWritesCompleteOnResume();

private:
    QString path(const QString &name = QStringLiteral("prefs.json")) const { return m_dir->path() + u'/' + name; }
    std::optional<QTemporaryDir> m_dir;
};

void TestPreferenceStore::valuesSurviveReopenAsPlainJson()
{
    const QString weirdKey = QStringLiteral("server/a@b:8096 \"quoted\" ñ \\ key");
    {
        auto store = openStore(path());
        QVERIFY(QCoro::waitFor(store->setString(weirdKey, QStringLiteral("välue \"with\" quotes"))).has_value());
        QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("int"), -9'000'000'000LL)).has_value());
        QVERIFY(QCoro::waitFor(store->setDouble(QStringLiteral("real"), 2.5)).has_value());
        QVERIFY(QCoro::waitFor(store->setDouble(QStringLiteral("whole real"), 3.0)).has_value());
        QVERIFY(QCoro::waitFor(store->setBool(QStringLiteral("flag"), false)).has_value());
        QVERIFY(QCoro::waitFor(store->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QString(), QStringLiteral("c/d")})).has_value());
        QVERIFY(QCoro::waitFor(store->setString(QStringLiteral("gone"), QStringLiteral("x"))).has_value());
        QVERIFY(QCoro::waitFor(store->remove(QStringLiteral("gone"))).has_value());
    }

    auto reopened = openStore(path());
    QCOMPARE(reopened->getString(weirdKey), QStringLiteral("välue \"with\" quotes"));
    QCOMPARE(reopened->getInt(QStringLiteral("int")), -9'000'000'000LL);
    QCOMPARE(reopened->getDouble(QStringLiteral("real")), 2.5);
    QCOMPARE(reopened->getDouble(QStringLiteral("whole real")), 3.0); // stays a real, not an integer
    QCOMPARE(reopened->getBool(QStringLiteral("flag")), false);
    QCOMPARE(reopened->getStringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c/d")}));
    QVERIFY(!reopened->contains(QStringLiteral("gone")));
    QCOMPARE(reopened->keys().size(), 6);

    // The file is one plain JSON object that other tools can read.
    const Json file = readJson(path());
    QVERIFY(file.is_object());
    QCOMPARE(file.at(weirdKey.toStdString()).get<std::string>(), std::string("välue \"with\" quotes"));
    QVERIFY(file.at("int").is_number_integer());
    QVERIFY(file.at("whole real").is_number_float());
    QVERIFY(file.at("flag").is_boolean());
    QVERIFY(file.at("list").is_array());
}

void TestPreferenceStore::readsOfAnotherTypeAreNone()
{
    writeFile(path(), R"({"text": "5", "int": 5, "real": 5.5, "flag": true, "mixed": ["a", 1], "object": {"a": 1}, "null": null})");
    auto store = openStore(path());
    QCOMPARE(store->getInt(QStringLiteral("text")), std::nullopt);
    QCOMPARE(store->getString(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store->getBool(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store->getInt(QStringLiteral("real")), std::nullopt);
    QCOMPARE(store->getDouble(QStringLiteral("int")), std::nullopt);
    QCOMPARE(store->getInt(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(store->getStringList(QStringLiteral("mixed")), std::nullopt);
    QCOMPARE(store->getString(QStringLiteral("object")), std::nullopt);
    QCOMPARE(store->getString(QStringLiteral("null")), std::nullopt);
    QVERIFY(store->contains(QStringLiteral("object")));

    // Values the typed getters do not understand are kept when the file is rewritten.
    QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("other"), 1)).has_value());
    QCOMPARE(readJson(path()).at("object"), Json::parse(R"({"a": 1})"));
}

void TestPreferenceStore::missingFileIsEmptyAndFolderIsCreatedOnWrite()
{
    const QString nested = m_dir->path() + QStringLiteral("/not/yet/there/prefs.json");
    auto store = openStore(nested);
    QVERIFY(store->keys().isEmpty());
    QVERIFY(!QFile::exists(nested)); // opening alone writes nothing
    QVERIFY(QCoro::waitFor(store->setBool(QStringLiteral("k"), true)).has_value());
    QCOMPARE(readJson(nested), Json::parse(R"({"k": true})"));
}

void TestPreferenceStore::unparseableFileIsKeptAsideAndStoreStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray(R"({"a": 1, "b": )");
    QTest::newRow("not an object") << QByteArray(R"(["a", "b"])");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
}

void TestPreferenceStore::unparseableFileIsKeptAsideAndStoreStartsEmpty()
{
    QFETCH(QByteArray, content);
    writeFile(path(), content);

    auto log = CapturedLog::attach();
    auto store = openStore(path());
    logger().removeOutput(log);
    QVERIFY(store->keys().isEmpty());
    QCOMPARE(log->lines.size(), 1);
    QVERIFY2(log->lines.first().startsWith(QStringLiteral("WARNING [Preferences]")), qPrintable(log->lines.first()));

    const auto aside = QDir(m_dir->path()).entryList({QStringLiteral("prefs.json.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(m_dir->path() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);

    QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("fresh"), 1)).has_value());
    QCOMPARE(readJson(path()), Json::parse(R"({"fresh": 1})"));
}

void TestPreferenceStore::unreadableFileFailsTheOpen()
{
    QVERIFY(QDir().mkpath(path())); // a folder where the file should be: exists, cannot be read
    const QString error = QCoro::waitFor(errorOf(JsonFilePreferenceStore::open(path())));
    QVERIFY2(error.startsWith(QStringLiteral("Could not read the preferences file ") + path()), qPrintable(error));
    QVERIFY(QFileInfo(path()).isDir()); // left alone
}

void TestPreferenceStore::writesAreVisibleAtOnceAndLandInOrder()
{
    auto store = openStore(path());
    // Many writes without waiting, as a downloads store rewritten every second would do.
    std::vector<QCoro::Task<Result<void>>> writes;
    for (int i = 0; i < 200; ++i) {
        writes.push_back(store->setInt(QStringLiteral("counter"), i));
        QCOMPARE(store->getInt(QStringLiteral("counter")), i); // memory first
        if (i % 3 == 0)
            writes.push_back(store->setString(QStringLiteral("k") + QString::number(i), QString::number(i)));
    }
    writes.push_back(store->remove(QStringLiteral("k0")));
    for (auto &write : writes)
        QVERIFY(QCoro::waitFor(std::move(write)).has_value());

    const Json file = readJson(path());
    QCOMPARE(file.at("counter").get<int>(), 199);
    QVERIFY(!file.contains("k0"));
    QCOMPARE(file.at("k198").get<std::string>(), std::string("198"));
}

void TestPreferenceStore::failedWriteRestoresPreviousValue()
{
    auto store = openStore(path());
    QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("k"), 1)).has_value());
    QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("other"), 1)).has_value());

    // A folder in place of the file makes every later save fail, even for root.
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir().mkpath(path()));

    auto write = store->setInt(QStringLiteral("k"), 2);
    QCOMPARE(store->getInt(QStringLiteral("k")), 2);
    const auto result = QCoro::waitFor(std::move(write));
    QVERIFY(!result.has_value());
    QVERIFY2(result.error().message().startsWith(QStringLiteral("Could not save preferences")),
             qPrintable(result.error().message()));
    QCOMPARE(store->getInt(QStringLiteral("k")), 1);

    QVERIFY(!QCoro::waitFor(store->remove(QStringLiteral("other"))).has_value());
    QCOMPARE(store->getInt(QStringLiteral("other")), 1);

    QVERIFY(!QCoro::waitFor(store->setString(QStringLiteral("new"), QStringLiteral("x"))).has_value());
    QVERIFY(!store->contains(QStringLiteral("new")));
}

void TestPreferenceStore::failedLaterWriteRestoresValueBeforeEarlierFailedWrite()
{
    auto store = openStore(path());
    QVERIFY(QCoro::waitFor(store->setInt(QStringLiteral("k"), 1)).has_value());
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir().mkpath(path()));

    auto first = store->setInt(QStringLiteral("k"), 2);  // being written
    auto second = store->setInt(QStringLiteral("k"), 3); // waits for the next snapshot
    QCOMPARE(store->getInt(QStringLiteral("k")), 3);
    QVERIFY(!QCoro::waitFor(std::move(first)).has_value());
    // The first failure must not undo the second write, which has not been tried yet.
    QCOMPARE(store->getInt(QStringLiteral("k")), 3);
    QVERIFY(!QCoro::waitFor(std::move(second)).has_value());
    // Neither value reached the disk: back to the last saved one, not to the failed 2.
    QCOMPARE(store->getInt(QStringLiteral("k")), 1);
}

void TestPreferenceStore::nonFiniteRealIsRefused()
{
    auto store = openStore(path());
    QVERIFY(!QCoro::waitFor(store->setDouble(QStringLiteral("r"), std::numeric_limits<double>::quiet_NaN())).has_value());
    QVERIFY(!QCoro::waitFor(store->setDouble(QStringLiteral("r"), std::numeric_limits<double>::infinity())).has_value());
    QVERIFY(!store->contains(QStringLiteral("r")));
}

void TestPreferenceStore::destroyingTheStoreSavesPendingWrites()
{
    std::vector<QCoro::Task<Result<void>>> writes;
    {
        auto store = openStore(path());
        for (int i = 0; i < 5; ++i)
            writes.push_back(store->setInt(QStringLiteral("n"), i));
    }
    for (auto &write : writes)
        QVERIFY(QCoro::waitFor(std::move(write)).has_value());
    QCOMPARE(openStore(path())->getInt(QStringLiteral("n")), 4);
}

void TestPreferenceStore::inMemoryFailureInjection()
{
    InMemoryPreferenceStore store;
    QVERIFY(QCoro::waitFor(store.setInt(QStringLiteral("k"), 1)).has_value());

    store.failNextWrite(QStringLiteral("disk full"));
    const auto failed = QCoro::waitFor(store.setInt(QStringLiteral("k"), 2));
    QVERIFY(!failed.has_value());
    QCOMPARE(failed.error().message(), QStringLiteral("disk full"));
    QCOMPARE(store.getInt(QStringLiteral("k")), 1);
    QVERIFY(QCoro::waitFor(store.setInt(QStringLiteral("k"), 3)).has_value()); // only the next one failed

    store.setFailAllWrites(true);
    QVERIFY(!QCoro::waitFor(store.remove(QStringLiteral("k"))).has_value());
    QVERIFY(!QCoro::waitFor(store.setBool(QStringLiteral("b"), true)).has_value());
    QCOMPARE(store.getInt(QStringLiteral("k")), 3);
    QVERIFY(!store.contains(QStringLiteral("b")));
    store.setFailAllWrites(false);
    QVERIFY(QCoro::waitFor(store.setBool(QStringLiteral("b"), true)).has_value());
    QCOMPARE(store.writeCount(), 3);
}

void TestPreferenceStore::inMemoryPausedWritesCompleteOnResume()
{
    InMemoryPreferenceStore store;
    store.pauseWrites();
    auto write = store.setString(QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY(!write.isReady());
    QCOMPARE(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    store.resumeWrites();
    QVERIFY(QCoro::waitFor(std::move(write)).has_value());
    QCOMPARE(store.writeCount(), 1);
}

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "test_preference_store.moc"
