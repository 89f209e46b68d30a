// What the download controls of an item's page show: the button's state and label by record,
// the quality prompt's rows, the smart-download dialog's counts and the rule of a series. No
// translations are loaded, so texts read as their keys.
#include "app/features/downloads/presentation/controls/download_control_texts.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::downloads;
using media::DownloadStatus;
using settings::QualityProfile;

// Test data columns are stored by meta-type, so the column types are declared here, outside any
// namespace as the macro requires.
Q_DECLARE_METATYPE(std::optional<DownloadStatus>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(media::MediaItem)

namespace {

// Separates two cases that look alike: with `hasSource` false the item gets no media source and
// `sourceSize` is ignored, while an empty `sourceSize` with `hasSource` true gives a source whose
// size is unknown.
media::MediaItem itemWithSizes(std::optional<qint64> sourceSize, std::optional<qint64> itemSize, bool hasSource = true)
{
    media::MediaItem item{.id = QStringLiteral("m1")};
    if (hasSource) {
        media::MediaSource source;
        source.size = sourceSize;
        item.mediaSources = QList<media::MediaSource>{source};
    }
    item.size = itemSize;
    return item;
}

// Keeps the row order, so comparing the result checks the order of the choices as well as their
// presence.
QList<int> valuesOf(const QList<DownloadChoice> &rows)
{
    QList<int> values;
    for (const auto &row : rows)
        values.append(row.value);
    return values;
}

} // namespace

// Qt Test runs a slot once for each row its matching _data() slot adds. The checks call plain
// functions with values built on the spot, so no row depends on another.
class TestDownloadControlTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buttonByRecord_data()
    {
        QTest::addColumn<std::optional<DownloadStatus>>("status");
        QTest::addColumn<bool>("smart");
        QTest::addColumn<bool>("wifiOnly");
        // The phase travels as an int because its enum is not declared as a meta-type above; the
        // test casts the actual phase the same way.
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("key");
        const auto row = [](const char *name, std::optional<DownloadStatus> status, bool smart, bool wifiOnly,
                            DownloadButtonPhase phase, const char *key) {
            QTest::newRow(name) << status << smart << wifiOnly << int(phase) << QString::fromLatin1(key);
        };
        row("no record", std::nullopt, false, false, DownloadButtonPhase::none, "download");
        row("queued", DownloadStatus::pending, false, false, DownloadButtonPhase::queued, "download_queued");
        // The next three rows pin down the waiting label. It names Wi-Fi when either the setting
        // or the smart flag is on, and the network in general only when both are off.
        row("waiting, any connection will do", DownloadStatus::waitingForNetwork, false, false,
            DownloadButtonPhase::waiting, "download_waiting_network");
        row("waiting, downloads on Wi-Fi only", DownloadStatus::waitingForNetwork, false, true,
            DownloadButtonPhase::waiting, "download_waiting_wifi");
        // With the setting off, the smart flag alone must still lead to the Wi-Fi text.
        row("smart download waiting, Wi-Fi only off", DownloadStatus::waitingForNetwork, true, false,
            DownloadButtonPhase::waiting, "download_waiting_wifi");
        // A running download has an empty label key, and the test expects exactly that rather than
        // some fallback text.
        row("downloading", DownloadStatus::downloading, false, false, DownloadButtonPhase::downloading, "");
        row("completed", DownloadStatus::completed, false, false, DownloadButtonPhase::completed, "downloaded");
        row("failed", DownloadStatus::failed, false, false, DownloadButtonPhase::retry, "download_retry");
        // Paused shares the retry phase and label with failed. Both flags are on here to show that
        // they change nothing outside the waiting state.
        row("paused", DownloadStatus::paused, true, true, DownloadButtonPhase::retry, "download_retry");
    }
    void buttonByRecord()
    {
        QFETCH(std::optional<DownloadStatus>, status);
        QFETCH(bool, smart);
        QFETCH(bool, wifiOnly);
        QFETCH(int, phase);
        QFETCH(QString, key);
        std::optional<media::DownloadItem> record;
        // An empty status stands for having no record at all, so `record` stays empty and the
        // smart column goes unused in that row.
        if (status) {
            record = media::DownloadItem{};
            record->status = *status;
            record->isSmartDownload = smart;
        }
        QCOMPARE(int(downloadButtonPhase(record)), phase);
        QCOMPARE(downloadButtonLabelKey(record, wifiOnly), key);
    }

    // Every preset but ask, in order; only the original file has a second line.
    void qualityPromptRows()
    {
        // The size is 1.5 × 1024 bytes, which the first row must show as "1.5 KB"; units step by
        // 1024, not 1000.
        const auto rows = qualityPromptChoices(itemWithSizes(1536, std::nullopt));
        QCOMPARE(valuesOf(rows),
                 (QList<int>{int(QualityProfile::direct), int(QualityProfile::high), int(QualityProfile::medium),
                             int(QualityProfile::low), int(QualityProfile::veryLow), int(QualityProfile::minimal)}));
        QCOMPARE(rows.at(0).text, QStringLiteral("quality_direct · 1.5 KB"));
        QCOMPARE(rows.at(0).detail, QStringLiteral("quality_direct_sub"));
        QStringList labels;
        // Starts at 1 because row 0, the original file, is the one with a detail line and has been
        // checked above.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            labels.append(rows.at(i).text);
            QVERIFY(rows.at(i).detail.isEmpty());
        }
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("High (1080p - 20 Mbps)"), QStringLiteral("Medium (720p - 10 Mbps)"),
                              QStringLiteral("Low (480p - 3 Mbps)"), QStringLiteral("Very Low (360p - 1.5 Mbps)"),
                              QStringLiteral("Minimal (240p - 600 Kbps)")}));
    }

    // The size comes from the first media source; the item's own only when that has none.
    void directRowSize_data()
    {
        QTest::addColumn<media::MediaItem>("item");
        QTest::addColumn<QString>("text");
        // 512 is below 1024 and so stays in bytes. The item's own size is set to a very different
        // value, so using the wrong one would show at once.
        QTest::newRow("media source size")
            << itemWithSizes(512, 9'000'000'000) << QStringLiteral("quality_direct · 512 B");
        // Zero is a size that is present, so there is no fall back to the item's 4 GB, and a size
        // of zero adds nothing to the text.
        QTest::newRow("media source of size 0 beats the item's size")
            << itemWithSizes(0, 4'294'967'296) << QStringLiteral("quality_direct");
        // Here the fallback applies: 4,294,967,296 is 4 × 1024³, shown with one decimal as "4.0
        // GB".
        QTest::newRow("media source without size")
            << itemWithSizes(std::nullopt, 4'294'967'296) << QStringLiteral("quality_direct · 4.0 GB");
        // 1,572,864 is 1.5 × 1024², hence "1.5 MB".
        QTest::newRow("no media source") << itemWithSizes(std::nullopt, 1'572'864, false)
                                         << QStringLiteral("quality_direct · 1.5 MB");
        QTest::newRow("no size at all") << itemWithSizes(std::nullopt, std::nullopt, false)
                                        << QStringLiteral("quality_direct");
        // A negative size is treated like zero: the label stands alone.
        QTest::newRow("negative size") << itemWithSizes(-5, std::nullopt) << QStringLiteral("quality_direct");
    }
    void directRowSize()
    {
        QFETCH(media::MediaItem, item);
        QFETCH(QString, text);
        QCOMPARE(qualityPromptChoices(item).at(0).text, text);
    }

    // These rows belong to no particular item, so the direct row has no size after its label,
    // unlike in the quality prompt. The count and the last check together make sure that `ask` is
    // left out.
    void smartPresets()
    {
        const auto rows = smartPresetChoices();
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.at(0).text, QStringLiteral("quality_direct"));
        QCOMPARE(rows.at(0).value, int(QualityProfile::direct));
        QCOMPARE(rows.at(5).text, QStringLiteral("Minimal (240p - 600 Kbps)"));
        QVERIFY(!valuesOf(rows).contains(int(QualityProfile::ask)));
    }

    // 1 to 10; a stored count the store accepts beyond that is shown after them.
    void episodeCounts_data()
    {
        QTest::addColumn<std::optional<int>>("stored");
        QTest::addColumn<QList<int>>("values");
        const QList<int> offered{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("no rule") << std::optional<int>() << offered;
        // 5 is already among the offered counts, so it must not be added a second time.
        QTest::newRow("an offered count") << std::optional<int>(5) << offered;
        QTest::newRow("ten") << std::optional<int>(10) << offered;
        // The first count past the offered ones is appended, giving 1 to 10 followed by 11.
        QTest::newRow("eleven") << std::optional<int>(11) << offered + QList<int>{11};
        QTest::newRow("twenty") << std::optional<int>(20) << offered + QList<int>{20};
        // 20 is the highest stored count still shown; 21 is dropped and the list is the same as
        // without a rule.
        QTest::newRow("beyond the store's limit") << std::optional<int>(21) << offered;
    }
    void episodeCounts()
    {
        QFETCH(std::optional<int>, stored);
        QFETCH(QList<int>, values);
        const auto rows = episodeCountChoices(stored);
        QCOMPARE(valuesOf(rows), values);
        for (const auto &row : rows)
            QCOMPARE(row.text, QString::number(row.value));
    }

    // The series' rule: same source id, same user id, same series id.
    void ruleOfTheSeries()
    {
        sources::MediaServer source;
        source.id = QStringLiteral("srv");
        source.userId = QStringLiteral("u1");
        const auto rule = [](const char *server, const char *user, const char *series, int count) {
            return media::SmartDownloadRule{QString::fromLatin1(server),
                                            QString::fromLatin1(user),
                                            QString::fromLatin1(series),
                                            QStringLiteral("Harbour"),
                                            count,
                                            QualityProfile::high};
        };
        // Each of these differs from the wanted rule in exactly one field: the user, the server or
        // the series. A lookup that skipped one of the three comparisons would wrongly return one
        // of them.
        const QList<media::SmartDownloadRule> others{rule("srv", "u2", "s1", 7), rule("other", "u1", "s1", 8),
                                                     rule("srv", "u1", "s2", 9)};
        QVERIFY(!ruleOfSeries(others, source, QStringLiteral("s1")));
        // The matching rule comes last, so the lookup has to pass over the near misses. Its count
        // of 5 occurs in no other rule, which proves that the right one was returned.
        const auto found = ruleOfSeries(others + QList{rule("srv", "u1", "s1", 5)}, source, QStringLiteral("s1"));
        QVERIFY(found);
        QCOMPARE(found->episodeCount, 5);
        // An empty rule list gives no rule.
        QVERIFY(!ruleOfSeries({}, source, QStringLiteral("s1")));
    }
};

// The class with Q_OBJECT lives in this source file, so its generated moc code has to be included
// after it, as the last line does.
QTEST_MAIN(TestDownloadControlTexts)
#include "test_download_control_texts.moc"
