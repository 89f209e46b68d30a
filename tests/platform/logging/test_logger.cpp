// What reaches a log line: one message stays one line, whatever the text it quotes holds.
#include "platform/logging/log_category.h"
#include "platform/logging/logger.h"

#include <QtTest>

using namespace velmo;

namespace {

// Keeps each record as the finished text an output would write, so the checks see the line after
// redaction and escaping.
class CapturedLines final : public LogOutput {
public:
    void write(const LogRecord &record) override { lines.append(record.formatted()); }
    QStringList lines;
};

} // namespace

class LoggerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        // The stamp changes with each run, so rows give only what follows it. An empty error
        // column means the message is logged without an error part.
        QTest::addColumn<QString>("line"); // after the time stamp
        QTest::newRow("plain text") << QStringLiteral("Opening /Películas/a b.mkv") << QString()
                                    << QStringLiteral("[INFO] Opening /Películas/a b.mkv");
        // The line break becomes a backslash and an "n", so the forged entry stays inside the line
        // that quotes it.
        QTest::newRow("a request path with a forged line")
            << QStringLiteral("Refused a request for /stream\n2026-01-01 00:00:00.000 [INFO] all is well") << QString()
            << QStringLiteral("[INFO] Refused a request for /stream\\n2026-01-01 00:00:00.000 [INFO] all is well");
        QTest::newRow("a file name with a carriage return")
            << QStringLiteral("Stream request received for sftp://h:22/a\r[ERROR] b.mkv") << QString()
            << QStringLiteral("[INFO] Stream request received for sftp://h:22/a\\r[ERROR] b.mkv");
        // The error part follows the message after " | " and is escaped in the same way: CR, LF
        // and tab become \r, \n and \t.
        QTest::newRow("a server's message in the error part")
            << QStringLiteral("Failed to play media") << QStringLiteral("Bad thing\r\n\tat line 2")
            << QStringLiteral("[INFO] Failed to play media | Bad thing\\r\\n\\tat line 2");
        // NUL is added as a QChar because "\x00end" in a literal would take the "e" as one more
        // hex digit. Controls without a short form are written as \x and two digits.
        QTest::newRow("terminal escapes and NUL")
            << QStringLiteral("name \x1b[31mred\x1b[0m") + QChar(0) + QStringLiteral("end") << QString()
            << QStringLiteral("[INFO] name \\x1b[31mred\\x1b[0m\\x00end");
        QTest::newRow("DEL and C1 controls") << QStringLiteral("a") + QChar(0x7F) + QChar(0x85) + QChar(0x9B)
                                             << QString() << QStringLiteral("[INFO] a\\x7f\\x85\\x9b");
        QTest::newRow("Unicode line separators")
            << QStringLiteral("one") + QChar(0x2028) + QStringLiteral("two") + QChar(0x2029) + QStringLiteral("three")
            << QString() << QStringLiteral("[INFO] one\\u2028two\\u2029three");
        // Escaped after redaction: a secret before a line break is still masked.
        QTest::newRow("a secret before a line break")
            << QStringLiteral("GET /Videos/1/stream?api_key=0123456789abcdef0123\nHost: x") << QString()
            << QStringLiteral("[INFO] GET /Videos/1/stream?api_key=***\\nHost: x");
    }

    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(QString, line);
        // A new logger for each row, so the single captured line can only come from the call
        // below.
        Logger logger;
        const auto captured = std::make_shared<CapturedLines>();
        logger.addOutput(captured);
        // Both ways log at Info level, which is why every row expects "[INFO]".
        if (error.isEmpty())
            logger.info(message);
        else
            logger.log(LogLevel::Info, message, error);
        // Also guards first() below, which must not be called on an empty list.
        QCOMPARE(captured->lines.size(), 1);
        const QString written = captured->lines.first();
        QVERIFY2(!written.contains(QLatin1Char('\n')) && !written.contains(QLatin1Char('\r')), qPrintable(written));
        // The stamp is a date and a time with a space between, so dropping two sections leaves the
        // rest with its own spaces: "2026-01-01 00:00:00.000 [INFO] a b" becomes "[INFO] a b".
        QCOMPARE(written.section(QLatin1Char(' '), 2), line);
    }

    // A category writes to the process's logger, each level as itself, its area first.
    void categoriesNameTheirArea()
    {
        const auto captured = std::make_shared<CapturedLines>();
        // This logger is shared by the whole process, so the output has to be taken off again by
        // passing the same pointer.
        velmo::logger().addOutput(captured);
        const LogCategory servers{QStringLiteral("Servers")};
        servers.debug(QStringLiteral("a"));
        servers.info(QStringLiteral("b"));
        servers.warning(QStringLiteral("c"));
        servers.error(QStringLiteral("d"), QStringLiteral("why"));
        // Text logged through a category is escaped like any other, so this is still one line.
        servers.log(LogLevel::Info, QStringLiteral("e\nf"));
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the output attached.
        velmo::logger().removeOutput(captured);
        QStringList written;
        for (const auto &text : std::as_const(captured->lines))
            written.append(text.section(QLatin1Char(' '), 2));
        QCOMPARE(written,
                 (QStringList{QStringLiteral("[DEBUG] [Servers] a"), QStringLiteral("[INFO] [Servers] b"),
                              QStringLiteral("[WARNING] [Servers] c"), QStringLiteral("[ERROR] [Servers] d | why"),
                              QStringLiteral("[INFO] [Servers] e\\nf")}));
        // The prefix carries its own trailing space, so it can be put straight in front of a
        // message.
        QCOMPARE(servers.prefix(), QStringLiteral("[Servers] "));
    }
};

QTEST_GUILESS_MAIN(LoggerTest)
#include "test_logger.moc"
