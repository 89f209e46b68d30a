#pragma once

#include "platform/storage/credential_store.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace velmo::storage {

// A credential store that lives only in memory, for tests. Operations complete at once and can be
// made to fail:
//   store.failNextWrite();                 // the next write fails
//   store.failNextRead();                  // the next read fails
//   store.failNextRemove();                // the next remove fails
//   store.setFailAll(true);                // every operation fails until turned off
// A failed operation changes nothing. What is stored can be looked at with contains(), secret(),
// keys() and count(); writeCount() and removeCount() count the operations that succeeded.
class InMemoryCredentialStore final : public ICredentialStore {
public:
    InMemoryCredentialStore() = default;

    QCoro::Task<Result<void>> write(QString key, QString secret) override;
    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<Result<void>> remove(QString key) override;

    void failNextWrite(QString message = QStringLiteral("Simulated credential store failure"));
    void failNextRead(QString message = QStringLiteral("Simulated credential store failure"));
    void failNextRemove(QString message = QStringLiteral("Simulated credential store failure"));
    void setFailAll(bool fail, QString message = QStringLiteral("Simulated credential store failure"));

    bool contains(const QString &key) const { return m_entries.contains(key); }
    std::optional<QString> secret(const QString &key) const;
    // Stored keys, sorted.
    QStringList keys() const;
    int count() const { return static_cast<int>(m_entries.size()); }
    int writeCount() const { return m_writeCount; }
    int removeCount() const { return m_removeCount; }

private:
    // The failure the next operation of that kind must give, if any (consumed).
    std::optional<QString> takeFailure(std::optional<QString> &next);

    QHash<QString, QString> m_entries;
    std::optional<QString> m_failNextWrite;
    std::optional<QString> m_failNextRead;
    std::optional<QString> m_failNextRemove;
    std::optional<QString> m_failAll;
    int m_writeCount = 0;
    int m_removeCount = 0;
};

} // namespace velmo::storage
