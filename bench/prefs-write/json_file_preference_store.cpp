/*
 * Each setter goes through change(), which updates m_document at once, queues the change in
 * m_pending and returns a future that awaitWrite wraps as a task. startWrite moves the queue to
 * m_inFlight and hands a copy of the document to the writer thread. onWriteFinished then settles
 * that batch on the store's own thread and starts the next one if changes have gathered. The
 * worker sees copies alone, so the members need no lock as long as the store is used from one
 * thread.
 */
#include "json_file_preference_store.h"

#include "platform/logging/logger.h"
#include "platform/storage/preference_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <unordered_map>

namespace velmo::storage {

namespace {

using Json = PreferenceDocument::Json;

// Runs fn on pool and yields its result through a future.
template <class Fn>
auto runOn(QThreadPool &pool, Fn fn) -> QFuture<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    // QPromise cannot be copied; holding it through a shared pointer keeps the pool task copyable.
    auto promise = std::make_shared<QPromise<R>>();
    auto future = promise->future();
    promise->start();
    pool.start([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

// Touches nothing but its arguments, so it can run on the writer thread or directly in the
// destructor.
Result<void> writeDocument(const QString &path, const Json &document)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("Could not save preferences: cannot create the folder ") + info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not save preferences: ") + file.errorString());
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw here.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        // Read the error text before cancelWriting, which changes the file's state.
        const QString error = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Could not save preferences: ") + error);
    }
    if (!file.commit())
        return fail(QStringLiteral("Could not save preferences: ") + file.errorString());
    return {};
}

// Takes the future by value so that the coroutine keeps it alive while suspended. The setters are
// not coroutines themselves: change() has already run when the caller receives this task.
QCoro::Task<Result<void>> awaitWrite(QFuture<Result<void>> write)
{
    co_return co_await write;
}

QCoro::Task<Result<void>> failed(Failure failure)
{
    co_return std::unexpected(std::move(failure));
}

} // namespace

QCoro::Task<std::shared_ptr<JsonFilePreferenceStore>> JsonFilePreferenceStore::open(QString path)
{
    // Built outside the co_await expression: g++ 12 destroys a capturing lambda temporary there twice.
    auto reading = runOn(*QThreadPool::globalInstance(), [path] { return readPreferenceFile(path); });
    Result<PreferenceFile> loaded = co_await reading;
    if (!loaded)
        throw Error(loaded.error().message());
    if (!loaded->setAsideAs.isEmpty())
        logger().warning(QStringLiteral("[Preferences] The preferences file could not be read; it was kept as ")
                         + loaded->setAsideAs + QStringLiteral(" and the preferences start empty"));
    // The constructor is private, so std::make_shared could not call it. m_context is created here
    // too, and its thread is the one where finished writes are handled.
    co_return std::shared_ptr<JsonFilePreferenceStore>(
        new JsonFilePreferenceStore(std::move(path), std::move(loaded->document)));
}

JsonFilePreferenceStore::JsonFilePreferenceStore(QString path, Json document)
    : m_path(std::move(path)), m_document(std::move(document))
{
    m_writer.setMaxThreadCount(1);
}

JsonFilePreferenceStore::~JsonFilePreferenceStore()
{
    // After this wait no worker is running, but the completion for the last snapshot may not have
    // been delivered. m_inFlight is still set in that case, so its waiters are finished here.
    m_writer.waitForDone();
    if (m_inFlight)
        complete(*m_inFlight, m_inFlightResult.result());
    // m_document already holds every pending change, so one direct write covers them all.
    if (!m_pending.changes.empty())
        complete(m_pending, writeDocument(m_path, m_document.json()));
}

std::optional<QString> JsonFilePreferenceStore::getString(const QString &key) const
{
    return m_document.getString(key);
}

std::optional<qint64> JsonFilePreferenceStore::getInt(const QString &key) const
{
    return m_document.getInt(key);
}

std::optional<double> JsonFilePreferenceStore::getDouble(const QString &key) const
{
    return m_document.getDouble(key);
}

std::optional<bool> JsonFilePreferenceStore::getBool(const QString &key) const
{
    return m_document.getBool(key);
}

std::optional<nlohmann::ordered_json> JsonFilePreferenceStore::getJson(const QString &key) const
{
    return m_document.value(PreferenceDocument::keyOf(key));
}

std::optional<QStringList> JsonFilePreferenceStore::getStringList(const QString &key) const
{
    return m_document.getStringList(key);
}

bool JsonFilePreferenceStore::contains(const QString &key) const
{
    return m_document.contains(key);
}

QStringList JsonFilePreferenceStore::keys() const
{
    return m_document.keys();
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setString(QString key, QString value)
{
    return awaitWrite(change(key, PreferenceDocument::stringValue(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setInt(QString key, qint64 value)
{
    return awaitWrite(change(key, Json(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setDouble(QString key, double value)
{
    // JSON has no form for these; writing them would store null.
    if (!std::isfinite(value))
        return failed(
            Failure(QStringLiteral("Could not save preferences: ") + key + QStringLiteral(" is not a finite number")));
    return awaitWrite(change(key, Json(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setBool(QString key, bool value)
{
    return awaitWrite(change(key, Json(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setStringList(QString key, QStringList value)
{
    return awaitWrite(change(key, PreferenceDocument::stringListValue(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::setJson(QString key, nlohmann::ordered_json value)
{
    return awaitWrite(change(key, std::move(value)));
}

QCoro::Task<Result<void>> JsonFilePreferenceStore::remove(QString key)
{
    // An empty optional stands for "no value". The removal is queued like any other change, so a
    // failed write brings the old value back.
    return awaitWrite(change(key, std::nullopt));
}

QFuture<Result<void>> JsonFilePreferenceStore::change(const QString &key, std::optional<Json> value)
{
    const std::string k = PreferenceDocument::keyOf(key);
    // The previous value must be read before put() replaces it, as rollBack restores from it. Ids
    // start at 1 and grow with each change, across all keys.
    Change change{k, m_document.value(k), ++m_nextChangeId};
    m_document.put(k, std::move(value));
    m_lastChange[k] = change.id;

    auto waiter = std::make_shared<QPromise<Result<void>>>();
    auto future = waiter->future();
    waiter->start();
    m_pending.changes.push_back(std::move(change));
    m_pending.waiters.push_back(std::move(waiter));
    // With a write in flight the change just waits in m_pending. For example, of three changes
    // made in a row the first starts a write alone, and if that is still running the other two
    // share the next snapshot.
    if (!m_inFlight)
        startWrite();
    return future;
}

// Call only with no write in flight and at least one pending change; m_inFlight is overwritten.
void JsonFilePreferenceStore::startWrite()
{
    m_inFlight = std::move(m_pending);
    m_pending = Batch{};
    // The document is copied on this thread, before the task starts, so later setters cannot alter
    // what the worker is writing.
    m_inFlightResult =
        runOn(m_writer, [path = m_path, snapshot = m_document.json()] { return writeDocument(path, snapshot); });
    // The context object brings the continuation back to the store's thread; without it the
    // handler could touch the members from the writer thread.
    m_inFlightResult.then(&m_context, [this](const Result<void> &result) { onWriteFinished(result); });
}

void JsonFilePreferenceStore::onWriteFinished(const Result<void> &result)
{
    Batch batch = std::move(*m_inFlight);
    // Cleared first, so that from here on the store counts as idle and a new write may start.
    m_inFlight.reset();
    if (!result) {
        logger().warning(QStringLiteral("[Preferences] ") + result.error().message());
        // Must come before startWrite, or the next snapshot would carry the failed values to disk,
        // and before complete, so that callers told of the failure read the restored values.
        rollBack(batch);
    }
    complete(batch, result);
    if (!m_pending.changes.empty())
        startWrite();
}

// Example: a key holds 1, and the failed batch set it to 2 (id 5) and 3 (id 6). Its span is before
// = 1, lastId = 6. If 6 is still the key's last change, the key returns to 1. If a pending change
// with id 9 has set it to 4, the 4 stays and that change's previous becomes 1 instead of 3.
void JsonFilePreferenceStore::rollBack(const Batch &batch)
{
    // Per key: the value before the batch's first change, and the batch's last change.
    struct Span {
        std::optional<Json> before;
        quint64 lastId = 0;
    };
    std::unordered_map<std::string, Span> spans;
    for (const auto &change : batch.changes) {
        // try_emplace keeps the first change's previous value; later changes to the same key only
        // move lastId forward.
        auto [it, inserted] = spans.try_emplace(change.key, Span{change.previous, change.id});
        if (!inserted)
            it->second.lastId = change.id;
    }
    for (auto &[key, span] : spans) {
        if (m_lastChange[key] == span.lastId) {
            m_document.put(key, span.before);
            continue;
        }
        // A later write replaced the value; should that one fail too, the key must go back to
        // what was there before this batch, not to the value that was never saved.
        for (auto &later : m_pending.changes) {
            if (later.key == key) {
                later.previous = span.before;
                // The first pending change is enough, because a later roll back takes its value
                // from the first change of each key.
                break;
            }
        }
    }
}

void JsonFilePreferenceStore::complete(Batch &batch, const Result<void> &result)
{
    for (auto &waiter : batch.waiters) {
        waiter->addResult(result);
        waiter->finish();
    }
    // Dropping the promises means that a second call on the same batch finishes nothing twice.
    batch.waiters.clear();
}

} // namespace velmo::storage
