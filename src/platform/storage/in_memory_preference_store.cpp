/*
 * Serves preferences from an in-memory document, with writes that can be made to fail or wait.
 * Reads go straight to the document, while setters turn their value into JSON and pass it to
 * change(). That coroutine settles the outcome, updates the document, waits if writes are paused,
 * and then reports the result.
 */
#include "platform/storage/in_memory_preference_store.h"

#include <QCoroSignal>
#include <QPointer>

#include <cmath>

namespace velmo::storage {

using Json = PreferenceDocument::Json;

namespace {

// Being a coroutine, this lets a setter that is a plain function return an already failed task.
QCoro::Task<Result<void>> rejected(QString message)
{
    co_return velmo::fail(std::move(message));
}

} // namespace

InMemoryPreferenceStore::InMemoryPreferenceStore(QObject *parent) : QObject(parent) {}

std::optional<QString> InMemoryPreferenceStore::getString(const QString &key) const
{
    return m_document.getString(key);
}

std::optional<qint64> InMemoryPreferenceStore::getInt(const QString &key) const
{
    return m_document.getInt(key);
}

std::optional<double> InMemoryPreferenceStore::getDouble(const QString &key) const
{
    return m_document.getDouble(key);
}

std::optional<bool> InMemoryPreferenceStore::getBool(const QString &key) const
{
    return m_document.getBool(key);
}

std::optional<nlohmann::ordered_json> InMemoryPreferenceStore::getJson(const QString &key) const
{
    return m_document.value(PreferenceDocument::keyOf(key));
}

std::optional<QStringList> InMemoryPreferenceStore::getStringList(const QString &key) const
{
    return m_document.getStringList(key);
}

bool InMemoryPreferenceStore::contains(const QString &key) const
{
    return m_document.contains(key);
}

QStringList InMemoryPreferenceStore::keys() const
{
    return m_document.keys();
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setString(QString key, QString value)
{
    return change(std::move(key), PreferenceDocument::stringValue(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setInt(QString key, qint64 value)
{
    return change(std::move(key), Json(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setDouble(QString key, double value)
{
    // JSON has no form for NaN or infinity. Such a value is refused before change(), so it uses up
    // no planned failure and does not wait while writes are paused.
    if (!std::isfinite(value))
        return rejected(QStringLiteral("Could not save preferences: ") + key
                        + QStringLiteral(" is not a finite number"));
    return change(std::move(key), Json(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setBool(QString key, bool value)
{
    return change(std::move(key), Json(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setStringList(QString key, QStringList value)
{
    return change(std::move(key), PreferenceDocument::stringListValue(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::setJson(QString key, nlohmann::ordered_json value)
{
    return change(std::move(key), std::move(value));
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::remove(QString key)
{
    // Removal counts as a write: it can fail, wait and raise the write count like the setters.
    return change(std::move(key), std::nullopt);
}

void InMemoryPreferenceStore::failNextWrite(QString message)
{
    m_failNext = std::move(message);
}

void InMemoryPreferenceStore::setFailAllWrites(bool fail, QString message)
{
    m_failAll = fail ? std::optional<QString>(std::move(message)) : std::nullopt;
}

void InMemoryPreferenceStore::failNextWriteTo(QString key, QString message)
{
    m_failNextTo[std::move(key)] = std::move(message);
}

void InMemoryPreferenceStore::pauseWrites()
{
    m_paused = true;
}

void InMemoryPreferenceStore::resumeWrites()
{
    // Cleared before the signal, so a write made in response to it does not wait for another
    // resume.
    m_paused = false;
    Q_EMIT writesResumed();
}

QCoro::Task<Result<void>> InMemoryPreferenceStore::change(QString key, std::optional<Json> value)
{
    // The outcome is decided when the write is made, so a failing write never shows in memory.
    std::optional<QString> failure = m_failAll;
    // A one-shot failure takes precedence over a keyed one, and either replaces the lasting
    // message. With both a one-shot failure and one for "a" planned, the first write to "a" uses
    // the one-shot and the second uses the keyed one.
    if (m_failNext) {
        failure = std::move(m_failNext);
        // Moving from an optional leaves it engaged, so without the reset every later write would
        // fail too.
        m_failNext.reset();
    } else if (const auto keyed = m_failNextTo.find(key); keyed != m_failNextTo.end()) {
        failure = keyed->second;
        m_failNextTo.erase(keyed);
    }
    // Done before any pause, so readers see the new value while the writer still waits for its
    // result.
    if (!failure)
        m_document.put(PreferenceDocument::keyOf(key), std::move(value));

    if (m_paused) {
        // The store may be destroyed during the wait. The guard lives in the coroutine, so it can
        // be checked without touching the store's members.
        QPointer<InMemoryPreferenceStore> self(this);
        co_await qCoro(this, &InMemoryPreferenceStore::writesResumed);
        if (!self)
            co_return velmo::fail(QStringLiteral("The preference store was closed"));
    }
    if (failure)
        co_return velmo::fail(*failure);
    // Reached only after any wait, so a paused write is not counted until it resumes.
    ++m_writeCount;
    co_return Result<void>{};
}

} // namespace velmo::storage
