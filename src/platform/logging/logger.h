#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo {

enum class LogLevel { Debug, Info, Warning, Error };

QString logLevelName(LogLevel level);

// The text with every control character written out as an escape ("\n", "\r", "\t", "\x1b",
// "\u2028"...), so that one message stays one line and cannot pass for another line or steer a
// terminal: C0 controls, DEL, C1 controls and the Unicode line and paragraph separators.
QString escapeControlCharacters(const QString &text);

// One emitted message; message and error are already redacted, their control characters escaped.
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
// security::redact and escapeControlCharacters before any output sees it.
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
