/*
 * Keeps preferences as rows of key, type and value in one SQLite database, and loads them all when
 * it is opened. open() prepares the folder and file, then connectAndLoad() checks the database and
 * either reads its rows or creates the table, importing an older preferences file in the same
 * transaction. A database that cannot be read is moved aside and a new one is tried once. After
 * that, put() and remove() write single rows through two prepared statements, which exist from a
 * successful open() until close(). encode() and decode() translate between typed values and rows
 * and have to stay in step.
 */
#include "platform/storage/preference_database.h"

#include "platform/json/bounded_json.h"

#include "platform/storage/preference_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>

namespace velmo::storage {

namespace {

using Json = PreferenceDocument::Json;

// SQLite's primary result codes (the low byte of an extended code).
enum SqliteCode : int {
    kSqliteError = 1,
    kSqlitePerm = 3,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteNoMem = 7,
    kSqliteReadOnly = 8,
    kSqliteIoErr = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteCantOpen = 14,
    kSqliteTooBig = 18,
    kSqliteAuth = 23,
    kSqliteNotADb = 26,
};

// The type column: what a row's value is.
const QString kTextType = QStringLiteral("text");
const QString kIntegerType = QStringLiteral("integer");
const QString kRealType = QStringLiteral("real");
const QString kBooleanType = QStringLiteral("boolean");
const QString kTextListType = QStringLiteral("text list");
const QString kJsonType = QStringLiteral("json"); // an imported value of another shape, as JSON text

// The wording of kMaxValueBytes used in messages, so the two have to change together.
const QString kMaxValueText = QStringLiteral("32 MB");

// The placeholders are bound by position in writeRow(): key, type, value. On an existing key both
// type and value are replaced, so a row cannot keep the old type beside a new value.
const QString kUpsert = QStringLiteral("INSERT INTO preferences (key, type, value) VALUES (?, ?, ?) "
                                       "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value");
const QString kDelete = QStringLiteral("DELETE FROM preferences WHERE key = ?");

// Extended codes carry detail in the higher bits: 522 & 0xff is 10, the plain input/output error,
// so the switches need just the primary codes. A native code that is not a number becomes the
// generic error 1.
int codeOf(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : kSqliteError;
}

// A fixed text per kind of failure: the driver's own text may quote the statement or its data.
QString reasonFor(int code)
{
    switch (code) {
    case kSqlitePerm:
    case kSqliteAuth:
        return QStringLiteral("permission denied");
    case kSqliteBusy:
    case kSqliteLocked:
        return QStringLiteral("the database is in use by another program");
    case kSqliteNoMem:
        return QStringLiteral("out of memory");
    case kSqliteReadOnly:
        return QStringLiteral("the database cannot be written");
    case kSqliteIoErr:
        return QStringLiteral("the disk reported an input/output error");
    case kSqliteCorrupt:
    case kSqliteNotADb:
        return QStringLiteral("the database is damaged");
    case kSqliteFull:
        return QStringLiteral("the disk is full");
    case kSqliteCantOpen:
        return QStringLiteral("the database file cannot be opened");
    case kSqliteTooBig:
        return QStringLiteral("the value is too large");
    default:
        return QStringLiteral("database error ") + QString::number(code);
    }
}

// These codes mean the content is damaged, which leads to the file being set aside. Other codes,
// such as busy or full, may pass and must leave the database where it is.
bool isUnreadable(int code)
{
    return code == kSqliteCorrupt || code == kSqliteNotADb;
}

std::unexpected<Failure> openFailure(const QString &path, const QString &reason)
{
    return fail(QStringLiteral("Could not open the preferences database ") + path + QStringLiteral(": ") + reason);
}

std::unexpected<Failure> saveFailure(const QString &reason)
{
    return fail(QStringLiteral("Could not save preferences: ") + reason);
}

std::unexpected<Failure> oversized(const QString &key)
{
    return saveFailure(QStringLiteral("the value under ") + key + QStringLiteral(" is larger than ") + kMaxValueText);
}

// A key as bound: Qt binds a null QString as SQL NULL.
QString keyText(const QString &key)
{
    // The key column is NOT NULL, so a null key would fail on insert, and in the DELETE it would
    // match no row because a comparison with NULL is not true. As empty text, both statements
    // address the same row.
    return key.isNull() ? QStringLiteral("") : key;
}

// Counts the bytes without building the encoded text. "é" counts 2, "€" counts 3, and an emoji
// stored as two surrogates counts 2 + 2 = 4.
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes += u < 0x80 ? 1 : (u < 0x800 || QChar::isSurrogate(u)) ? 2 : 3; // a pair is 4
    }
    return bytes;
}

// One value in the form its row takes. For numbers and booleans bytes stays 0, so they always pass
// the size check.
struct EncodedValue {
    QString type;
    QVariant value;
    qsizetype bytes = 0; // of the text, for the cap
};

std::optional<EncodedValue> encode(const PreferenceValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return EncodedValue{kTextType, QVariant(*text), utf8Size(*text)};
    if (const auto *number = std::get_if<qint64>(&value))
        return EncodedValue{kIntegerType, QVariant(qlonglong(*number))};
    if (const auto *real = std::get_if<double>(&value))
        return EncodedValue{kRealType, QVariant(*real)};
    // SQLite has no boolean storage class, so the flag is stored as 1 or 0 and the type column
    // alone tells it apart from an integer.
    if (const auto *flag = std::get_if<bool>(&value))
        return EncodedValue{kBooleanType, QVariant(qlonglong(*flag ? 1 : 0))};
    // An OpaquePreference with no text stands for a value that could not be read. It falls through
    // to nullopt, so put() refuses it and cannot overwrite the stored row with nothing.
    if (const auto *opaque = std::get_if<OpaquePreference>(&value); opaque && !opaque->json.empty())
        return EncodedValue{kJsonType, QVariant(QString::fromStdString(opaque->json)), qsizetype(opaque->json.size())};
    if (const auto *list = std::get_if<QStringList>(&value)) {
        Json array = Json::array();
        for (const auto &item : *list)
            array.push_back(item.toStdString());
        // The replace handler substitutes invalid UTF-8 where dump() would otherwise throw. The
        // size is that of the whole JSON text, so a list of "a" and "b" counts 9 bytes with its
        // brackets, quotes and comma.
        const std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
        return EncodedValue{kTextListType, QVariant(QString::fromStdString(text)), qsizetype(text.size())};
    }
    return std::nullopt;
}

// An imported JSON value: the typed value it stands for, or its JSON text kept as it is.
EncodedValue encodeImported(const Json &value)
{
    // The dereference relies on preferenceValueFromJson() giving a value that encode() accepts,
    // which excludes an OpaquePreference with empty text.
    return *encode(preferenceValueFromJson(value));
}

// Rebuilds the typed value, requiring the type column and the storage class to agree. A row typed
// "integer" that holds the text "12" is not converted; it becomes an empty OpaquePreference, so
// the key stays known but has no usable value.
PreferenceValue decode(const QString &type, const QVariant &value)
{
    const auto kind = value.metaType().id();
    if (type == kTextType) {
        // A null QString is bound as SQL NULL, so a text row holding NULL is an empty string and
        // not damage.
        if (value.isNull())
            return QStringLiteral("");
        if (kind == QMetaType::QString)
            return value.toString();
    } else if (type == kIntegerType && kind == QMetaType::LongLong) {
        return qint64(value.toLongLong());
    } else if (type == kRealType && kind == QMetaType::Double) {
        return value.toDouble();
    } else if (type == kBooleanType && kind == QMetaType::LongLong) {
        return value.toLongLong() != 0;
    } else if (type == kTextListType && kind == QMetaType::QString) {
        const std::string text = value.toString().toStdString();
        const Json array = json::parse(text, /*allowExceptions=*/false);
        if (array.is_array()) {
            QStringList list;
            for (const auto &item : array) {
                // One item that is not a string makes the whole value opaque with its text kept:
                // ["a",1] is neither shortened to one item nor lost. Text that does not yield an
                // array falls through to the empty OpaquePreference at the end.
                if (!item.is_string())
                    return OpaquePreference{text};
                list.append(QString::fromStdString(item.get_ref<const std::string &>()));
            }
            return list;
        }
    } else if (type == kJsonType && kind == QMetaType::QString) {
        return OpaquePreference{value.toString().toStdString()};
    }
    return OpaquePreference{};
}

// Takes every permission away from the group and others; the owner's are left as they are.
void makePrivate(const QString &path, QStringList &warnings)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // A path that cannot be examined is skipped without a warning, which covers the usual case of
    // journal files that do not exist yet.
    if (::stat(name.constData(), &info) != 0)
        return;
    const mode_t mode = info.st_mode & 07777;
    // Mode 0755 has 055 in the group and other bits, so it becomes 0700; 0644 becomes 0600. A mode
    // without such bits is left alone, and a failed change adds a warning without stopping the
    // open.
    if ((mode & 077) != 0 && ::chmod(name.constData(), mode & 07700) != 0)
        warnings.append(QStringLiteral("[Preferences] ") + path
                        + QStringLiteral(" could not be made private to its owner"));
}

// Creates the folder and the database file, both private to their owner, and checks that the
// database can live there.
Result<void> prepareLocation(const QString &path, QStringList &warnings)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return openFailure(path, QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be created"));
    // This applies to a folder that already existed too, so anything else kept in it also becomes
    // unreachable for other users.
    makePrivate(folder, warnings);
    if (QFileInfo(path).isDir())
        return openFailure(path, QStringLiteral("a folder is in its place"));
    // The -wal and -shm files are created beside the database at every open.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return openFailure(path, QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be written"));

    // SQLite gives the -wal and -shm files the database file's mode: creating it 0600 keeps
    // all three private.
    const QByteArray file = QFile::encodeName(path);
    // With neither O_EXCL nor O_TRUNC, an existing database is opened and closed unchanged. A
    // newly created file has zero bytes, which SQLite accepts as an empty database.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return openFailure(path,
                           errno == EACCES ? QStringLiteral("permission denied")
                                           : QStringLiteral("the database file cannot be created"));
    ::close(fd);
    // The 0600 above takes effect at creation only, so files left from earlier runs are tightened
    // here. The empty suffix stands for the database itself.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        makePrivate(path + suffix, warnings);
    }
    return {};
}

// The first column of the statement's first row (null when it has none), or SQLite's code.
std::expected<QVariant, int> scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        return std::unexpected(codeOf(query.lastError()));
    if (query.next())
        return query.value(0);
    // next() returns false both for no row and for a failed step, and the last error tells which
    // it was.
    if (query.lastError().isValid())
        return std::unexpected(codeOf(query.lastError()));
    return QVariant();
}

// Qt keeps connections in a registry shared by the whole process, so each object needs its own
// name. The counter is atomic so that objects built on different threads still get different ones.
std::atomic<int> g_connectionCount{0};

} // namespace

PreferenceDatabase::PreferenceDatabase()
    : m_connectionName(QStringLiteral("velmo-preferences-") + QString::number(++g_connectionCount))
{}

PreferenceDatabase::~PreferenceDatabase()
{
    close();
}

// Can be called repeatedly and at any stage of opening. The order matters: the queries are
// released before the connection closes, and m_db is replaced before removeDatabase(), because Qt
// warns about a connection that is still referenced. The checkpoint needs m_ready, so a database
// whose opening failed is not written to by it.
void PreferenceDatabase::close()
{
    m_put = QSqlQuery();
    m_remove = QSqlQuery();
    if (m_db.isOpen()) {
        // Everything in the database file itself, the journal emptied: what a clean exit leaves
        // does not depend on a journal that may be lost or damaged before the next start.
        if (m_ready)
            static_cast<void>(scalar(m_db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        m_db.close();
    }
    m_ready = false;
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

Result<LoadedPreferences> PreferenceDatabase::open(const QString &path, const QString &importPath)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return openFailure(path, QStringLiteral("Qt's SQLite driver (QSQLITE) is not installed"));

    LoadedPreferences loaded;
    // At most two passes. If the first finds the database unreadable, it is moved aside and the
    // second starts from a new file; if that one is unreadable too, the loop ends with a failure.
    for (int attempt = 0;; ++attempt) {
        if (auto ready = prepareLocation(path, loaded.warnings); !ready)
            return std::unexpected(ready.error());
        auto opened = connectAndLoad(path, importPath, loaded);
        if (!opened) {
            close();
            return std::unexpected(opened.error());
        }
        if (*opened == Opened::Loaded) {
            m_ready = true;
            return loaded;
        }
        // Damage can show up after some rows were already read. They are dropped so that the next
        // pass does not mix them with its own, while the warnings are kept.
        loaded.values.clear();
        if (attempt > 0) {
            close();
            return openFailure(path, QStringLiteral("a new database cannot be read either"));
        }
        if (auto aside = setAside(path, loaded); !aside)
            return std::unexpected(aside.error());
    }
}

// Separates two kinds of trouble: Opened::Unreadable is a normal result that lets open() set the
// file aside, whereas a Failure ends the opening and leaves the file in place.
Result<PreferenceDatabase::Opened> PreferenceDatabase::connectAndLoad(const QString &path, const QString &importPath,
                                                                      LoadedPreferences &loaded)
{
    const auto failed = [&path](int code) -> Result<Opened> {
        if (isUnreadable(code))
            return Opened::Unreadable;
        return openFailure(path, reasonFor(code));
    };

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    // SQLite reads little or nothing of the file when opening it, so damage often appears at the
    // first query below and not here.
    if (!m_db.open())
        return failed(codeOf(m_db.lastError()));

    // Only reads until the database is known to be readable: a file set aside stays as it was.
    const auto check = scalar(m_db, QStringLiteral("PRAGMA quick_check(1)"));
    if (!check)
        return failed(check.error());
    // A sound database answers with the single text "ok"; anything else describes a problem. The
    // argument 1 stops the check at the first one, which is enough to decide.
    if (check->toString() != QStringLiteral("ok"))
        return Opened::Unreadable;
    const auto tables = scalar(
        m_db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'preferences'"));
    if (!tables)
        return failed(tables.error());
    const bool exists = tables->toLongLong() != 0;
    if (exists) {
        if (!prepareStatements()) {
            // A table of that name but not of this layout.
            const int code = codeOf(m_put.lastError().isValid() ? m_put.lastError() : m_remove.lastError());
            // The generic error here means the SQL did not fit the table, for example because of a
            // missing column, so the database is treated as unreadable. A busy or read-only
            // database has its own code and remains a failure.
            return code == kSqliteError ? Result<Opened>(Opened::Unreadable) : failed(code);
        }
        if (auto read = load(path, loaded); !read || *read == Opened::Unreadable)
            return read;
    }

    // WAL: a write appends its own pages; synchronous=FULL: a commit is on disk when it returns.
    for (const QString &pragma :
         {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL"),
          QStringLiteral("PRAGMA journal_size_limit = 1048576")}) {
        // The journal mode cannot be changed inside a transaction, so this has to come before
        // createAndImport() begins one. The size limit is in bytes, 1 MiB.
        if (auto done = scalar(m_db, pragma); !done)
            return failed(done.error());
    }
    if (exists)
        return Opened::Loaded;
    if (auto made = createAndImport(path, importPath, loaded); !made)
        return std::unexpected(made.error());
    // The values are read back from the new table and not taken from the import, so the first
    // start sees exactly what later starts will.
    return load(path, loaded);
}

Result<void> PreferenceDatabase::createAndImport(const QString &path, const QString &importPath,
                                                 LoadedPreferences &loaded)
{
    // The code is an argument, so callers work it out from lastError() before the rollback can
    // replace that error.
    const auto failed = [this, &path](int code) -> Result<void> {
        m_db.rollback();
        return openFailure(path, reasonFor(code));
    };

    // One transaction: a crash during the import leaves no table, so the next open imports again.
    if (!m_db.transaction())
        return openFailure(path, reasonFor(codeOf(m_db.lastError())));
    if (auto made = scalar(m_db,
                           QStringLiteral("CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, "
                                          "type TEXT NOT NULL, value)"));
        !made)
        return failed(made.error());
    // Preparing needs the table to exist, so it comes after CREATE TABLE, and it has to precede
    // the import, which writes through m_put.
    if (!prepareStatements())
        return failed(codeOf(m_put.lastError().isValid() ? m_put.lastError() : m_remove.lastError()));

    // The import is tied to creating the table. Once the table is committed this function is not
    // reached for that database, even if the old file is still in its place.
    const bool importing = !importPath.isEmpty() && QFileInfo::exists(importPath);
    bool parsed = false;
    int imported = 0;
    if (importing) {
        auto file = readPreferenceFile(importPath);
        if (!file) {
            m_db.rollback();
            return std::unexpected(file.error());
        }
        // A filled setAsideAs marks a file that could not be parsed and was already moved. That
        // gives a warning and the database is still created, whereas a file that could not be read
        // at all ends the opening above.
        parsed = file->setAsideAs.isEmpty();
        if (!parsed)
            loaded.warnings.append(
                QStringLiteral("[Preferences] The preferences file could not be read; it was kept as ")
                + file->setAsideAs + QStringLiteral(" and nothing was imported from it"));
        for (const auto &item : file->document.items()) {
            const QString key = QString::fromStdString(item.key());
            const EncodedValue encoded = encodeImported(item.value());
            // One oversized value is skipped and does not stop the import. It remains in the
            // preferences file, which is kept.
            if (encoded.bytes > kMaxValueBytes) {
                loaded.warnings.append(QStringLiteral("[Preferences] The value under ") + key
                                       + QStringLiteral(" is larger than ") + kMaxValueText
                                       + QStringLiteral(" and was not imported"));
                continue;
            }
            // Any failed row undoes the table and the rows before it, so a partial import is not
            // left behind and the next open can try again.
            if (auto written = writeRow(key, encoded.type, encoded.value); !written) {
                m_db.rollback();
                return openFailure(path,
                                   QStringLiteral("the preferences file could not be imported (")
                                       + written.error().message() + u')');
            }
            ++imported;
        }
    }
    if (auto versioned = scalar(m_db, QStringLiteral("PRAGMA user_version = 1")); !versioned)
        return failed(versioned.error());
    if (!m_db.commit())
        return failed(codeOf(m_db.lastError()));

    if (importing && parsed) {
        // Kept for the user, never deleted; the database now holds its values.
        const QString aside = asidePath(importPath, QStringLiteral("imported"));
        if (moveAside(importPath, aside))
            loaded.notes.append(QStringLiteral("[Preferences] Imported ") + QString::number(imported)
                                + QStringLiteral(" preferences from ") + importPath
                                + QStringLiteral("; the file was kept as ") + aside);
        else
            loaded.warnings.append(QStringLiteral("[Preferences] Imported the preferences from ") + importPath
                                   + QStringLiteral(", but the file could not be renamed; it is not imported again"));
    }
    return {};
}

// If the first statement fails, the second is not prepared, so callers look at the error of m_put
// first and then at that of m_remove.
bool PreferenceDatabase::prepareStatements()
{
    m_put = QSqlQuery(m_db);
    m_remove = QSqlQuery(m_db);
    return m_put.prepare(kUpsert) && m_remove.prepare(kDelete);
}

Result<PreferenceDatabase::Opened> PreferenceDatabase::load(const QString &path, LoadedPreferences &loaded)
{
    // Rows above the cap are measured without being read.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // decode() accepts a real number only as a double, so the policy that delivers it as one is
    // set explicitly.
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const QString max = QString::number(kMaxValueBytes);
    // The cast to BLOB makes length() count bytes, not characters, matching the cap applied on
    // writing. Above the cap the third column is NULL and the fourth is 0, so the large value is
    // not handed to Qt.
    const bool ran = query.exec(QStringLiteral("SELECT key, type, CASE WHEN length(CAST(value AS BLOB)) <= ") + max
                                + QStringLiteral(" THEN value END, length(CAST(value AS BLOB)) <= ") + max
                                + QStringLiteral(" FROM preferences"));
    if (!ran) {
        const int code = codeOf(query.lastError());
        if (code == kSqliteError || isUnreadable(code)) // a table of another layout, or damage
            return Opened::Unreadable;
        return openFailure(path, reasonFor(code));
    }
    while (query.next()) {
        const QString key = query.value(0).toString();
        // For a NULL value the length is NULL as well, and so is the comparison. That is a stored
        // null text, not an oversized value, so it goes on to decode().
        const bool withinCap = query.isNull(3) || query.value(3).toLongLong() != 0;
        if (!withinCap) {
            loaded.warnings.append(QStringLiteral("[Preferences] The value under ") + key
                                   + QStringLiteral(" is larger than ") + kMaxValueText
                                   + QStringLiteral("; it stays in the database but reads as none"));
            loaded.values.emplace_back(key, OpaquePreference{});
            continue;
        }
        loaded.values.emplace_back(key, decode(query.value(1).toString(), query.value(2)));
    }
    // The loop also ends when a step fails, so without this check a damaged table would pass for a
    // shorter one.
    if (query.lastError().isValid()) {
        const int code = codeOf(query.lastError());
        if (isUnreadable(code))
            return Opened::Unreadable;
        return openFailure(path, reasonFor(code));
    }
    return Opened::Loaded;
}

// Moves the database and its journal files to matching names, so that SQLite still recognises them
// as a set. The connection is closed first so that no open handle refers to the files being
// renamed.
Result<void> PreferenceDatabase::setAside(const QString &path, LoadedPreferences &loaded)
{
    close();
    const QString aside = asidePath(path, QStringLiteral("corrupt"));
    // The database goes first: if it cannot be moved, nothing has been renamed and its journal
    // still lies beside it.
    if (!moveAside(path, aside))
        return openFailure(path, QStringLiteral("it cannot be read and could not be moved aside"));
    // A -wal file left beside a new database would be replayed into it.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix) && !moveAside(path + suffix, aside + suffix))
            return openFailure(path,
                               QStringLiteral("it cannot be read and its ") + suffix
                                   + QStringLiteral(" file could not be moved aside"));
    }
    loaded.warnings.append(QStringLiteral("[Preferences] The preferences database could not be read; it was kept as ")
                           + aside + QStringLiteral(" and the preferences start empty"));
    loaded.setAsideAs = aside;
    return {};
}

// Needs a successful open(), which prepares m_put. A value with no stored form or above the cap is
// refused before any statement runs, so the existing row keeps its value.
Result<void> PreferenceDatabase::put(const QString &key, const PreferenceValue &value)
{
    const auto encoded = encode(value);
    if (!encoded)
        return saveFailure(QStringLiteral("the value under ") + key + QStringLiteral(" has no stored form"));
    if (encoded->bytes > kMaxValueBytes)
        return oversized(key);
    return writeRow(key, encoded->type, encoded->value);
}

Result<void> PreferenceDatabase::writeRow(const QString &key, const QString &type, const QVariant &value)
{
    m_put.bindValue(0, keyText(key));
    m_put.bindValue(1, type);
    m_put.bindValue(2, value);
    const bool written = m_put.exec();
    // The error is copied first because finish() can clear it. finish() then resets the statement,
    // so it holds no lock between writes and can be used again.
    const QSqlError error = written ? QSqlError() : m_put.lastError();
    m_put.finish();
    m_put.bindValue(2, QVariant()); // lets a large value go
    if (!written)
        return saveFailure(reasonFor(codeOf(error)));
    return {};
}

// Removing a key that has no row deletes nothing and still succeeds.
Result<void> PreferenceDatabase::remove(const QString &key)
{
    m_remove.bindValue(0, keyText(key));
    const bool removed = m_remove.exec();
    const QSqlError error = removed ? QSqlError() : m_remove.lastError();
    m_remove.finish();
    if (!removed)
        return saveFailure(reasonFor(codeOf(error)));
    return {};
}

} // namespace velmo::storage
