// What the SQLite store alone does: the import of preferences.json, unreadable databases, broken
// locations, the value cap, file modes and a kill during writes.
#include "preference_store_subject.h"
#include "preference_store_tests.h"

#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace velmo;
using namespace velmo::storage;
using namespace velmo::test;

namespace {

// A failed open reaches the test as the exception thrown by awaitTask(); openError() below is for
// the tests that expect one.
std::shared_ptr<SqlitePreferenceStore> openStore(const QString &path, const QString &importPath = {})
{
    return awaitTask(SqlitePreferenceStore::open(path, importPath));
}

// Returns empty text when the open succeeds, so a comparison with an expected message fails in
// that case too.
QString openError(const QString &path)
{
    try {
        awaitTask(SqlitePreferenceStore::open(path));
    } catch (const Error &error) {
        return error.message();
    }
    return QString();
}

bool succeeded(QCoro::Task<Result<void>> write)
{
    return QCoro::waitFor(std::move(write)).has_value();
}

// Empty for a write that succeeded, so comparing with a message also proves that the write failed.
QString failureOf(QCoro::Task<Result<void>> write)
{
    const auto result = QCoro::waitFor(std::move(write));
    return result ? QString() : result.error().message();
}

// A file that cannot be opened gives the same empty result as an empty file, so compare with known
// contents where the difference matters.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check marks the test as failed but returns only from this helper. The file is closed,
// and so flushed, on return, before the caller opens a store on it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits: 0100600 becomes 0600. The 0 returned
    // above for a failed stat matches none of the modes the tests expect.
    return info.st_mode & 0777;
}

// A connection of the test's own to a database file, beside the store's.
class SideConnection {
public:
    // Every connection gets a name of its own, since addDatabase() with a name in use would
    // replace that connection.
    explicit SideConnection(const QString &path) : m_name(QStringLiteral("test-side-") + QString::number(++s_count))
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~SideConnection()
    {
        // The handle is a temporary that is gone before removeDatabase(), which Qt requires to
        // release the connection cleanly. Passing false keeps database() from opening a closed
        // connection again.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Runs the statements; the first column of the last one's first row.
    QVariant exec(const QStringList &statements)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        QVariant value;
        for (const auto &sql : statements) {
            // Stops at the first statement that fails, with a warning and an invalid value, so the
            // later ones do not run on a half-prepared database.
            if (!query.exec(sql)) {
                qWarning("side connection: %s", qPrintable(query.lastError().text()));
                return QVariant();
            }
            // Overwritten by each statement, so only the last one counts; one that gives no row
            // leaves an invalid value.
            value = query.next() ? query.value(0) : QVariant();
        }
        return value;
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

// A small file system mounted over a folder for the life of the object, where mounting is allowed.
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        // The folder must exist before the mount, because it is the mount point.
        QDir().mkpath(folder);
        // Mounting normally needs root. A refusal is no failure: mounted() is then false and the
        // test skips itself.
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=512k,mode=0700") == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the tree even if a file in it is still open, so that
        // cleanup() can remove the folder afterwards.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// The text the write burst stores with write n: recognisable as a whole.
QString burstText(qint64 n)
{
    // For n = 12 this is 12| repeated 4000 times, or 12,000 bytes. That is more than one database
    // page, so a half-written value would show.
    return QString(QString::number(n) + u'|').repeated(4000);
}

// Twelve entries: the first eight have a type that a getter can return, the last four do not. The
// last number is 2^64 - 1, above the int64 maximum of 9,223,372,036,854,775,807.
const QByteArray kLegacyJson = R"({
  "text": "välue",
  "int": -5,
  "real": 2.5,
  "whole real": 3.0,
  "flag": true,
  "list": ["a", "", "c/d"],
  "empty list": [],
  "server/a@b:8096": "x",
  "mixed": ["a", 1],
  "object": {"a": 1},
  "null": null,
  "beyond int64": 18446744073709551615
})";

} // namespace

class TestSqlitePreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test method and each data row, so every case starts in an empty folder.
    void init() { m_dir.emplace(); }
    void cleanup() { m_dir.reset(); }

    void importsTheJsonFileOnceWithEveryType();
    void unparseableJsonFileIsKeptAsideAndNothingImported();
    void unreadableDatabaseIsSetAsideAndStoreStartsEmpty_data();
    void unreadableDatabaseIsSetAsideAndStoreStartsEmpty();
    void aCleanCloseLeavesEverythingInTheDatabaseFile();
    void folderInPlaceOfTheDatabaseFailsTheOpen();
    void folderWithoutWritePermissionFailsTheOpen();
    void refusedWriteGivesAFixedMessage();
    void fullDiskFailsTheWriteAndKeepsTheStore();
    void oversizedValuesAreRefused();
    void failedWriteDoesNotUndoALaterOne();
    void oversizedRowReadsAsNoneAndStaysOnDisk();
    void folderAndFilesArePrivateToTheOwner();
    void killDuringABurstKeepsTheLastCompletedWrite();

private:
    QString path(const QString &name = QStringLiteral("prefs.sqlite")) const { return m_dir->filePath(name); }
    // Files set aside get a suffix that the tests do not know in advance, so they are found by a
    // wildcard.
    QStringList filesLike(const QString &pattern) const
    {
        return QDir(m_dir->path()).entryList({pattern}, QDir::Files);
    }
    std::optional<QTemporaryDir> m_dir;
};

void TestSqlitePreferenceStore::importsTheJsonFileOnceWithEveryType()
{
    const QString json = path(QStringLiteral("preferences.json"));
    writeFile(json, kLegacyJson);
    {
        auto log = CapturedLog::attach();
        auto store = openStore(path(), json);
        // The output is detached as soon as the store is open, so the lines hold only what the
        // open logged. They stay readable through log.
        logger().removeOutput(log);
        QCOMPARE(log->lines.size(), 1);
        QVERIFY2(log->lines.first().startsWith(QStringLiteral("INFO [Preferences] Imported 12 preferences")),
                 qPrintable(log->lines.first()));

        QCOMPARE(store->getString(QStringLiteral("text")), QStringLiteral("välue"));
        QCOMPARE(store->getInt(QStringLiteral("int")), -5);
        QCOMPARE(store->getDouble(QStringLiteral("real")), 2.5);
        QCOMPARE(store->getDouble(QStringLiteral("whole real")), 3.0);
        QCOMPARE(store->getInt(QStringLiteral("whole real")), std::nullopt);
        QCOMPARE(store->getBool(QStringLiteral("flag")), true);
        QCOMPARE(store->getStringList(QStringLiteral("list")),
                 (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c/d")}));
        QCOMPARE(store->getStringList(QStringLiteral("empty list")), QStringList());
        QCOMPARE(store->getString(QStringLiteral("server/a@b:8096")), QStringLiteral("x"));
        // Values of other shapes are kept, present but read as none.
        for (const char *key : {"mixed", "object", "null", "beyond int64"}) {
            QVERIFY2(store->contains(QString::fromLatin1(key)), key);
            QCOMPARE(store->getString(QString::fromLatin1(key)), std::nullopt);
            QCOMPARE(store->getStringList(QString::fromLatin1(key)), std::nullopt);
            QCOMPARE(store->getInt(QString::fromLatin1(key)), std::nullopt);
        }
        QCOMPARE(store->keys().size(), 12);
        // Changes the imported -5 to 6, so that the second open can tell the database's value from
        // both -5 and the 100 in the new JSON file.
        QVERIFY(succeeded(store->setInt(QStringLiteral("int"), 6)));
    }
    // Renamed aside, unchanged, never deleted.
    QVERIFY(!QFile::exists(json));
    const auto imported = filesLike(QStringLiteral("preferences.json.imported-*"));
    QCOMPARE(imported.size(), 1);
    QCOMPARE(readBytes(path(imported.first())), kLegacyJson);

    // A preferences.json that shows up again (an older version ran) is not imported again.
    writeFile(json, R"({"int": 100, "new": "x"})");
    // The first store was closed at the end of the block above, so the 6 read here comes from the
    // disk.
    auto reopened = openStore(path(), json);
    QCOMPARE(reopened->getInt(QStringLiteral("int")), 6);
    QVERIFY(!reopened->contains(QStringLiteral("new")));
    QVERIFY(QFile::exists(json));
    QCOMPARE(filesLike(QStringLiteral("preferences.json.imported-*")).size(), 1);
}

void TestSqlitePreferenceStore::unparseableJsonFileIsKeptAsideAndNothingImported()
{
    const QString json = path(QStringLiteral("preferences.json"));
    // Cut off after the second key. The first pair is complete, yet nothing is taken from a file
    // that does not parse as a whole.
    writeFile(json, R"({"a": 1, "b": )");
    auto log = CapturedLog::attach();
    auto store = openStore(path(), json);
    logger().removeOutput(log);
    QVERIFY(store->keys().isEmpty());
    QCOMPARE(log->lines.size(), 1);
    QVERIFY2(log->lines.first().startsWith(QStringLiteral("WARNING [Preferences]")), qPrintable(log->lines.first()));
    const auto aside = filesLike(QStringLiteral("preferences.json.corrupt-*"));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(path(aside.first())), QByteArray(R"({"a": 1, "b": )"));
    QVERIFY(filesLike(QStringLiteral("preferences.json.imported-*")).isEmpty());
}

void TestSqlitePreferenceStore::unreadableDatabaseIsSetAsideAndStoreStartsEmpty_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << QStringLiteral("text");
    QTest::newRow("header only") << QStringLiteral("header");
    QTest::newRow("damaged pages") << QStringLiteral("pages");
    QTest::newRow("table of another layout") << QStringLiteral("layout");
}

void TestSqlitePreferenceStore::unreadableDatabaseIsSetAsideAndStoreStartsEmpty()
{
    QFETCH(QString, damage);
    if (damage == QStringLiteral("text")) {
        writeFile(path(), QByteArray("these are not the preferences you are looking for\n").repeated(100));
    } else if (damage == QStringLiteral("header")) {
        // The signature has 15 characters and a zero byte. The explicit length of 16 keeps that
        // zero, which a plain C string would lose, so the file begins like a real database and
        // turns to junk after that.
        writeFile(path(), QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\xab'));
    } else if (damage == QStringLiteral("pages")) {
        {
            // The inner block closes the store before the file is read, so that the bytes hold the
            // saved rows.
            auto store = openStore(path());
            for (int i = 0; i < 200; ++i)
                QVERIFY(succeeded(store->setString(QStringLiteral("key %1").arg(i), QString(100, u'v'))));
        }
        QByteArray bytes = readBytes(path());
        // Makes sure that the range overwritten next lies within the file, so that replace() does
        // not make it longer.
        QVERIFY(bytes.size() > 3 * 4096);
        // Overwrites bytes 4096 to 12,287, the second and third pages of 4096 bytes. The first
        // page with the header stays intact, so the damage is met only further into the file.
        bytes.replace(4096, 2 * 4096, QByteArray(2 * 4096, '\xab'));
        writeFile(path(), bytes);
    } else {
        // A sound database that SQLite reads without complaint, but whose preferences table lacks
        // the columns key, type and value. Every damage name not matched above ends up here.
        SideConnection side(path());
        side.exec({QStringLiteral("CREATE TABLE preferences (id INTEGER PRIMARY KEY, data BLOB)"),
                   QStringLiteral("INSERT INTO preferences (data) VALUES (x'00ff')")});
    }
    // With a journal beside it the database file would not be the whole content, and the byte
    // comparison with the file set aside would prove less.
    QVERIFY(!QFile::exists(path() + QStringLiteral("-wal")));
    const QByteArray original = readBytes(path());

    auto log = CapturedLog::attach();
    auto store = openStore(path());
    logger().removeOutput(log);
    QVERIFY(store->keys().isEmpty());
    QCOMPARE(log->lines.size(), 1);
    QVERIFY2(log->lines.first().startsWith(
                 QStringLiteral("WARNING [Preferences] The preferences database could not be read; it was kept as ")),
             qPrintable(log->lines.first()));
    const auto aside = filesLike(QStringLiteral("prefs.sqlite.corrupt-*"));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(path(aside.first())), original);
    // The store says where, for the user to be told.
    QCOMPARE(store->setAsideAs(), path(aside.first()));

    // The new database works and is not set aside again.
    QVERIFY(succeeded(store->setInt(QStringLiteral("fresh"), 1)));
    // Closes the new database first, so that the next open has to read fresh from the disk.
    store.reset();
    auto reopened = openStore(path());
    QCOMPARE(reopened->getInt(QStringLiteral("fresh")), 1);
    QCOMPARE(filesLike(QStringLiteral("prefs.sqlite.corrupt-*")).size(), 1);
    // An ordinary open reports no file set aside, although the one from the earlier open is still
    // in the folder.
    QCOMPARE(reopened->setAsideAs(), QString());
}

void TestSqlitePreferenceStore::aCleanCloseLeavesEverythingInTheDatabaseFile()
{
    {
        auto store = openStore(path());
        for (int i = 0; i < 50; ++i)
            QVERIFY(succeeded(store->setString(QStringLiteral("key %1").arg(i), QString(200, u'v'))));
        // A reader elsewhere keeps the journal from being folded in as the last connection closes.
        SideConnection side(path());
        // SQLite opens a file only when a statement first needs it, so the query is what makes
        // this connection a real second user of the database.
        side.exec({QStringLiteral("SELECT count(*) FROM preferences")});
        // The side connection is still open here, so the store is not the last to close and
        // SQLite's own clean-up on the last close does not happen. The store must move the
        // journal's content over itself.
        store.reset();
        // Holds for an emptied journal and for a missing one, since QFileInfo gives 0 for a file
        // that does not exist.
        QVERIFY(QFileInfo(path() + QStringLiteral("-wal")).size() == 0);
    }
    // The database file alone holds every value.
    QVERIFY(QFile::copy(path(), path(QStringLiteral("alone.sqlite"))));
    // The copy has no journal beside it, so all 50 keys must come from the database file.
    auto alone = openStore(path(QStringLiteral("alone.sqlite")));
    QCOMPARE(alone->keys().size(), 50);
}

void TestSqlitePreferenceStore::folderInPlaceOfTheDatabaseFailsTheOpen()
{
    // mkpath() makes a folder at the very path where the database file should be.
    QVERIFY(QDir().mkpath(path()));
    QCOMPARE(openError(path()),
             QStringLiteral("Could not open the preferences database ") + path()
                 + QStringLiteral(": a folder is in its place"));
    QVERIFY(QFileInfo(path()).isDir()); // left alone
}

void TestSqlitePreferenceStore::folderWithoutWritePermissionFailsTheOpen()
{
    const QString folder = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0500) == 0);
    // Asks the system whether writing is possible in spite of mode 0500, as it is for root; the
    // open would then succeed and the test would prove nothing.
    const bool bypassed = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    if (bypassed) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QSKIP("permissions do not apply to this user (root)");
    }
    const QString database = folder + QStringLiteral("/prefs.sqlite");
    // The mode is put back before the comparison, because a failed QCOMPARE returns at once and
    // would leave the folder locked.
    const QString error = openError(database);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QCOMPARE(error,
             QStringLiteral("Could not open the preferences database ") + database + QStringLiteral(": the folder ")
                 + folder + QStringLiteral(" cannot be written"));
}

void TestSqlitePreferenceStore::refusedWriteGivesAFixedMessage()
{
    auto store = openStore(path());
    QVERIFY(succeeded(store->setString(QStringLiteral("k"), QStringLiteral("saved"))));
    {
        // Writes are refused while this object lives, so the block ends the fault before the value
        // is checked. The whole message is compared, which shows that the value is not in it.
        RefusedFileWrites refused;
        QCOMPARE(failureOf(store->setString(QStringLiteral("k"), QStringLiteral("secret value"))),
                 QStringLiteral("Could not save preferences: the disk reported an input/output error"));
    }
    QCOMPARE(store->getString(QStringLiteral("k")), QStringLiteral("saved"));
}

void TestSqlitePreferenceStore::fullDiskFailsTheWriteAndKeepsTheStore()
{
    const QString folder = path(QStringLiteral("small disk"));
    // Declared outside the block that holds the store, so the store closes before the file system
    // is unmounted.
    SmallDisk disk(folder);
    if (!disk.mounted())
        QSKIP("mounting a small file system is not allowed here (needs root)");
    const QString database = folder + QStringLiteral("/prefs.sqlite");
    {
        auto store = openStore(database);
        QVERIFY(succeeded(store->setString(QStringLiteral("small"), QStringLiteral("kept"))));
        // A million bytes of text against a disk of 512k, or 524,288 bytes, so this write cannot
        // fit.
        QCOMPARE(failureOf(store->setString(QStringLiteral("big"), QString(1'000'000, u'x'))),
                 QStringLiteral("Could not save preferences: the disk is full"));
        QVERIFY(!store->contains(QStringLiteral("big")));
        // A small write must go through after the failed one, which shows that the store is not
        // left stuck in the failure.
        QVERIFY(succeeded(store->setInt(QStringLiteral("after"), 1)));
    }
    auto reopened = openStore(database);
    QCOMPARE(reopened->getString(QStringLiteral("small")), QStringLiteral("kept"));
    QVERIFY(!reopened->contains(QStringLiteral("big")));
    QCOMPARE(reopened->getInt(QStringLiteral("after")), 1);
}

void TestSqlitePreferenceStore::oversizedValuesAreRefused()
{
    // The cap counts bytes, and the cases below go just past it. One more than cap of x is one
    // byte too many; the character 0xe9 takes two bytes in UTF-8, so cap / 2 + 1 of them pass the
    // cap with about half the characters.
    constexpr qsizetype cap = SqlitePreferenceStore::kMaxValueBytes;
    const QString refused =
        QStringLiteral("Could not save preferences: the value under catalogue is larger than 32 MB");
    {
        auto store = openStore(path());
        QVERIFY(succeeded(store->setString(QStringLiteral("catalogue"), QStringLiteral("small"))));

        QCOMPARE(failureOf(store->setString(QStringLiteral("catalogue"), QString(cap + 1, u'x'))), refused);
        // Fewer characters than the cap, more bytes: the cap is on the stored UTF-8.
        QCOMPARE(failureOf(store->setString(QStringLiteral("catalogue"), QString(cap / 2 + 1, QChar(0xe9)))), refused);
        // Each item is 1 MiB and far below the cap; the 33 together pass it, so the limit applies
        // to the list as a whole.
        QCOMPARE(
            failureOf(store->setStringList(QStringLiteral("catalogue"), QStringList(33, QString(1024 * 1024, u'x')))),
            refused);
        QCOMPARE(store->getString(QStringLiteral("catalogue")), QStringLiteral("small"));
    }
    // Opened again after the block has closed the store, to show that no part of a refused value
    // reached the disk.
    QCOMPARE(openStore(path())->getString(QStringLiteral("catalogue")), QStringLiteral("small"));
}

void TestSqlitePreferenceStore::failedWriteDoesNotUndoALaterOne()
{
    {
        auto store = openStore(path());
        QVERIFY(succeeded(store->setString(QStringLiteral("k"), QStringLiteral("1"))));
        // Refused for its size while the next write of the same key is already queued. Putting 1
        // back at that point would wipe out the 3, so the rollback has to leave a newer write
        // alone.
        auto first = store->setString(QStringLiteral("k"), QString(SqlitePreferenceStore::kMaxValueBytes + 1, u'x'));
        auto second = store->setString(QStringLiteral("k"), QStringLiteral("3"));
        QVERIFY(!QCoro::waitFor(std::move(first)).has_value());
        QVERIFY(succeeded(std::move(second)));
        QCOMPARE(store->getString(QStringLiteral("k")), QStringLiteral("3"));
    }
    QCOMPARE(openStore(path())->getString(QStringLiteral("k")), QStringLiteral("3"));
}

void TestSqlitePreferenceStore::oversizedRowReadsAsNoneAndStaysOnDisk()
{
    constexpr qsizetype cap = SqlitePreferenceStore::kMaxValueBytes;
    // Creates the table that the side connection needs. The temporary store lives to the end of
    // this statement, so it is closed before the row is added.
    QVERIFY(succeeded(openStore(path())->setString(QStringLiteral("small"), QStringLiteral("x"))));
    {
        // Written by something other than the store: SQLite's printf repeats 'x' that many times.
        SideConnection side(path());
        // Goes straight into the table, past the size check in setString(), since the store itself
        // would refuse a value of cap + 1 bytes.
        side.exec({QStringLiteral(
                       "INSERT INTO preferences (key, type, value) VALUES ('big', 'text', printf('%.*c', %1, 'x'))")
                       .arg(cap + 1)});
    }
    {
        auto log = CapturedLog::attach();
        auto store = openStore(path());
        logger().removeOutput(log);
        QVERIFY(store->contains(QStringLiteral("big")));
        QCOMPARE(store->getString(QStringLiteral("big")), std::nullopt);
        QCOMPARE(store->getString(QStringLiteral("small")), QStringLiteral("x"));
        // Comparing the whole list shows that there is one warning and that it names only the
        // oversized key.
        QCOMPARE(log->lines,
                 QStringList{QStringLiteral("WARNING [Preferences] The value under big is larger than 32 MB; it stays "
                                            "in the database but reads as none")});
    }
    SideConnection side(path());
    // length() counts characters, which for a text of x equals bytes. The full cap + 1 shows that
    // the open neither cut nor removed the row.
    QCOMPARE(side.exec({QStringLiteral("SELECT length(value) FROM preferences WHERE key = 'big'")}).toLongLong(),
             cap + 1);
}

void TestSqlitePreferenceStore::folderAndFilesArePrivateToTheOwner()
{
    // Neither app nor data exists yet, so the store has to create the folders; only the mode of
    // the inner one is checked.
    const QString folder = path(QStringLiteral("app/data"));
    const QString database = folder + QStringLiteral("/prefs.sqlite");
    {
        auto store = openStore(database);
        QVERIFY(succeeded(store->setString(QStringLiteral("k"), QStringLiteral("v"))));
        // Open in WAL mode: the -wal and -shm files exist beside the database.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(database), mode_t(0600));
        QCOMPARE(modeOf(database + QStringLiteral("-wal")), mode_t(0600));
        QCOMPARE(modeOf(database + QStringLiteral("-shm")), mode_t(0600));
    }
    // Files of an earlier, looser version are tightened at the next open.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(database).constData(), 0644) == 0);
    // The first store closed with the block above, so this open meets files that already exist
    // with the wider modes set just now.
    auto store = openStore(database);
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(database), mode_t(0600));
    QCOMPARE(store->getString(QStringLiteral("k")), QStringLiteral("v"));
}

void TestSqlitePreferenceStore::killDuringABurstKeepsTheLastCompletedWrite()
{
    QProcess writer;
    // The child's error output goes to the test's own, so that its standard output carries nothing
    // but the reports parsed below.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same program. It must be a separate process because the kill ends it
    // without running any destructor, and so without a clean close of the store.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-burst"), path()});
    QVERIFY(writer.waitForStarted());

    QByteArray output;
    const auto reported = [&output] {
        // Splitting 1, newline, 2, newline, 3 gives three parts, and the 3 may be the start of 30,
        // so it does not count yet. After a final newline the part dropped is empty.
        QList<QByteArray> lines = output.split('\n');
        lines.removeLast(); // the part after the last newline is not a whole report yet
        return lines;
    };
    // The 30 seconds apply to each wait for more output, not to all 25 reports together.
    while (reported().size() < 25) {
        QVERIFY2(writer.waitForReadyRead(30'000), "the writer reported nothing");
        output += writer.readAllStandardOutput();
    }
    writer.kill(); // SIGKILL, in the middle of the burst
    QVERIFY(writer.waitForFinished(30'000));
    // Tells the kill apart from a child that ended by itself, as runWriteBurst() does with 1 when
    // a write fails.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // Fetches reports that were still in the pipe at the kill; they can raise the number the
    // database must have reached.
    output += writer.readAllStandardOutput();
    const qint64 lastReported = reported().last().toLongLong();
    QVERIFY(lastReported >= 25);

    auto store = openStore(path());
    const auto count = store->getInt(QStringLiteral("burst/count"));
    QVERIFY(count.has_value());
    // May be larger than the last report, because the kill can fall between the landing of the
    // count and the printing of its line.
    QVERIFY2(*count >= lastReported, qPrintable(QStringLiteral("%1 < %2").arg(*count).arg(lastReported)));
    // Each write is whole: the text is that of the last counted write or of the one after it.
    const auto text = store->getString(QStringLiteral("burst/text"));
    // The writer stores the text before the count. If it is killed after text 30 but before count
    // 30, the database holds count 29 with text 30, which is the second case.
    QVERIFY(text == burstText(*count) || text == burstText(*count + 1));
}

int velmo::test::runWriteBurst(const QString &path)
{
    auto store = awaitTask(SqlitePreferenceStore::open(path));
    // Far more rounds than the test waits for; the bound only makes the program end if nobody
    // kills it.
    for (qint64 n = 1; n < 1'000'000; ++n) {
        // The text goes first and the count second, each waited for. The test above relies on this
        // order when it allows the text to be one ahead.
        if (!QCoro::waitFor(store->setString(QStringLiteral("burst/text"), burstText(n))).has_value()
            || !QCoro::waitFor(store->setInt(QStringLiteral("burst/count"), n)).has_value())
            return 1;
        // Printed only after both writes were reported as done, so each number is a promise that
        // the database must keep.
        std::printf("%lld\n", static_cast<long long>(n));
        // Output to a pipe is buffered in blocks. Without the flush the numbers would stay in this
        // process and be lost with it, and the parent would wait in vain.
        std::fflush(stdout);
    }
    return 0;
}

// The caller takes ownership. The class is defined only in this source file, so its object has to
// be made here.
std::vector<std::unique_ptr<QObject>> velmo::test::sqlitePreferenceStoreTests()
{
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(std::make_unique<TestSqlitePreferenceStore>());
    return tests;
}

#include "test_sqlite_preference_store.moc"
