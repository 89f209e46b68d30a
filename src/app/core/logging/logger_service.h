#pragma once

#include "app/core/logging/custom_log_output.h"
#include "app/core/platform/share_service.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmo::core {

// The developer log output of the process, attached to velmo::logger() on first use.
std::shared_ptr<CustomLogOutput> customLogOutput();

struct LoggerServiceOptions {
    // Where "app_logs.txt" lives; empty means the application-support (app-data) folder.
    QString directory;
    // The output that writes the file; null means customLogOutput().
    std::shared_ptr<CustomLogOutput> output;
    // Where preparation reports file problems (not to the logger, which may be writing to that
    // very file); null means standard error.
    std::function<void(const QString &)> console;
};

// Owns the developer-logging switch ("developer_logging_enabled", off when absent) and the
// developer log file; the cell's value is the switch.
//
// Preparation (the cell's build, awaited by start-up before anything else logs) deletes the last
// run's "app_logs.txt" and creates a fresh one when the switch is on. Problems with the file are
// printed to the console ("Could not delete old log file: ..." / "Could not create log file: ...")
// and never stop start-up.
//
//   auto service = container.read(loggerServiceProvider.notifier());
//   co_await service->toggleLogging(true);   // stores the switch, creates the file if missing
//   co_await service->shareLogs();           // hands the file to the share facility
class LoggerService : public state::AsyncNotifier<bool>, public std::enable_shared_from_this<LoggerService> {
public:
    static QString preferenceKey(); // "developer_logging_enabled"
    static QString logFileName();   // "app_logs.txt"
    static QString shareText();     // "Korvel Velmo Logs"

    LoggerService();
    explicit LoggerService(LoggerServiceOptions options);

    QCoro::Task<bool> build(state::Ref ref) override;

    // Stores the switch and then turns the file output on or off; when turning on, a missing log
    // file is created (a failure is logged and otherwise ignored). A failed store write returns
    // the failure and changes nothing. Turning off keeps the file and what it holds.
    QCoro::Task<Result<void>> toggleLogging(bool enabled);
    // Offers the log file to the share facility; with no file it only logs a warning. A failure of
    // the share facility is returned.
    QCoro::Task<Result<void>> shareLogs();

    // The developer log's path once prepared, else empty.
    QString logFilePath() const { return m_logFile; }
    bool isEnabled() const { return m_enabled; }

private:
    void printToConsole(const QString &text) const;

    LoggerServiceOptions m_options;
    std::shared_ptr<storage::PreferenceStore> m_store;
    std::shared_ptr<ShareService> m_share;
    QString m_logFile;
    bool m_enabled = false;
};

// Kept for the whole run. Reads the preference store without watching it: a rebuild would delete
// the log of the running session.
extern const state::AsyncNotifierProvider<LoggerService> loggerServiceProvider;

} // namespace velmo::core
