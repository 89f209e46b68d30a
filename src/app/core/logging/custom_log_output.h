#pragma once

#include "platform/logging/logger.h"
#include "platform/result/failure.h"

#include <QFile>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace velmo::core {

// The logger output that keeps the developer log file. While enabled and given a file, it appends
// every record, one line each, in the order logged. Every line passes through the redactor here
// as well, so nothing reaches the file unmasked even when a record is written to this output
// directly. The file is created readable and writable by its owner only (mode 0600).
// Thread-safe: the logger calls outputs on the thread that logged.
class CustomLogOutput final : public LogOutput {
public:
    void write(const LogRecord &record) override;

    std::optional<QString> logFile() const;
    bool enabled() const;
    // Sets (or clears) the file; an open handle on the former file is closed.
    void setLogFile(std::optional<QString> path);
    void setEnabled(bool enabled);

    // Creates the log file (empty, mode 0600) when it does not exist yet.
    Result<void> createLogFile();

private:
    bool openLocked(QString *error);

    mutable std::mutex m_mutex;
    std::optional<QString> m_path;
    bool m_enabled = false;
    std::unique_ptr<QFile> m_file;
};

} // namespace velmo::core
