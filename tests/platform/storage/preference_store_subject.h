#pragma once

#include "platform/logging/logger.h"
#include "platform/storage/preference_store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo::test {

// The preference stores the shared cases run over, by the name of their data row.
enum class StoreKind { InMemory, Sqlite };
StoreKind storeKindNamed(const QString &name);
const QStringList &storeKindNames(); // "in-memory", "sqlite"

// While it lives, writes of this process to any regular file fail as on a disk that refuses
// them (a file size limit of 0; pipes, sockets and mapped memory are not affected).
class RefusedFileWrites {
public:
    RefusedFileWrites();
    ~RefusedFileWrites();
    RefusedFileWrites(const RefusedFileWrites &) = delete;
    RefusedFileWrites &operator=(const RefusedFileWrites &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// One preference store under test, kept at `path` (in-memory: nowhere).
class StoreSubject {
public:
    StoreSubject(StoreKind kind, QString path);
    ~StoreSubject();

    StoreKind kind() const { return m_kind; }
    bool persists() const { return m_kind != StoreKind::InMemory; }
    // The in-memory store decides a write's outcome at once and never shows a failing value.
    bool showsWritesBeforeTheyLand() const { return m_kind != StoreKind::InMemory; }
    storage::PreferenceStore &store() const { return *m_store; }

    // Closes the store and opens it again from disk (a no-op for the in-memory store).
    void reopen();
    void close();
    // Makes the writes that follow fail at the disk, until restoreWrites().
    void breakWrites();
    void restoreWrites();

private:
    void open();

    StoreKind m_kind;
    QString m_path;
    std::shared_ptr<storage::PreferenceStore> m_store;
    std::optional<RefusedFileWrites> m_refused;
};

// Keeps the messages the shared logger emits while it lives.
class CapturedLog final : public LogOutput {
public:
    static std::shared_ptr<CapturedLog> attach(); // logger().removeOutput(log) ends it
    void write(const LogRecord &record) override;
    QStringList lines;
};

} // namespace velmo::test
