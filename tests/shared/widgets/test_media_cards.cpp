/*
 * Checks how a media item becomes what a card shows: its spoken label, progress, shape, action
 * keys and place in a section, and how the list model hands these to a view. The helpers at the
 * top build small items from an id, and the tests then vary one field at a time. The first half
 * calls the card functions directly with fixed English texts. The second half reads the same facts
 * back through the model's roles and watches its signals, so a change in a card function can show
 * up in both halves.
 */
#include "app/shared/widgets/l10n.h"
#include "app/shared/widgets/media_card_facts.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "app/shared/widgets/section_focus_scope.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velmo;
using media::MediaItem;
using media::UserData;

namespace {

// A run time of 3600 seconds at ten million ticks per second. It exceeds 32 bits, so tick
// arithmetic has to stay in qint64.
constexpr qint64 kHour = 36'000'000'000;

// The name is derived from the id, so the expected labels below ("Item a" for id "a") depend on
// this wording. User data, year and aspect ratio stay as MediaItem leaves them.
MediaItem item(const QString &id, const QString &type = QStringLiteral("Movie"))
{
    MediaItem it{id};
    it.name = QStringLiteral("Item ") + id;
    it.type = type;
    return it;
}

// Replaces the whole user data, so played, favourite or unplayed values set earlier are lost. Set
// those after this call, as listModelCardEntry does.
MediaItem withPosition(MediaItem it, std::optional<qint64> runTime, std::optional<qint64> position)
{
    it.runTimeTicks = runTime;
    it.userData = UserData{}.with(&UserData::playbackPositionTicks, position);
    return it;
}

// Reads the ids through the role, as a view would, so the order compared is the one the model
// presents.
QStringList idsOf(const MediaItemListModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids << model.index(i).data(MediaItemListModel::ItemIdRole).toString();
    return ids;
}

// Takes ids separated by spaces. Empty parts are skipped, so doubled spaces add no item with an
// empty id.
QList<MediaItem> items(const char *ids)
{
    QList<MediaItem> out;
    for (const auto &id : QString::fromLatin1(ids).split(u' ', Qt::SkipEmptyParts))
        out << item(id);
    return out;
}

} // namespace

// The translator is the only state the tests share: it is set once and then only read. Each test
// builds its own items and models, so they can run singly or in any order.
class TestMediaCards : public QObject {
    Q_OBJECT

    std::shared_ptr<const l10n::Translator> m_en;

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails, so they can use
    // the translator without a check. Naming the language keeps the expected texts independent of
    // the system's locale.
    void initTestCase()
    {
        auto translator = l10n::Translator::load(QStringLiteral(":/assets/translations"), QStringLiteral("en"));
        QVERIFY(translator);
        m_en = std::make_shared<const l10n::Translator>(std::move(*translator));
    }

    // In the two text columns a null QString stands for "not given"; the test turns it into
    // nullopt.
    void labelAndProgress_data()
    {
        QTest::addColumn<MediaItem>("media");
        QTest::addColumn<QString>("semanticLabel");
        QTest::addColumn<QString>("position");
        QTest::addColumn<double>("progress"); // -1: none
        QTest::addColumn<QString>("label");

        // 4,560,000 of 10,000,000 ticks is 0.456, and the label says 45%: the percentage is cut
        // off, not rounded to 46.
        auto nightTrain = withPosition(item(QStringLiteral("n")), 10'000'000, 4'560'000);
        nightTrain.name = QStringLiteral("Night Train");
        nightTrain.productionYear = 1979;
        QTest::newRow("name, year, share and place") << nightTrain << QString() << QStringLiteral("3 of 20") << 0.456
                                                     << QStringLiteral("Night Train, 1979, 45% watched. 3 of 20.");
        QTest::newRow("no run time") << withPosition(item(QStringLiteral("a")), std::nullopt, 500) << QString()
                                     << QString() << -1.0 << QStringLiteral("Item a");
        // A run time of 0 counts as no run time, so nothing is divided by zero and the label has
        // no watched part.
        QTest::newRow("run time 0") << withPosition(item(QStringLiteral("a")), 0, 500) << QString() << QString() << -1.0
                                    << QStringLiteral("Item a");
        QTest::newRow("no position") << withPosition(item(QStringLiteral("a")), kHour, std::nullopt) << QString()
                                     << QString() << -1.0 << QStringLiteral("Item a");
        // Two hours into a one-hour item would be 2.0; progress is capped at 1.0.
        QTest::newRow("past the end") << withPosition(item(QStringLiteral("a")), kHour, 2 * kHour) << QString()
                                      << QString() << 1.0 << QStringLiteral("Item a, 100% watched");
        // The smallest position still counts as progress, so the label says "0% watched" instead
        // of leaving the part out.
        QTest::newRow("one tick") << withPosition(item(QStringLiteral("a")), kHour, 1) << QString() << QString()
                                  << 1.0 / double(kHour) << QStringLiteral("Item a, 0% watched");
        auto nameless = item(QStringLiteral("x"));
        nameless.name.reset();
        QTest::newRow("no name") << nameless << QString() << QString() << -1.0 << QStringLiteral("Unknown");
        // A given label replaces the item's name but not the progress, which is still appended: 50
        // of 100 ticks gives 50%.
        QTest::newRow("given label") << withPosition(item(QStringLiteral("a")), 100, 50)
                                     << QStringLiteral("Show. S1:E2") << QString() << 0.5
                                     << QStringLiteral("Show. S1:E2, 50% watched");
        // A count of 0 is not the same as no count: it gives "All watched", while an unset count
        // adds no such text.
        auto series = item(QStringLiteral("s"), QStringLiteral("Series"));
        series.userData = UserData{}.with(&UserData::unplayedItemCount, 0);
        QTest::newRow("series with none left")
            << series << QString() << QString() << -1.0 << QStringLiteral("Item s (All watched)");
        // The type is matched whatever its case, and a show gets the same badge as a series.
        auto show = item(QStringLiteral("s"), QStringLiteral("SHOW"));
        show.userData = UserData{}.with(&UserData::unplayedItemCount, 4);
        QTest::newRow("show in capitals") << show << QString() << QStringLiteral("1 of 12") << -1.0
                                          << QStringLiteral("Item s (4 to watch). 1 of 12.");
        auto movie = item(QStringLiteral("m"));
        movie.userData = UserData{}.with(&UserData::unplayedItemCount, 4);
        QTest::newRow("a movie has no badge") << movie << QString() << QString() << -1.0 << QStringLiteral("Item m");
    }
    void labelAndProgress()
    {
        QFETCH(MediaItem, media);
        QFETCH(QString, semanticLabel);
        QFETCH(QString, position);
        QFETCH(double, progress);
        QFETCH(QString, label);
        const auto shown = cards::progressOf(media);
        QCOMPARE(shown.value_or(-1.0), progress);
        // The check is isNull, not isEmpty, so a row with an empty but non-null string would pass
        // that empty text on as given.
        QCOMPARE(cards::label(m_en.get(), media, semanticLabel.isNull() ? std::nullopt : std::optional(semanticLabel),
                              position.isNull() ? std::nullopt : std::optional(position)),
                 label);
    }

    // Posters keep a ratio near their usual shape, such as 0.7, while 0.5 and 0.8 fall back to
    // 2:3. An episode keeps its 1.5 and falls back to 16:9 only when it has no ratio.
    void shape_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<double>>("ratio");
        QTest::addColumn<double>("shape");
        QTest::newRow("poster 0.8") << QStringLiteral("Movie") << std::optional(0.8) << 2.0 / 3.0;
        QTest::newRow("poster 0.5") << QStringLiteral("Series") << std::optional(0.5) << 2.0 / 3.0;
        QTest::newRow("poster none") << QStringLiteral("Movie") << std::optional<double>() << 2.0 / 3.0;
        QTest::newRow("poster 0.7") << QStringLiteral("Movie") << std::optional(0.7) << 0.7;
        QTest::newRow("episode 1.5") << QStringLiteral("Episode") << std::optional(1.5) << 1.5;
        QTest::newRow("episode none") << QStringLiteral("episode") << std::optional<double>() << 16.0 / 9.0;
    }
    void shape()
    {
        QFETCH(QString, type);
        QFETCH(std::optional<double>, ratio);
        QFETCH(double, shape);
        auto it = item(QStringLiteral("a"), type);
        it.primaryImageAspectRatio = ratio;
        QCOMPARE(cards::aspectRatioOf(it), shape);
    }

    // The second argument says whether there is a connection. Without one, only the play action is
    // left, and an episode has no action at all. The lists are compared in order, so moving a key
    // fails the test too.
    void actionsFollowKindStateAndConnection()
    {
        auto movie = item(QStringLiteral("m"));
        QCOMPARE(cards::actionKeys(movie, true),
                 (QStringList{QStringLiteral("play"), QStringLiteral("mark_watched"), QStringLiteral("add_favorite")}));
        movie.userData = UserData{}.with(&UserData::played, true).with(&UserData::isFavorite, true);
        QCOMPARE(
            cards::actionKeys(movie, true),
            (QStringList{QStringLiteral("play"), QStringLiteral("mark_unwatched"), QStringLiteral("remove_favorite")}));
        QCOMPARE(cards::actionKeys(movie, false), QStringList{QStringLiteral("play")});
        // A series offers the next episode instead of itself, and has no key for marking it
        // watched.
        const auto series = item(QStringLiteral("s"), QStringLiteral("Series"));
        QCOMPARE(cards::actionKeys(series, true),
                 (QStringList{QStringLiteral("play_next"), QStringLiteral("add_favorite")}));
        QCOMPARE(cards::actionKeys(series, false), QStringList{QStringLiteral("play_next")});
        QCOMPARE(cards::actionKeys(item(QStringLiteral("e"), QStringLiteral("Episode")), false), QStringList{});
    }

    // The index counts from zero and the text from one, so index 6 of 30 reads "7 of 30". Without
    // a total there is no text.
    void sectionPositions()
    {
        QCOMPARE(SectionFocusInfo::semanticPosition(m_en.get(), 0, 12),
                 std::optional<QString>(QStringLiteral("1 of 12")));
        QCOMPARE(SectionFocusInfo::semanticPosition(m_en.get(), 6, 30),
                 std::optional<QString>(QStringLiteral("7 of 30")));
        QCOMPARE(SectionFocusInfo::semanticPosition(m_en.get(), 3, std::nullopt), std::nullopt);
    }

    // A next page grows the list in place; anything else starts the list again.
    void listModelAppliesPagesAsInsertions()
    {
        MediaItemListModel model;
        // The tester follows the model's signals and reports an inconsistent sequence as a test
        // failure. It is attached before the first change so that it sees them all.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setItems(items("a b c"));
        QCOMPARE(resets.size(), 1);
        // The three old ids lead the new list, so only the tail is inserted. Arguments 1 and 2 of
        // the signal are the first and last new row, inclusive: 3 and 4.
        model.setItems(items("a b c d e"));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        QCOMPARE(inserted.at(0).at(2).toInt(), 4);

        // With the same ids in the same order, a changed item is reported for its own row alone,
        // which lets a view keep its place.
        auto refreshed = items("a b c d e");
        refreshed[1].userData = UserData{}.with(&UserData::played, true);
        model.setItems(refreshed);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(model.get(1).item().userData->played, std::optional(true));

        // The old list is not the start of this one, so the model resets instead of moving or
        // removing rows.
        model.setItems(items("c a"));
        QCOMPARE(resets.size(), 2);
        QCOMPARE(idsOf(model), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
        model.setItems({});
        QCOMPARE(model.count(), 0);
    }

    void listModelRoles()
    {
        MediaItemListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto dated = item(QStringLiteral("a"));
        dated.productionYear = 2001;
        model.setItems({dated, item(QStringLiteral("b"))});
        const auto first = model.index(0);
        QCOMPARE(first.data(MediaItemListModel::ImageUrlRole).toString(), QString());
        // The address is joined around the item's id: server, "/Items/", id, then the given path.
        // Until it is set, the image role is empty.
        model.setImageAddress(QStringLiteral("http://h:1"), QStringLiteral("/Images/Primary?maxWidth=400"));
        QCOMPARE(first.data(MediaItemListModel::ImageUrlRole).toString(),
                 QStringLiteral("http://h:1/Items/a/Images/Primary?maxWidth=400"));
        QCOMPARE(first.data(MediaItemListModel::TitleRole).toString(), QStringLiteral("Item a"));
        QCOMPARE(first.data(MediaItemListModel::SubtitleRole).toString(), QStringLiteral("2001"));
        QCOMPARE(model.index(1).data(MediaItemListModel::SubtitleRole).toString(), QString());
        QVERIFY(model.index(1).data(MediaItemListModel::ProductionYearRole).isNull());
        QCOMPARE(first.data(MediaItemListModel::ItemRole).value<MediaItemRef>().id(), QStringLiteral("a"));
        // The describing function replaces the default caption, and the role reflects it at once
        // without the items being set again.
        model.setDescribe([](const MediaItem &it) { return MediaItemListModel::Caption{it.id.toUpper(), {}}; });
        QCOMPARE(first.data(MediaItemListModel::TitleRole).toString(), QStringLiteral("A"));
    }

    // The card role carries the card's facts, and changes when the model's settings do.
    void listModelCardEntry()
    {
        MediaItemListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A quarter of the run time gives a progress of exactly 0.25. This call also creates the
        // user data that the next line writes to.
        auto series = withPosition(item(QStringLiteral("s"), QStringLiteral("Series")), kHour, kHour / 4);
        series.userData->unplayedItemCount = 3;
        model.setItems({series});
        const auto row = model.index(0);
        // Fetches a new entry on each call, because an entry taken earlier is a copy and would not
        // show later settings.
        const auto cardOf = [&] { return row.data(MediaItemListModel::CardRole).value<MediaCardEntry>(); };
        QVERIFY(!MediaCardEntry{}.valid());
        // The model's texts are compared using this translator instead of the fixed English one,
        // so the checks hold in whichever language it has.
        const auto translator = L10n::translator();
        auto card = cardOf();
        QVERIFY(card.valid());
        QCOMPARE(card.item.id(), QStringLiteral("s"));
        QCOMPARE(card.itemId, row.data(MediaItemListModel::ItemIdRole).toString());
        QCOMPARE(card.label, cards::label(translator.get(), series, std::nullopt, std::nullopt));
        QCOMPARE(card.aspectRatio, cards::aspectRatioOf(series));
        QCOMPARE(card.progress, 0.25);
        QCOMPARE(card.unplayedText, cards::unplayedText(translator.get(), series).value_or(QString()));
        QVERIFY(!card.unplayedText.isEmpty());
        QCOMPARE(card.onlineActions, cards::actionKeys(series, true));
        QCOMPARE(card.offlineActions, cards::actionKeys(series, false));
        QVERIFY(card.imageUrl.isEmpty());

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setImageAddress(QStringLiteral("http://h:1"), QStringLiteral("/Images/Primary?maxWidth=400"));
        QCOMPARE(changes.size(), 1);
        // Argument 2 of dataChanged is the list of changed roles. The card role must be in it, or
        // a view bound to the card would keep the old image.
        QVERIFY(changes.at(0).at(2).value<QList<int>>().contains(MediaItemListModel::CardRole));
        QCOMPARE(cardOf().imageUrl, QUrl(QStringLiteral("http://h:1/Items/s/Images/Primary?maxWidth=400")));
        model.setLabelsFromCaptions(true);
        QVERIFY(changes.at(1).at(2).value<QList<int>>().contains(MediaItemListModel::CardRole));
        // The series has no year, so the caption label ends right after the title's separator.
        QCOMPARE(cardOf().label, cards::label(translator.get(), series, QStringLiteral("Item s. "), std::nullopt));
        QVERIFY(cardOf().label.startsWith(QStringLiteral("Item s. ")));
    }
};

// Runs with a QCoreApplication, without a display. A test that needs a window or another GUI
// object cannot be added here without changing this macro.
QTEST_GUILESS_MAIN(TestMediaCards)
#include "test_media_cards.moc"
