// The player screen's texts and key table, and its choice lists as list models.
#include "app/features/player/presentation/screens/player_choice_list_model.h"
#include "app/features/player/presentation/screens/player_screen_texts.h"
#include "app/features/player/presentation/widgets/skip_intro_overlay_model.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::player;

// Checks the player screen's pure rules by comparing their results with fixed expected values.
// Durations, skip segment kinds and key presses run as tables, where each row of a _data slot
// feeds one run of the slot with the same base name. Stream labels and the choice list model are
// checked by direct calls, the model through a sequence of resets whose order matters. The
// declarations here let the column types travel through QVariant, which the table columns rely on,
// and they must stay outside any namespace.
Q_DECLARE_METATYPE(std::chrono::microseconds)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<velmo::player::PlayerIntent>)

namespace {
// Builds a stream that differs only in the three fields the label rules are tested on. An empty
// optional stands for metadata the stream does not have.
media::MediaStream stream(std::optional<QString> title, std::optional<QString> language, std::optional<QString> codec)
{
    media::MediaStream s;
    s.index = 1;
    s.displayTitle = std::move(title);
    s.language = std::move(language);
    s.codec = std::move(codec);
    return s;
}
} // namespace

// Qt Test finds the cases through the private slots, so a new case must be declared in this
// section. A _data slot must keep its partner's name plus the suffix, or the partner runs without
// rows and QFETCH fails.
class TestPlayerScreenRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeText_data()
    {
        QTest::addColumn<std::chrono::microseconds>("duration");
        QTest::addColumn<QString>("text");
        // Minutes are not padded while there is no hour field, but seconds take two digits.
        QTest::newRow("zero") << std::chrono::microseconds(0) << QStringLiteral("0:00");
        QTest::newRow("half a second") << std::chrono::microseconds(500ms) << QStringLiteral("0:00");
        QTest::newRow("65 s") << std::chrono::microseconds(65s) << QStringLiteral("1:05");
        QTest::newRow("5 min 7 s") << std::chrono::microseconds(5min + 7s) << QStringLiteral("5:07");
        // Fractions are cut off, not rounded: 59 min 59.9 s stays 59:59 instead of turning into
        // 1:00:00.
        QTest::newRow("59 min 59.9 s") << std::chrono::microseconds(59min + 59s + 900ms) << QStringLiteral("59:59");
        QTest::newRow("one hour") << std::chrono::microseconds(1h) << QStringLiteral("1:00:00");
        // 3723 s is 3600 + 2 * 60 + 3, so once hours appear the minutes are padded too.
        QTest::newRow("3723 s") << std::chrono::microseconds(3723s) << QStringLiteral("1:02:03");
        // Negative positions are clamped to zero, so no minus sign reaches the screen.
        QTest::newRow("before the start") << std::chrono::microseconds(-4s) << QStringLiteral("0:00");
    }
    void timeText()
    {
        QFETCH(std::chrono::microseconds, duration);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(duration), text);
    }

    void skipButtonLabel_data()
    {
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("Intro") << std::optional<QString>(QStringLiteral("Intro")) << QStringLiteral("SALTAR INTRO");
        QTest::newRow("Introduction") << std::optional<QString>(QStringLiteral("Introduction"))
                                      << QStringLiteral("SALTAR INTRO");
        QTest::newRow("Credits") << std::optional<QString>(QStringLiteral("Credits"))
                                 << QStringLiteral("SALTAR CRÉDITOS");
        QTest::newRow("Recap") << std::optional<QString>(QStringLiteral("Recap")) << QStringLiteral("SALTAR RECAP");
        // This optional holds a value, a null QString, whereas the next row holds none. Both must
        // fall back to the bare verb with no trailing space.
        QTest::newRow("empty kind") << std::optional<QString>(QString()) << QStringLiteral("SALTAR");
        QTest::newRow("no kind") << std::optional<QString>() << QStringLiteral("SALTAR");
    }
    void skipButtonLabel()
    {
        QFETCH(std::optional<QString>, kind);
        QFETCH(QString, label);
        QCOMPARE(skipSegmentLabel(kind), label);
    }

    void streamRowLabels()
    {
        const QString unknown = QStringLiteral("Unknown");
        // A display title wins and is shown as it is; the codec is not appended a second time.
        QCOMPARE(audioStreamLabel(
                     stream(QStringLiteral("English - AAC - Stereo"), QStringLiteral("eng"), QStringLiteral("aac")),
                     unknown),
                 QStringLiteral("English - AAC - Stereo"));
        // Without a title the label is built from language and codec, both in upper case: eng and
        // aac give ENG (AAC).
        QCOMPARE(audioStreamLabel(stream(std::nullopt, QStringLiteral("eng"), QStringLiteral("aac")), unknown),
                 QStringLiteral("ENG (AAC)"));
        // The fallback text replaces only the language and keeps its case. The parentheses stay
        // even when there is no codec.
        QCOMPARE(audioStreamLabel(stream(std::nullopt, std::nullopt, std::nullopt), unknown),
                 QStringLiteral("Unknown ()"));
        QCOMPARE(subtitleStreamLabel(stream(QStringLiteral("Español"), QStringLiteral("spa"), std::nullopt), unknown),
                 QStringLiteral("Español"));
        // Subtitle labels leave the codec out, so srt does not appear here, nor in the fallback
        // below.
        QCOMPARE(subtitleStreamLabel(stream(std::nullopt, QStringLiteral("spa"), QStringLiteral("srt")), unknown),
                 QStringLiteral("SPA"));
        QCOMPARE(subtitleStreamLabel(stream(std::nullopt, std::nullopt, QStringLiteral("srt")), unknown), unknown);
    }

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<std::optional<PlayerIntent>>("intent");
        // Cell types must match their column exactly, so the Qt enum values are converted to int
        // before they are streamed.
        const auto alone = int(Qt::NoModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << alone << std::optional(PlayerIntent::PlayPause);
        QTest::newRow("Right") << int(Qt::Key_Right) << alone << std::optional(PlayerIntent::SeekForward);
        QTest::newRow("Left") << int(Qt::Key_Left) << alone << std::optional(PlayerIntent::SeekBackward);
        // The keypad flag must not block a binding, since Qt sets it for arrows on the numeric
        // pad, and on macOS for ordinary arrow keys too.
        QTest::newRow("keypad Up") << int(Qt::Key_Up) << int(Qt::KeypadModifier)
                                   << std::optional(PlayerIntent::VolumeUp);
        QTest::newRow("Down") << int(Qt::Key_Down) << alone << std::optional(PlayerIntent::VolumeDown);
        QTest::newRow("A") << int(Qt::Key_A) << alone << std::optional(PlayerIntent::RotateAudio);
        QTest::newRow("S") << int(Qt::Key_S) << alone << std::optional(PlayerIntent::RotateSubtitle);
        QTest::newRow("Q") << int(Qt::Key_Q) << alone << std::optional(PlayerIntent::RotateQuality);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << alone << std::optional(PlayerIntent::ClosePlayer);
        // Other modifiers do block it: the same key that rotates quality alone yields no intent
        // with Ctrl held.
        QTest::newRow("Ctrl+Q is not Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << std::optional<PlayerIntent>();
        QTest::newRow("Shift+Right is not Right")
            << int(Qt::Key_Right) << int(Qt::ShiftModifier) << std::optional<PlayerIntent>();
        QTest::newRow("Return is unbound") << int(Qt::Key_Return) << alone << std::optional<PlayerIntent>();
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(std::optional<PlayerIntent>, intent);
        QCOMPARE(intentForKey(key, modifiers), intent);
    }

    void choiceListsAreWellFormedModels()
    {
        PlayerChoiceListModel rows;
        // Attached before the first change, the tester checks the model's signals and indexes on
        // each reset or row change and reports a breach as a test failure.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy must exist before the first setRows, or the change from 0 to 2 rows would go
        // uncounted.
        QSignalSpy counted(&rows, &PlayerChoiceListModel::countChanged);
        rows.setRows({{QStringLiteral("Off"), true}, {QStringLiteral("SPA"), false}});
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.data(rows.index(0), PlayerChoiceListModel::LabelRole).toString(), QStringLiteral("Off"));
        QCOMPARE(rows.data(rows.index(0), PlayerChoiceListModel::CheckedRole).toBool(), true);
        QCOMPARE(rows.data(rows.index(1), PlayerChoiceListModel::CheckedRole).toBool(), false);
        const auto roles = rows.roleNames();
        // QML delegates bind to these role names as strings, so renaming one breaks them without a
        // compile error.
        QCOMPARE(roles.value(PlayerChoiceListModel::LabelRole), QByteArrayLiteral("label"));
        QCOMPARE(roles.value(PlayerChoiceListModel::CheckedRole), QByteArrayLiteral("checked"));
        // A new check mark alone keeps the count.
        rows.setRows({{QStringLiteral("Off"), false}, {QStringLiteral("SPA"), true}});
        QCOMPARE(rows.data(rows.index(1), PlayerChoiceListModel::CheckedRole).toBool(), true);
        // Emptying the list must work as an ordinary change and leave no rows behind.
        rows.setRows({});
        QCOMPARE(rows.rowCount(), 0);
        // Three setRows calls give two signals: 0 to 2 rows, then 2 to 2 with none, then 2 to 0.
        QCOMPARE(counted.count(), 2);
    }
};

// The class is declared in a source file, so the moc output has to be included after it for its
// meta-object code to be compiled.
QTEST_MAIN(TestPlayerScreenRules)
#include "test_player_screen_rules.moc"
