/*
 * Turns each message into a redacted, single-line record and hands it to the attached outputs. The
 * level helpers funnel into Logger::log, which checks the level and copies the output list under
 * the mutex, then cleans the text and writes without holding it. That mutex guards the output list
 * and the minimum level. The first call to logger() builds the shared instance with a console
 * output.
 */
#include "platform/logging/logger.h"

#include "platform/security/redactor.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace velmo {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("INFO");
}

QString escapeControlCharacters(const QString &text)
{
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // Text without controls, the usual case, is returned as it came, with no rebuilding.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code)) {
            escaped += c;
        } else if (code == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (code == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (code == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (code <= 0xFF) {
            // Zero-padded to two digits: 0x07 becomes "\x07", and 0x85 becomes "\x85".
            escaped += QStringLiteral("\\x") + QStringLiteral("%1").arg(int(code), 2, 16, QLatin1Char('0'));
        } else {
            // Only U+2028 and U+2029 get this far, and they need four digits.
            escaped += QStringLiteral("\\u") + QStringLiteral("%1").arg(int(code), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

QString LogRecord::formatted() const
{
    // The clock's finer ticks are cut to whole milliseconds; the stamp is then shown in local
    // time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto stamp = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString line = stamp + QStringLiteral(" [") + logLevelName(level) + QStringLiteral("] ") + message;
    if (!error.isEmpty())
        line += QStringLiteral(" | ") + error;
    return line;
}

void ConsoleLogOutput::write(const LogRecord &record)
{
    const auto line = record.formatted().toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

Logger::Logger() = default;

void Logger::debug(const QString &message)
{
    log(LogLevel::Debug, message);
}

void Logger::info(const QString &message)
{
    log(LogLevel::Info, message);
}

void Logger::warning(const QString &message)
{
    log(LogLevel::Warning, message);
}

void Logger::error(const QString &message, const QString &error)
{
    log(LogLevel::Error, message, error);
}

void Logger::log(LogLevel level, const QString &message, const QString &error)
{
    std::vector<std::shared_ptr<LogOutput>> outputs;
    {
        std::lock_guard lock(m_mutex);
        // Levels compare in declaration order, so a minimum of Warning drops Debug and Info but
        // keeps Warning itself.
        if (level < m_minimum)
            return;
        // Writing from a copy lets an output log, or remove itself, without deadlocking on this
        // non-recursive mutex. The shared pointers also keep an output alive if it is removed
        // meanwhile, so it may still receive this record after removeOutput has returned.
        outputs = m_outputs;
    }
    // Redacted first, on the text as it came: its patterns know where a header line or a value ends.
    const LogRecord record{level, escapeControlCharacters(security::redact(message)),
                           error.isEmpty() ? QString() : escapeControlCharacters(security::redact(error)),
                           std::chrono::system_clock::now()};
    // Threads that log at the same moment can be inside write() together.
    for (const auto &output : outputs)
        output->write(record);
}

void Logger::addOutput(std::shared_ptr<LogOutput> output)
{
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(std::move(output));
}

void Logger::removeOutput(const std::shared_ptr<LogOutput> &output)
{
    std::lock_guard lock(m_mutex);
    // Matches by pointer and removes every entry for that output, even if it was added twice.
    std::erase(m_outputs, output);
}

void Logger::setMinimumLevel(LogLevel level)
{
    std::lock_guard lock(m_mutex);
    m_minimum = level;
}

Logger &logger()
{
    static Logger *instance = [] {
        auto *l = new Logger; // process-wide, never destroyed: outputs may log during shutdown
        l->addOutput(std::make_shared<ConsoleLogOutput>());
        return l;
    }();
    return *instance;
}

} // namespace velmo
