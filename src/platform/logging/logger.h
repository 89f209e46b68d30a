#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo {

enum class LogLevel { Debug, Info, Warning, Error };

QString logLevelName(LogLevel level);

// One emitted message; message and error are already redacted.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    QString message;
    QString error; // empty when none
    std::chrono::system_clock::time_point time;

    // "2026-12-15 08:09:23.123 [INFO] message" (+ " | error" when there is one)
    QString formatted() const;
};

// Where log lines go. Outputs are called on the thread that logged.
class LogOutput {
public:
    virtual ~LogOutput() = default;
    virtual void write(const LogRecord &record) = 0;
};

// Writes every record to standard error.
class ConsoleLogOutput final : public LogOutput {
public:
    void write(const LogRecord &record) override;
};

// A leveled logger with pluggable outputs. Every message and error text passes through
// security::redact before any output sees it.
class Logger {
public:
    Logger();

    void debug(const QString &message);
    void info(const QString &message);
    void warning(const QString &message);
    void error(const QString &message, const QString &error = {});
    void log(LogLevel level, const QString &message, const QString &error = {});

    void addOutput(std::shared_ptr<LogOutput> output);
    void removeOutput(const std::shared_ptr<LogOutput> &output);
    void setMinimumLevel(LogLevel level);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<LogOutput>> m_outputs;
    LogLevel m_minimum = LogLevel::Debug;
};

// The one shared logger of the process (console output attached by default).
Logger &logger();

} // namespace velmo
