/*
 * Runs the developer log: at start-up it replaces the last run's file and applies the stored
 * switch, and later it turns the output on or off and hands the file to the share facility. The
 * service decides when the file exists, while CustomLogOutput does the writing. build has to
 * finish before toggleLogging can work, since it supplies the preference store.
 */
#include "app/core/logging/logger_service.h"

#include "app/core/storage/shared_preferences_provider.h"
#include "platform/logging/log_category.h"
#include "platform/logging/logger.h"
#include "platform/security/redactor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace velmo::core {

namespace {
const LogCategory kLog{QStringLiteral("LoggerService")};
} // namespace

// The static is initialised once, even with several threads calling, so the output is added to the
// logger a single time and every caller shares it.
std::shared_ptr<CustomLogOutput> customLogOutput()
{
    static const auto output = [] {
        auto created = std::make_shared<CustomLogOutput>();
        logger().addOutput(created);
        return created;
    }();
    return output;
}

QString LoggerService::preferenceKey()
{
    return QStringLiteral("developer_logging_enabled");
}

QString LoggerService::logFileName()
{
    return QStringLiteral("app_logs.txt");
}

QString LoggerService::shareText()
{
    return QStringLiteral("Korvel Velmo Logs");
}

LoggerService::LoggerService() : LoggerService(LoggerServiceOptions{}) {}

LoggerService::LoggerService(LoggerServiceOptions options) : m_options(std::move(options))
{
    // From here on the output is never null, which is why the methods below dereference it without
    // a check.
    if (!m_options.output)
        m_options.output = customLogOutput();
}

void LoggerService::printToConsole(const QString &text) const
{
    const QString safe = security::redact(text);
    if (m_options.console) {
        m_options.console(safe);
        return;
    }
    std::fprintf(stderr, "%s\n", safe.toUtf8().constData());
}

QCoro::Task<bool> LoggerService::build(state::Ref ref)
{
    // Holds the service alive across the waits, since the members are used after them.
    auto self = shared_from_this();
    auto share = ref.read(shareServiceProvider);
    auto store = co_await ref.readFuture(sharedPreferencesProvider);
    if (!ref.mounted())
        throw StateError(QStringLiteral("loggerServiceProvider was disposed while it was prepared"));
    // The members are set only after the mounted check; a null m_store is what tells toggleLogging
    // that preparation has not finished.
    m_store = store;
    m_share = share;

    const bool enabled = store->getBool(preferenceKey()).value_or(false);

    QString directory = m_options.directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : m_options.directory;
    // A failure here shows up as a failure to create the file below.
    QDir().mkpath(directory);
    const QString path = directory + QLatin1Char('/') + logFileName();

    auto &output = *m_options.output;
    output.setLogFile(std::nullopt); // let go of any handle on the old file before deleting it
    QFile old(path);
    // If the old file stays, start-up goes on and new lines are added after the old ones, because
    // the output opens the file for appending.
    if (old.exists() && !old.remove())
        printToConsole(QStringLiteral("Could not delete old log file: ") + old.errorString());

    output.setLogFile(path);
    output.setEnabled(enabled);
    m_logFile = path;
    m_enabled = enabled;

    if (enabled) {
        // A failure leaves the switch on, and the output tries to open the file again with each
        // record it writes.
        if (const auto created = output.createLogFile(); !created)
            printToConsole(QStringLiteral("Could not create log file: ") + created.error().message());
        else
            kLog.info(QStringLiteral("Developer logging is on; writing to ") + path);
    }
    co_return enabled;
}

QCoro::Task<Result<void>> LoggerService::toggleLogging(bool enabled)
{
    auto self = shared_from_this();
    if (!m_store)
        co_return fail(QStringLiteral("The logging service is not prepared yet"));
    auto store = m_store;
    // The switch is stored first, so a failed write returns while the output, the member and the
    // cell's value still agree on the former setting.
    const auto written = co_await store->setBool(preferenceKey(), enabled);
    if (!written)
        co_return written;

    auto &output = *m_options.output;
    output.setEnabled(enabled);
    m_enabled = enabled;
    // The file is missing when logging was off at start-up, or when it was deleted during the run;
    // createLogFile drops a handle to a deleted file before opening a new one.
    if (enabled && !m_logFile.isEmpty() && !QFile::exists(m_logFile)) {
        if (const auto created = output.createLogFile(); !created)
            kLog.error(QStringLiteral("Could not create the log file ") + m_logFile, created.error().message());
    }
    // The output has already been switched, so the "turned on" line can reach the file but the
    // "turned off" line does not.
    kLog.info(enabled ? QStringLiteral("Developer logging turned on") : QStringLiteral("Developer logging turned off"));
    // Publishes the value directly; running build again would delete the session's log.
    setState(state::AsyncValue<bool>::data(enabled));
    co_return Result<void>{};
}

QCoro::Task<Result<void>> LoggerService::shareLogs()
{
    auto self = shared_from_this();
    // Having nothing to share counts as success, so the caller cannot tell it from a completed
    // share by the result.
    if (m_logFile.isEmpty() || !QFile::exists(m_logFile)) {
        kLog.warning(QStringLiteral("There is no log file to share"));
        co_return Result<void>{};
    }
    if (!m_share)
        co_return fail(QStringLiteral("No share facility is available"));
    auto share = m_share;
    co_return co_await share->shareFile(m_logFile, shareText());
}

const state::AsyncNotifierProvider<LoggerService> loggerServiceProvider =
    state::asyncNotifierProvider<LoggerService>(QStringLiteral("loggerServiceProvider")).noRetry();

} // namespace velmo::core
