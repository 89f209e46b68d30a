/*
 * Keeps secrets in a hash and lets a caller plan failures. Each operation first asks takeFailure()
 * whether it must fail, and only then touches the hash and its counter. No operation awaits
 * anything, so its result is ready at once.
 */
#include "platform/storage/in_memory_credential_store.h"

#include <algorithm>

namespace velmo::storage {

std::optional<QString> InMemoryCredentialStore::takeFailure(std::optional<QString> &next)
{
    // The lasting failure is returned as a copy and leaves a one-shot failure unused. With both
    // set, writes fail with the lasting message until it is turned off, then one more fails with
    // the one-shot message.
    if (m_failAll)
        return m_failAll;
    return std::exchange(next, std::nullopt);
}

QCoro::Task<Result<void>> InMemoryCredentialStore::write(QString key, QString secret)
{
    if (auto failure = takeFailure(m_failNextWrite))
        co_return velmo::fail(*failure);
    m_entries.insert(key, secret);
    ++m_writeCount;
    co_return Result<void>();
}

QCoro::Task<Result<std::optional<QString>>> InMemoryCredentialStore::read(QString key)
{
    if (auto failure = takeFailure(m_failNextRead))
        co_return velmo::fail(*failure);
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        co_return std::optional<QString>();
    co_return std::optional<QString>(*found);
}

QCoro::Task<Result<void>> InMemoryCredentialStore::remove(QString key)
{
    if (auto failure = takeFailure(m_failNextRemove))
        co_return velmo::fail(*failure);
    m_entries.remove(key);
    // Removing an absent key also succeeds, so it is counted too.
    ++m_removeCount;
    co_return Result<void>();
}

void InMemoryCredentialStore::failNextWrite(QString message)
{
    m_failNextWrite = std::move(message);
}

void InMemoryCredentialStore::failNextRead(QString message)
{
    m_failNextRead = std::move(message);
}

void InMemoryCredentialStore::failNextRemove(QString message)
{
    m_failNextRemove = std::move(message);
}

void InMemoryCredentialStore::setFailAll(bool fail, QString message)
{
    if (fail)
        m_failAll = std::move(message);
    else
        m_failAll.reset();
}

std::optional<QString> InMemoryCredentialStore::secret(const QString &key) const
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        return std::nullopt;
    return *found;
}

QStringList InMemoryCredentialStore::keys() const
{
    QStringList result = m_entries.keys();
    // QHash has no defined order; sorting makes the result repeatable.
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace velmo::storage
