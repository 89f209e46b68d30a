/*
 * Checks the functions that turn a MediaItem, or single values such as ticks and ratings, into the
 * texts, download control and image address of a detail page. The inputs are built in place and
 * the results compared as exact strings, so a changed separator, word or rounding fails here.
 * Where a test has a _data twin, Qt Test runs the twin first and then the test once per row, with
 * QFETCH reading the columns by name. The tests share no state except the default locale, which
 * one of them changes and sets again.
 */
#include "app/features/library/presentation/detail/detail_texts.h"

#include <QLocale>
#include <QtTest>

using namespace velmo;
using namespace velmo::library;
using media::MediaItem;

class TestDetailTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ticks are 100 ns long, so 10'000'000 make a second and 36'000'000'000 an hour. Minutes are
    // cut, not rounded: 35'999'999'999 ticks are one tick short of an hour and read 59m. The hour
    // part appears from one full hour on, and then the minutes stay even when they are 0.
    void runTimes_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("text");
        QTest::newRow("an hour and a half") << qint64(54'000'000'000) << QStringLiteral("1h 30m");
        QTest::newRow("just below an hour") << qint64(35'999'999'999) << QStringLiteral("59m");
        QTest::newRow("one hour") << qint64(36'000'000'000) << QStringLiteral("1h 0m");
    }
    void runTimes()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, text);
        QCOMPARE(runTimeText(ticks), text);
    }

    // A comma-decimal language changes nothing.
    void metadataRowInAnyLanguage()
    {
        // The default locale is process-wide. German would write 6,8 and could group the year as
        // 2.019, so a locale-aware conversion would show up in the comparison below.
        QLocale::setDefault(QLocale(QLocale::German));
        const MediaItem item{
            .id = QStringLiteral("m"), .runTimeTicks = 54'000'000'000, .productionYear = 2019, .communityRating = 6.84};
        QCOMPARE(metadataParts(item),
                 (QStringList{QStringLiteral("2019"), QStringLiteral("1h 30m"), QStringLiteral("★ 6.8")}));
        // The decimal stays for whole ratings, and 6.84 above is shortened to 6.8.
        QCOMPARE(communityRatingText(7), QStringLiteral("★ 7.0"));
        // Missing fields leave no empty parts behind, so an item with just an id gives an empty
        // list.
        QVERIFY(metadataParts(MediaItem{.id = QStringLiteral("x")}).isEmpty());
        QLocale::setDefault(QLocale::c());
    }

    // The download control by item type, whether the catalogue in use downloads, and the kind of
    // the active source.
    void downloadControls_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("catalogDownloads");
        QTest::addColumn<bool>("jellyfin");
        QTest::addColumn<int>("kind");
        // The kinds travel as int, so the column needs no enum type and the test casts its result
        // the same way.
        const int none = int(DownloadControlKind::none);
        const int item = int(DownloadControlKind::itemButton);
        const int series = int(DownloadControlKind::seriesButton);
        QTest::newRow("movie") << QStringLiteral("Movie") << true << true << item;
        QTest::newRow("episode, any case") << QStringLiteral("EPISODE") << true << true << item;
        QTest::newRow("series on a media server") << QStringLiteral("Series") << true << true << series;
        // A series needs both flags, while the film and episode rows that get a button differ from
        // the refused film row in catalogDownloads alone.
        QTest::newRow("series on another source") << QStringLiteral("series") << true << false << none;
        QTest::newRow("season") << QStringLiteral("Season") << true << true << none;
        QTest::newRow("folder") << QStringLiteral("Folder") << true << true << none;
        QTest::newRow("video") << QStringLiteral("Video") << true << true << none;
        QTest::newRow("movie, catalogue without downloads") << QStringLiteral("Movie") << false << true << none;
        QTest::newRow("series, catalogue without downloads") << QStringLiteral("Series") << false << true << none;
    }
    void downloadControls()
    {
        QFETCH(QString, type);
        QFETCH(bool, catalogDownloads);
        QFETCH(bool, jellyfin);
        QFETCH(int, kind);
        const MediaItem item{.id = QStringLiteral("i"), .type = type};
        QCOMPARE(int(downloadControlKind(item, catalogDownloads, jellyfin)), kind);
        // An item without a type gets no control even with both flags on.
        QCOMPARE(downloadControlKind(MediaItem{.id = QStringLiteral("t")}, true, true), DownloadControlKind::none);
    }

    void resumePositions()
    {
        QCOMPARE(resumePositionText(6'000'000'000), QStringLiteral("0:10:00"));
        // 37'230'000'000 ticks are 3723 seconds, or 1:02:03. The extra 9'999 ticks are less than a
        // millisecond and must not change the text.
        QCOMPARE(resumePositionText(37'230'000'000 + 9'999), QStringLiteral("1:02:03"));
    }

    // The name wins over the number. With a missing or null name the text is T and the number, and
    // without a number the T stands alone.
    void seasonEntries()
    {
        QCOMPARE(seasonEntryText({.id = QStringLiteral("1"), .name = QStringLiteral("Temporada 1"), .indexNumber = 1}),
                 QStringLiteral("Temporada 1"));
        QCOMPARE(seasonEntryText({.id = QStringLiteral("0"), .name = QStringLiteral("Specials")}),
                 QStringLiteral("Specials"));
        QCOMPARE(seasonEntryText({.id = QStringLiteral("2"), .indexNumber = 2}), QStringLiteral("T2"));
        QCOMPARE(seasonEntryText({.id = QStringLiteral("3")}), QStringLiteral("T"));
        QCOMPARE(seasonEntryText({.id = QStringLiteral("4"), .name = QString(), .indexNumber = 4}),
                 QStringLiteral("T4"));
    }

    void episodeRows()
    {
        const auto bare = episodeTexts({.id = QStringLiteral("e")});
        // A missing number counts as 0, and the missing name is replaced by a text built from that
        // number.
        QCOMPARE(bare.title, QStringLiteral("0. Episodio 0"));
        // The label joins number, title, run time and watched state. An unknown run time keeps its
        // empty place, hence the two commas, but a missing overview adds nothing at the end.
        QCOMPARE(bare.label, QStringLiteral("Episodio 0, Episodio 0, , No visto"));
        const auto full = episodeTexts({.id = QStringLiteral("e"),
                                        .name = QStringLiteral("Pilot"),
                                        .runTimeTicks = 26'400'000'000,
                                        .overview = QStringLiteral("It starts."),
                                        .indexNumber = 3,
                                        .userData = media::UserData{.played = true}});
        QCOMPARE(full.runTime, QStringLiteral("44 min"));
        QCOMPARE(full.label, QStringLiteral("Episodio 3, Pilot, 44 min, Visto, It starts."));
        // 599'999'999 ticks are just under a minute and are cut to 0 min, which differs from the
        // empty text of an unknown run time.
        QCOMPARE(episodeTexts({.id = QStringLiteral("e"), .runTimeTicks = 599'999'999}).runTime,
                 QStringLiteral("0 min"));
    }

    void searchHits_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("label");
        // An episode is titled by its series, and its own name, Pilot, appears in none of the
        // three texts.
        QTest::newRow("episode") << MediaItem{.id = QStringLiteral("e"),
                                              .name = QStringLiteral("Pilot"),
                                              .type = QStringLiteral("Episode"),
                                              .indexNumber = 5,
                                              .parentIndexNumber = 2,
                                              .seriesName = QStringLiteral("Show")}
                                 << QStringLiteral("Show") << QStringLiteral("S2:E5") << QStringLiteral("Show. S2:E5");
        // Without a series name the title falls back to the episode's own name, and missing season
        // and episode numbers count as 1, not 0 as in episodeTexts.
        QTest::newRow("episode without numbers")
            << MediaItem{.id = QStringLiteral("e"), .name = QStringLiteral("Pilot"), .type = QStringLiteral("episode")}
            << QStringLiteral("Pilot") << QStringLiteral("S1:E1") << QStringLiteral("Pilot. S1:E1");
        QTest::newRow("movie") << MediaItem{.id = QStringLiteral("m"),
                                            .name = QStringLiteral("Heat"),
                                            .type = QStringLiteral("Movie"),
                                            .productionYear = 1999}
                               << QStringLiteral("Heat") << QStringLiteral("1999") << QStringLiteral("Heat. 1999");
        // With an empty subtitle the label drops the ". " separator too.
        QTest::newRow("no year") << MediaItem{.id = QStringLiteral("m"), .name = QStringLiteral("Heat")}
                                 << QStringLiteral("Heat") << QString() << QStringLiteral("Heat");
    }
    void searchHits()
    {
        QFETCH(MediaItem, item);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, label);
        const auto texts = hitTexts(item);
        QCOMPARE(texts.title, title);
        QCOMPARE(texts.subtitle, subtitle);
        QCOMPARE(texts.label, label);
    }

    void backdrops()
    {
        const MediaItem plain{.id = QStringLiteral("m"), .backdropImageTags = QStringList{}};
        // An empty tag list means there is no backdrop, so the address asks for the primary image
        // instead.
        QCOMPARE(backdropAddress(QStringLiteral("http://s"), plain),
                 QStringLiteral("http://s/Items/m/Images/Primary?maxWidth=1920"));
        const auto withBackdrop = plain.with(&MediaItem::backdropImageTags, QStringList{QStringLiteral("t")});
        // One tag is enough to choose backdrop 0. The tag's value does not become part of the
        // address.
        QCOMPARE(backdropAddress(QStringLiteral("http://s"), withBackdrop),
                 QStringLiteral("http://s/Items/m/Images/Backdrop/0?maxWidth=1920"));
    }
};

// These tests need no window, so a core application without GUI is enough. The moc include after
// it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDetailTexts)
#include "test_detail_texts.moc"
