/*
 * Serves preferences from a map in memory and sends each change to a database that lives on a
 * worker thread. change() updates the map, queues a PendingWrite and posts the job; the job stores
 * its outcome and queues a call back to the store's thread, where settle() undoes a failed change
 * and completes the caller's future. The map and the in-flight queue are touched only on the
 * store's thread, so they need no lock. Pairing a report with its write relies on both queues
 * keeping call order.
 */
#include "platform/storage/sqlite_preference_store.h"

#include "platform/logging/log_category.h"
#include "platform/logging/logger.h"

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace velmo::storage {

namespace {
const LogCategory kLog{QStringLiteral("Preferences")};
} // namespace

namespace {

// The setters are not coroutines themselves: change() has already run when this gets its future,
// so the write is under way even if the task is never awaited.
QCoro::Task<Result<void>> awaitWrite(QFuture<Result<void>> write)
{
    co_return co_await write;
}

QCoro::Task<Result<void>> failed(Failure failure)
{
    co_return std::unexpected(std::move(failure));
}

} // namespace

QCoro::Task<std::shared_ptr<SqlitePreferenceStore>> SqlitePreferenceStore::open(QString path, QString importPath)
{
    auto worker = std::make_unique<Worker>();
    // Built outside the co_await expression: g++ 12 destroys a capturing lambda temporary there twice.
    auto opening =
        worker->call([path, importPath](PreferenceDatabase &database) { return database.open(path, importPath); });
    Result<LoadedPreferences> loaded = co_await opening;
    // Throwing also destroys the worker, which ends its thread and the database living on it.
    if (!loaded)
        throw Error(loaded.error().message());
    for (const auto &note : loaded->notes)
        logger().info(note);
    for (const auto &warning : loaded->warnings)
        logger().warning(warning);
    // The constructor is private, so std::make_shared could not call it.
    co_return std::shared_ptr<SqlitePreferenceStore>(
        new SqlitePreferenceStore(std::move(path), std::move(worker), std::move(*loaded)));
}

SqlitePreferenceStore::SqlitePreferenceStore(QString path, std::unique_ptr<Worker> worker, LoadedPreferences loaded)
    : m_path(std::move(path)), m_setAsideAs(loaded.setAsideAs), m_worker(std::move(worker))
{
    for (auto &[key, value] : loaded.values)
        m_values.insert_or_assign(std::move(key), std::move(value));
}

SqlitePreferenceStore::~SqlitePreferenceStore()
{
    m_worker.reset(); // runs the writes still queued and closes the database
    // The jobs have all run by now, but their queued reports may not have been delivered, so the
    // writes left over are settled here; otherwise their waiters would never get a result.
    while (!m_inFlight.empty()) {
        auto write = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        settle(*write);
    }
}

template <class T>
std::optional<T> SqlitePreferenceStore::get(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // The held type must match exactly: a 3 stored with setInt() gives none through getDouble().
    if (const auto *value = std::get_if<T>(&it->second))
        return *value;
    return std::nullopt;
}

std::optional<QString> SqlitePreferenceStore::getString(const QString &key) const
{
    return get<QString>(key);
}

std::optional<qint64> SqlitePreferenceStore::getInt(const QString &key) const
{
    return get<qint64>(key);
}

std::optional<double> SqlitePreferenceStore::getDouble(const QString &key) const
{
    return get<double>(key);
}

std::optional<bool> SqlitePreferenceStore::getBool(const QString &key) const
{
    return get<bool>(key);
}

std::optional<QStringList> SqlitePreferenceStore::getStringList(const QString &key) const
{
    return get<QStringList>(key);
}

std::optional<nlohmann::ordered_json> SqlitePreferenceStore::getJson(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return jsonOfPreferenceValue(it->second);
}

bool SqlitePreferenceStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

// Keys come in the map's sorted order, not in the order they were written.
QStringList SqlitePreferenceStore::keys() const
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(m_values.size()));
    for (const auto &entry : m_values)
        list.append(entry.first);
    return list;
}

QCoro::Task<Result<void>> SqlitePreferenceStore::setString(QString key, QString value)
{
    return awaitWrite(change(std::move(key), PreferenceValue(std::in_place_type<QString>, std::move(value))));
}

QCoro::Task<Result<void>> SqlitePreferenceStore::setInt(QString key, qint64 value)
{
    return awaitWrite(change(std::move(key), PreferenceValue(std::in_place_type<qint64>, value)));
}

// A refused value never reaches change(), so memory keeps the old value and nothing is queued.
QCoro::Task<Result<void>> SqlitePreferenceStore::setDouble(QString key, double value)
{
    // Kept alike in every store: the JSON file has no form for these.
    if (!std::isfinite(value))
        return failed(
            Failure(QStringLiteral("Could not save preferences: ") + key + QStringLiteral(" is not a finite number")));
    return awaitWrite(change(std::move(key), PreferenceValue(std::in_place_type<double>, value)));
}

QCoro::Task<Result<void>> SqlitePreferenceStore::setBool(QString key, bool value)
{
    return awaitWrite(change(std::move(key), PreferenceValue(std::in_place_type<bool>, value)));
}

QCoro::Task<Result<void>> SqlitePreferenceStore::setStringList(QString key, QStringList value)
{
    return awaitWrite(change(std::move(key), PreferenceValue(std::in_place_type<QStringList>, std::move(value))));
}

QCoro::Task<Result<void>> SqlitePreferenceStore::remove(QString key)
{
    return awaitWrite(change(std::move(key), std::nullopt));
}

QCoro::Task<Result<void>> SqlitePreferenceStore::setJson(QString key, nlohmann::ordered_json value)
{
    return awaitWrite(change(std::move(key), preferenceValueFromJson(value)));
}

QFuture<Result<void>> SqlitePreferenceStore::change(QString key, std::optional<PreferenceValue> value)
{
    // Shared by the in-flight queue and the job: a std::function must be copyable, while the
    // QPromise inside can only be moved.
    auto write = std::make_shared<PendingWrite>();
    write->key = key;
    // Taken before the map changes. An empty previous means the key was absent, so undoing the
    // write erases it.
    if (const auto it = m_values.find(key); it != m_values.end())
        write->previous = it->second;
    if (value)
        m_values.insert_or_assign(key, *value);
    else
        m_values.erase(key);
    write->waiter.start();
    auto future = write->waiter.future();
    m_inFlight.push_back(write);

    // The worker gets this one value; QString and QStringList share their data, so nothing of
    // the value is copied here.
    m_worker->post([write, value = std::move(value), context = &m_context, this](PreferenceDatabase &database) {
        // Written on the worker, and read by the store only after the queued call arrives or the
        // thread has been joined.
        write->outcome = value ? database.put(write->key, *value) : database.remove(write->key);
        // The store outlives every job (its destructor ends the worker first).
        QMetaObject::invokeMethod(
            context, [this] { onWriteFinished(); }, Qt::QueuedConnection);
    });
    return future;
}

void SqlitePreferenceStore::onWriteFinished()
{
    // Reports arrive in the order of the writes.
    auto write = std::move(m_inFlight.front());
    // Removed before settling, or settle() would find this write itself when it looks for a later
    // one to the same key.
    m_inFlight.pop_front();
    settle(*write);
}

// Example: the key is saved as 1, then set to 2 and to 3, so the writes hold 1 and 2 as previous.
// If the first fails, memory keeps 3 and the second's previous becomes 1; if the second fails too,
// the key returns to 1. Only the next write to the key is corrected, since it passes the value on
// in the same way when it fails.
void SqlitePreferenceStore::settle(PendingWrite &write)
{
    const Result<void> outcome = write.outcome.value();
    if (!outcome) {
        kLog.warning(QString() + outcome.error().message());
        // A later write to the key recorded this write's value as its previous one; should that
        // one fail too, the key must go back to what was saved, not to this value.
        const auto later = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                        [&write](const auto &other) { return other->key == write.key; });
        if (later != m_inFlight.end())
            (*later)->previous = write.previous;
        else if (write.previous)
            m_values.insert_or_assign(write.key, *write.previous);
        else
            m_values.erase(write.key);
    }
    // Completed last, so a caller resumed by this already sees the restored value in memory.
    write.waiter.addResult(outcome);
    write.waiter.finish();
}

} // namespace velmo::storage
