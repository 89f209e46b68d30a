#pragma once

#include "platform/logging/logger.h"

#include <QString>

namespace velmo {

// The log lines of one area of the app, written to the process's logger: every message starts
// with "[<area>] ", so the developer log says which part of the app wrote a line.
//   const LogCategory kLog{QStringLiteral("Servers")};
//   kLog.info(QStringLiteral("Loaded ") + ...);   // "[Servers] Loaded ..."
class LogCategory {
public:
    explicit LogCategory(const QString &area);

    // "[<area>] ", for a line that is written somewhere else first.
    const QString &prefix() const { return m_prefix; }

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message, const QString &error = {}) const;
    void log(LogLevel level, const QString &message, const QString &error = {}) const;

private:
    QString m_prefix;
};

} // namespace velmo
