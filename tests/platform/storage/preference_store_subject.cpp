/*
 * Creates the preference store under test and controls its life. A data row's name becomes a kind,
 * the kind decides what open() builds, and the tests then close, reopen or break that store.
 * Broken writes come from a switch inside the in-memory store, but from a limit on the whole
 * process for SQLite.
 */
#include "preference_store_subject.h"

#include "platform/storage/in_memory_preference_store.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace velmo::test {

const QStringList &storeKindNames()
{
    // Same order as StoreKind, because storeKindNamed() casts the index: "sqlite" is at 1, which
    // is StoreKind::Sqlite.
    static const QStringList names{QStringLiteral("in-memory"), QStringLiteral("sqlite")};
    return names;
}

StoreKind storeKindNamed(const QString &name)
{
    const auto index = storeKindNames().indexOf(name);
    if (index < 0)
        throw std::invalid_argument("unknown store kind");
    return static_cast<StoreKind>(index);
}

struct RefusedFileWrites::Saved {
    rlimit limit{};
    struct sigaction signal {};
};

RefusedFileWrites::RefusedFileWrites() : m_saved(std::make_unique<Saved>())
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved->limit);
    // Past the limit the kernel also sends SIGXFSZ, which would end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &m_saved->signal);
    // Only the soft limit drops to 0. The hard limit is kept, since an unprivileged process could
    // not raise it again.
    rlimit none = m_saved->limit;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
}

// The limit is lifted before the old signal action returns, so no write can meet the limit while
// SIGXFSZ is deadly.
RefusedFileWrites::~RefusedFileWrites()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved->limit);
    ::sigaction(SIGXFSZ, &m_saved->signal, nullptr);
}

StoreSubject::StoreSubject(StoreKind kind, QString path) : m_kind(kind), m_path(std::move(path))
{
    open();
}

StoreSubject::~StoreSubject()
{
    // Comes before close(), so that anything written while closing is not refused.
    restoreWrites();
    close();
}

void StoreSubject::open()
{
    switch (m_kind) {
    case StoreKind::InMemory:
        m_store = std::make_shared<storage::InMemoryPreferenceStore>();
        break;
    case StoreKind::Sqlite:
        m_store = awaitTask(storage::SqlitePreferenceStore::open(m_path));
        break;
    }
}

void StoreSubject::reopen()
{
    // The in-memory contents live only in the object, so a new one would start empty.
    if (!persists())
        return;
    close();
    open();
}

void StoreSubject::close()
{
    m_store.reset();
}

void StoreSubject::breakWrites()
{
    switch (m_kind) {
    case StoreKind::InMemory:
        static_cast<storage::InMemoryPreferenceStore &>(*m_store).setFailAllWrites(
            true, QStringLiteral("Could not save preferences: simulated failure"));
        break;
    case StoreKind::Sqlite:
        // The connection keeps its files open, so only the disk itself can refuse the writes.
        m_refused.emplace();
        break;
    }
}

void StoreSubject::restoreWrites()
{
    // The store may already be closed, as when the destructor runs after close().
    if (m_kind == StoreKind::InMemory && m_store)
        static_cast<storage::InMemoryPreferenceStore &>(*m_store).setFailAllWrites(false);
    m_refused.reset();
}

std::shared_ptr<CapturedLog> CapturedLog::attach()
{
    auto log = std::make_shared<CapturedLog>();
    logger().addOutput(log);
    return log;
}

void CapturedLog::write(const LogRecord &record)
{
    lines.append(logLevelName(record.level) + u' ' + record.message);
}

} // namespace velmo::test
