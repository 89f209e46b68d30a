/*
 * Checks the switch that makes the logging service keep a log file, along with sharing that file,
 * masking secrets in it and coping with storage that fails. The file output is registered with the
 * global logger in init() and also handed to the service, so records logged in a test reach the
 * file through it while the service turns it on or off. start() puts the in-memory store, the fake
 * share and the service into a container and waits for the first value, which tells whether
 * logging is on. A stored setting or an old log must be in place before start().
 */
#include "app/core/logging/logger_service.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

using namespace velmo;
using namespace velmo::core;

namespace {

// Keeps each record as its level name, a space and its message. The error part of a record is left
// out.
class CapturedLog final : public LogOutput {
public:
    void write(const LogRecord &record) override { lines.append(logLevelName(record.level) + u' ' + record.message); }
    QStringList lines;
};

class FakeShare final : public ShareService {
public:
    // The call is recorded before the failure is decided, so a failed share still shows up in
    // shared.
    QCoro::Task<Result<void>> shareFile(QString path, QString text) override
    {
        shared.append({path, text});
        if (failWith)
            co_return fail(*failWith);
        co_return Result<void>{};
    }
    QList<std::pair<QString, QString>> shared;
    // Stays set once given, so later calls fail too until the test clears it.
    std::optional<QString> failWith;
};

// A file that cannot be opened reads as a null string, so checking that a text is absent says
// little unless another text is shown to be present.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns void because QVERIFY leaves the function with a plain return; a failure here ends this
// helper, not the calling test. Closing happens in the QFile destructor, so the bytes are written
// out before the service looks at the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Keeps the permission bits and drops the file type: a regular file with st_mode 0100600 gives
    // 0600. The 0 returned when stat fails cannot match the expected 0600.
    return info.st_mode & 0777;
}

} // namespace

class TestLoggerService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offAtStartLeavesNoFileAndShareOnlyWarns();
    void onAtStartGivesFreshOwnerOnlyFileWithThisRunsLines();
    void togglingCreatesTheFileAndOffKeepsIt();
    void failedSwitchWriteChangesNothing();
    void unusableFolderPrintsConsoleTextAndStartGoesOn();
    void secretsAreMaskedInTheFile();
    void shareFailureReachesTheCaller();

private:
    // Builds the service through a container, as start-up does; returns the cell's value.
    bool start(const QString &directory = {});
    // Needs start() first, as there is no container before it.
    std::shared_ptr<LoggerService> service() { return m_container->read(loggerServiceProvider.notifier()); }
    // Worked out at each call, so it must be used while m_dirs is set; otherwise it would name the
    // user's real data folder.
    QString defaultLogPath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/app_logs.txt");
    }

    // An optional, so that init() and cleanup() can create and remove the folders around each
    // test.
    std::optional<test::IsolatedUserDirs> m_dirs;
    std::shared_ptr<storage::InMemoryPreferenceStore> m_store;
    std::shared_ptr<FakeShare> m_share;
    std::shared_ptr<CustomLogOutput> m_output;
    QStringList m_console;
    std::unique_ptr<state::Container> m_container;
};

void TestLoggerService::init()
{
    // Comes first, because the default log path depends on these folders.
    m_dirs.emplace();
    m_store = std::make_shared<storage::InMemoryPreferenceStore>();
    m_share = std::make_shared<FakeShare>();
    m_output = std::make_shared<CustomLogOutput>();
    // The logger is global and outlives the test, so cleanup() has to take this output away again.
    logger().addOutput(m_output);
    m_console.clear();
}

void TestLoggerService::cleanup()
{
    // The container goes first, so the service is released while its output and folders still
    // exist.
    m_container.reset();
    logger().removeOutput(m_output);
    m_dirs.reset();
}

// An empty directory stands for the default folder. A second call in the same test replaces the
// container while the store, share and output carry on.
bool TestLoggerService::start(const QString &directory)
{
    LoggerServiceOptions options;
    options.directory = directory;
    options.output = m_output;
    options.console = [this](const QString &text) { m_console.append(text); };
    m_container = std::make_unique<state::Container>(std::vector<state::Override>{
        sharedPreferencesProvider.overrideWithValue(m_store),
        shareServiceProvider.overrideWithValue(m_share),
        loggerServiceProvider.overrideWith([options] { return std::make_shared<LoggerService>(options); }),
    });
    // The service builds its value asynchronously; waiting here means its start work is done
    // before the test looks at files or console text.
    return test::awaitTask(m_container->future(loggerServiceProvider));
}

void TestLoggerService::offAtStartLeavesNoFileAndShareOnlyWarns()
{
    // With logging off, a log left by the last run has to disappear during start.
    writeFile(defaultLogPath(), "last run\n");
    QVERIFY(!start()); // default folder: created on the way, as it does not exist yet
    QVERIFY(!QFile::exists(defaultLogPath()));
    QCOMPARE(service()->logFilePath(), defaultLogPath());

    logger().info(QStringLiteral("[Test] not kept"));
    QVERIFY(!QFile::exists(defaultLogPath()));

    // Added only after start(), so that the single line compared below comes from shareLogs().
    auto log = std::make_shared<CapturedLog>();
    logger().addOutput(log);
    // Having nothing to share counts as success and leads to a warning only.
    QVERIFY(test::awaitTask(service()->shareLogs()).has_value());
    logger().removeOutput(log);
    QVERIFY(m_share->shared.isEmpty());
    QCOMPARE(log->lines, QStringList{QStringLiteral("WARNING [LoggerService] There is no log file to share")});
    QVERIFY(m_console.isEmpty());
}

void TestLoggerService::onAtStartGivesFreshOwnerOnlyFileWithThisRunsLines()
{
    // Must be stored before start(), since the service takes the switch from the store as it is
    // built.
    QVERIFY(test::awaitTask(m_store->setBool(QStringLiteral("developer_logging_enabled"), true)).has_value());
    writeFile(defaultLogPath(), "a line of the last run\n");

    QVERIFY(start());
    QVERIFY(QFile::exists(defaultLogPath()));
    QCOMPARE(modeOf(defaultLogPath()), mode_t(0600));

    logger().debug(QStringLiteral("[Test] first"));
    logger().error(QStringLiteral("[Test] second"), QStringLiteral("cause"));
    const QString text = readAll(defaultLogPath());
    QVERIFY2(!text.contains(QStringLiteral("last run")), qPrintable(text));
    // The text ends with a newline, which would leave an empty last piece; skipping empty parts
    // makes the count equal the number of lines.
    const auto lines = text.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3); // the service's own note, then ours, in order
    // Only the end of the line is compared, so whatever stands before the level is left open.
    QVERIFY2(lines[1].endsWith(QStringLiteral("[DEBUG] [Test] first")), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(QStringLiteral("[ERROR] [Test] second | cause")), qPrintable(lines[2]));
    QVERIFY(m_console.isEmpty());
}

void TestLoggerService::togglingCreatesTheFileAndOffKeepsIt()
{
    QVERIFY(!start());
    QVERIFY(!QFile::exists(defaultLogPath()));

    QVERIFY(test::awaitTask(service()->toggleLogging(true)).has_value());
    // Switching on has to show in three places: the stored setting, the provider's value and the
    // file on disk.
    QCOMPARE(m_store->getBool(QStringLiteral("developer_logging_enabled")), true);
    QCOMPARE(m_container->read(loggerServiceProvider).valueOrNone(), true);
    QVERIFY(QFile::exists(defaultLogPath()));
    QCOMPARE(modeOf(defaultLogPath()), mode_t(0600));
    logger().info(QStringLiteral("[Test] while on"));

    QVERIFY(test::awaitTask(service()->toggleLogging(false)).has_value());
    QCOMPARE(m_container->read(loggerServiceProvider).valueOrNone(), false);
    logger().info(QStringLiteral("[Test] while off"));
    const QString text = readAll(defaultLogPath());
    // The line from before the switch-off shows that the file was kept, so the missing later line
    // means it was not written rather than that the file is gone.
    QVERIFY(text.contains(QStringLiteral("[Test] while on")));
    QVERIFY(!text.contains(QStringLiteral("[Test] while off")));

    // Off, the file written so far is still shared.
    QVERIFY(test::awaitTask(service()->shareLogs()).has_value());
    QCOMPARE(m_share->shared.size(), 1);
    QCOMPARE(m_share->shared.first().first, defaultLogPath());
    QCOMPARE(m_share->shared.first().second, QStringLiteral("Korvel Velmo Logs"));

    // On again: appended to, not replaced.
    QVERIFY(test::awaitTask(service()->toggleLogging(true)).has_value());
    logger().info(QStringLiteral("[Test] on again"));
    const QString later = readAll(defaultLogPath());
    // Both lines together show appending; a new file would hold only the second.
    QVERIFY(later.contains(QStringLiteral("[Test] while on")));
    QVERIFY(later.contains(QStringLiteral("[Test] on again")));
}

void TestLoggerService::failedSwitchWriteChangesNothing()
{
    QVERIFY(!start());
    // Armed after start(), so it hits the write made by the toggle.
    m_store->failNextWrite(QStringLiteral("disk full"));
    const auto result = test::awaitTask(service()->toggleLogging(true));
    QVERIFY(!result.has_value());
    QCOMPARE(result.error().message(), QStringLiteral("disk full"));
    // After the failed write, the provider's value, the output, the disk and the store must all
    // still say off.
    QCOMPARE(m_container->read(loggerServiceProvider).valueOrNone(), false);
    QVERIFY(!m_output->enabled());
    QVERIFY(!QFile::exists(defaultLogPath()));
    QVERIFY(!m_store->contains(QStringLiteral("developer_logging_enabled")));
}

void TestLoggerService::unusableFolderPrintsConsoleTextAndStartGoesOn()
{
    QVERIFY(test::awaitTask(m_store->setBool(QStringLiteral("developer_logging_enabled"), true)).has_value());

    // A plain file where the folder should be: nothing can be created below it, even by root.
    const QString blocker = m_dirs->root() + QStringLiteral("/blocker");
    writeFile(blocker, "not a folder");
    // The value is still true: it follows the stored setting, not whether the file could be made.
    QVERIFY(start(blocker + QStringLiteral("/support")));
    QCOMPARE(m_console.size(), 1);
    QVERIFY2(m_console.first().startsWith(QStringLiteral("Could not create log file: ")),
             qPrintable(m_console.first()));
    // Longer than the bare prefix means that a reason follows it.
    QVERIFY(m_console.first().size() > QStringLiteral("Could not create log file: ").size());
    logger().info(QStringLiteral("[Test] logging still works")); // and the output copes

    // An old log that cannot be deleted (a folder of that name) prints the other text.
    m_console.clear();
    const QString folder = m_dirs->root() + QStringLiteral("/stuck");
    // This makes app_logs.txt a folder with a file in it, so it can be neither deleted nor opened
    // as a log. Start goes on after the failed delete, hence two messages in that order.
    writeFile(folder + QStringLiteral("/app_logs.txt/inside"), "x");
    QVERIFY(start(folder));
    QCOMPARE(m_console.size(), 2);
    QVERIFY2(m_console[0].startsWith(QStringLiteral("Could not delete old log file: ")), qPrintable(m_console[0]));
    QVERIFY2(m_console[1].startsWith(QStringLiteral("Could not create log file: ")), qPrintable(m_console[1]));
}

void TestLoggerService::secretsAreMaskedInTheFile()
{
    QVERIFY(test::awaitTask(m_store->setBool(QStringLiteral("developer_logging_enabled"), true)).has_value());
    QVERIFY(start());
    logger().info(QStringLiteral("[Test] GET /Videos/1/stream?static=true&api_key=SECRET"));
    // Even a record handed to the output directly, past the logger, is masked.
    m_output->write(LogRecord{
        LogLevel::Warning, QStringLiteral("[Test] direct api_key=SECRET"), {}, std::chrono::system_clock::now()});

    const QString text = readAll(defaultLogPath());
    QVERIFY2(!text.contains(QStringLiteral("SECRET")), qPrintable(text));
    // The masked forms prove that the lines were written and not dropped. The direct record needs
    // its own check, because the logged line alone would satisfy this one.
    QVERIFY(text.contains(QStringLiteral("api_key=***")));
    QVERIFY(text.contains(QStringLiteral("[Test] direct api_key=***")));
}

void TestLoggerService::shareFailureReachesTheCaller()
{
    // Logging is on so that a log file exists; without one, shareLogs() would stop at its warning
    // and never reach the fake share.
    QVERIFY(test::awaitTask(m_store->setBool(QStringLiteral("developer_logging_enabled"), true)).has_value());
    QVERIFY(start());
    m_share->failWith = QStringLiteral("no file manager");
    const auto result = test::awaitTask(service()->shareLogs());
    QVERIFY(!result.has_value());
    QCOMPARE(result.error().message(), QStringLiteral("no file manager"));
}

QTEST_GUILESS_MAIN(TestLoggerService)
#include "test_logger_service.moc"
