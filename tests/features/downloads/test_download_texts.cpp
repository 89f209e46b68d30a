// The byte sizes and the activity lines under a running transfer.
#include "app/features/downloads/presentation/controls/smart_download_button_model.h"
#include "app/features/downloads/presentation/widgets/download_activity_label.h"
#include "app/shared/widgets/l10n.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadActivity;
using Activity = std::optional<DownloadActivity>;
using OptionalLine = std::optional<TextLine>;

// Registers the types that serve as columns of the data tables below, as QTest::addColumn and
// QFETCH look a column's type up in Qt's meta-type system.
Q_DECLARE_METATYPE(Activity)
Q_DECLARE_METATYPE(TextLine)
Q_DECLARE_METATYPE(OptionalLine)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Builds an expected line from a translation key and its arguments. Comparing keys keeps the table
// tests independent of the language in use.
TextLine line(const char *key, QStringList args = {})
{
    return {QString::fromLatin1(key), std::move(args)};
}

} // namespace

class TestDownloadTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Units step by 1024. Plain bytes are shown whole and larger units with one decimal, so 1023
    // stays "1023 B" while 1024 becomes "1.0 KB".
    void byteSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("bytes have no decimals") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one kilobyte") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("one and a half megabytes") << qint64(1'572'864) << QStringLiteral("1.5 MB");
        // The unit is chosen before the rounding: 1048575 / 1024 is 1023.999, still below the next
        // step, so it stays in KB and then rounds up to 1024.0 instead of turning into "1.0 MB".
        QTest::newRow("rounds to one decimal") << qint64(1'048'575) << QStringLiteral("1024.0 KB");
        // 2^31 is one more than a signed 32-bit integer can hold, so this row would also catch a
        // size that is narrowed on its way.
        QTest::newRow("two gigabytes") << qint64(2'147'483'648) << QStringLiteral("2.0 GB");
        // 2^50 bytes are 1024 TB. With no larger unit to move to, the number itself grows past
        // 1023.
        QTest::newRow("terabytes are the last unit") << (qint64(1) << 50) << QStringLiteral("1024.0 TB");
    }
    void byteSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatDownloadBytes(bytes), text);
    }

    void activityLines_data()
    {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<TextLine>("expected");
        // A speed is passed although the line has no place for it: outside a running transfer the
        // activity alone decides the text.
        QTest::newRow("preparing") << Activity(DownloadActivity::preparing) << 5e6 << line("download_preparing");
        QTest::newRow("waiting for the server")
            << Activity(DownloadActivity::waitingForServer) << 0.0 << line("download_waiting_server");
        QTest::newRow("waiting for data")
            << Activity(DownloadActivity::waitingForData) << 3e5 << line("download_waiting_data");
        QTest::newRow("finalizing") << Activity(DownloadActivity::finalizing) << 0.0 << line("download_finalizing");
        // The argument is bytes per second and the text megabits per second, in millions: 1250000
        // × 8 / 1000000 = 10.0.
        QTest::newRow("ten megabits") << Activity(DownloadActivity::transferring) << 1'250'000.0
                                      << line("download_receiving_speed", {QStringLiteral("10.0")});
        // 123456 × 8 = 987648 bits per second, which is 0.988 Mbps and rounds to "1.0".
        QTest::newRow("speed with one decimal") << Activity(DownloadActivity::transferring) << 123'456.0
                                                << line("download_receiving_speed", {QStringLiteral("1.0")});
        // A speed of zero counts as not measured yet, so the line leaves it out instead of showing
        // "0.0".
        QTest::newRow("no speed yet") << Activity(DownloadActivity::transferring) << 0.0 << line("download_receiving");
        // A record without an activity is read as transferring: 62500 × 8 = 500000 bits per second
        // give "0.5".
        QTest::newRow("no activity, a speed")
            << Activity() << 62'500.0 << line("download_receiving_speed", {QStringLiteral("0.5")});
        QTest::newRow("no activity, no speed") << Activity() << 0.0 << line("download_receiving");
    }
    void activityLines()
    {
        QFETCH(Activity, activity);
        QFETCH(double, bytesPerSecond);
        QFETCH(TextLine, expected);
        const TextLine actual = activityLine(activity, bytesPerSecond);
        // Key and arguments are compared separately, so a failure tells whether the wrong text was
        // chosen or the wrong number was put in.
        QCOMPARE(actual.key, expected.key);
        QCOMPARE(actual.args, expected.args);
    }

    void byteLines_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<OptionalLine>("expected");
        const auto progress = [](const char *done, const char *of, const char *percent) {
            return OptionalLine(
                line("download_progress_size",
                     {QString::fromLatin1(done), QString::fromLatin1(of), QString::fromLatin1(percent)}));
        };
        QTest::newRow("half") << qint64(5'242'880) << qint64(10'485'760) << progress("5.0 MB", "10.0 MB", "50");
        // A total of 0 stands for unknown. There is nothing to take a percentage of, so another
        // text with just the received size is used.
        QTest::newRow("no total yet") << qint64(1024) << qint64(0)
                                      << OptionalLine(line("download_received_size", {QStringLiteral("1.0 KB")}));
        // With neither number known there is no line at all, which is an empty optional and not a
        // line with empty text.
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << OptionalLine();
        // A known total is enough for the progress text, even before the first byte has arrived.
        QTest::newRow("a total, nothing received") << qint64(0) << qint64(2048) << progress("0 B", "2.0 KB", "0");
        // Cut, not rounded, and not lowered by a real's error (0.29 × 100 is 28.999… as a real).
        QTest::newRow("percent is cut") << qint64(29) << qint64(100) << progress("29 B", "100 B", "29");
        // 99.9 percent is cut to 99, so "100" doesn't appear while a byte is still missing. The
        // total stays in bytes, as 1000 is below 1024.
        QTest::newRow("just below all") << qint64(999) << qint64(1000) << progress("999 B", "1000 B", "99");
        // 3000 of 2048 bytes would be 146 percent, which is capped at 100. The sizes themselves
        // aren't capped: 3000 / 1024 = 2.93 is shown as "2.9 KB".
        QTest::newRow("more than the total") << qint64(3000) << qint64(2048) << progress("2.9 KB", "2.0 KB", "100");
    }
    void byteLines()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(OptionalLine, expected);
        const OptionalLine actual = bytesLine(downloaded, total);
        // Presence is compared first, so that the optionals are read below only when both hold a
        // line.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (actual) {
            QCOMPARE(actual->key, expected->key);
            QCOMPARE(actual->args, expected->args);
        }
    }

    // What QML shows: activities by name, texts in the run's language.
    void textsForQml()
    {
        // The numbers keep their decimal point in both languages. The words differ, and so does
        // the space before the percent sign, which belongs to the Spanish text.
        for (const auto &[language, speed, size] :
             {std::tuple{"en", "Receiving at 10.0 Mbps", "5.0 MB of 10.0 MB (50%)"},
              std::tuple{"es", "Recibiendo a 10.0 Mbps", "5.0 MB de 10.0 MB (50 %)"}}) {
            auto translator =
                l10n::Translator::load(QStringLiteral(":/assets/translations"), QString::fromLatin1(language));
            QVERIFY(translator);
            // The translator is shared by the whole process, so it has to be set before a text is
            // asked for. It is moved out of the loaded result, which isn't used afterwards.
            L10n::setTranslator(std::make_shared<const l10n::Translator>(std::move(*translator)));
            const DownloadTexts texts;
            QCOMPARE(texts.activityLine(QStringLiteral("transferring"), 1'250'000), QString::fromUtf8(speed));
            QCOMPARE(texts.bytesLine(5'242'880, 10'485'760), QString::fromUtf8(size));
        }
        // The loop's last translator, Spanish, is still set here. The expected texts are looked up
        // through it too, so these checks hold in whichever language is active.
        const DownloadTexts texts;
        QCOMPARE(texts.activityLine(QStringLiteral("finalizing"), 9e6),
                 L10n::translator()->tr(QStringLiteral("download_finalizing")));
        // A name that is no activity counts as none.
        QCOMPARE(texts.activityLine(QStringLiteral("bogus"), 0),
                 L10n::translator()->tr(QStringLiteral("download_receiving")));
        // The missing line reaches QML as an empty string, since this method returns a QString and
        // not an optional.
        QCOMPARE(texts.bytesLine(0, 0), QString());
        QCOMPARE(texts.formatBytes(1'572'864), QStringLiteral("1.5 MB"));
        // Clears the shared translator, so that the next test doesn't start in the language of
        // this one.
        L10n::setTranslator(nullptr);
    }

    // The smart-download button counts the rule's episodes in each language's plural forms.
    void smartDownloadButtonTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<int>>("episodes");
        QTest::addColumn<QString>("text");
        // No rule and a rule for 0 episodes are different cases: the first gives the bare label,
        // the second a count of 0.
        const std::optional<int> noRule;
        QTest::newRow("en, no rule") << "en" << noRule << "Smart downloads";
        // In both languages 0 takes the plural form, like 2, and the singular is used for 1 alone.
        QTest::newRow("en, 0") << "en" << std::optional(0) << "Smart downloads: 0 episodes";
        QTest::newRow("en, 1") << "en" << std::optional(1) << "Smart downloads: 1 episode";
        QTest::newRow("en, 2") << "en" << std::optional(2) << "Smart downloads: 2 episodes";
        QTest::newRow("es, no rule") << "es" << noRule << "Descargas inteligentes";
        QTest::newRow("es, 0") << "es" << std::optional(0) << "Descargas inteligentes: 0 episodios";
        QTest::newRow("es, 1") << "es" << std::optional(1) << "Descargas inteligentes: 1 episodio";
        QTest::newRow("es, 2") << "es" << std::optional(2) << "Descargas inteligentes: 2 episodios";
    }
    void smartDownloadButtonTexts()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<int>, episodes);
        QFETCH(QString, text);
        // The language comes from the row and is loaded afresh for each one, so the rows don't
        // depend on their order.
        auto translator = l10n::Translator::load(QStringLiteral(":/assets/translations"), language);
        QVERIFY(translator);
        L10n::setTranslator(std::make_shared<const l10n::Translator>(std::move(*translator)));
        QCOMPARE(smartDownloadButtonText(episodes), text);
        L10n::setTranslator(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDownloadTexts)
#include "test_download_texts.moc"
