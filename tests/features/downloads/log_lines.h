/*
 * Collects log output in memory for a test: the constructor adds an output to the shared logger,
 * the destructor removes it, and lines() and with() read what arrived in between.
 */
#pragma once

#include "platform/logging/logger.h"

#include <QStringList>

#include <memory>

namespace velmo::test {

// Keeps every log line while it exists, as "LEVEL message".
class LogLines {
public:
    LogLines() : m_output(std::make_shared<Output>()) { logger().addOutput(m_output); }
    ~LogLines() { logger().removeOutput(m_output); }
    // A copy would share m_output, and the first of the two destroyed would unregister it for
    // both.
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const { return m_output->lines; }
    QStringList with(const QString &part) const { return m_output->lines.filter(part); }

private:
    struct Output : LogOutput {
        QStringList lines;
        void write(const LogRecord &record) override
        {
            lines.append(logLevelName(record.level) + u' ' + record.message);
        }
    };
    std::shared_ptr<Output> m_output;
};

} // namespace velmo::test
