/*
 * Pins how media items and the records nested in them are read from server JSON, compared, copied,
 * printed and written back. Data goes through fromJson() into optional fields and out through
 * toJson(), and roundTrip() joins the two to show that nothing is lost. Reading treats an absent
 * key and a null one alike, while writing an item puts out all its keys, with null for what is
 * missing. Input of the wrong kind has to throw FormatError and must not be dropped or converted.
 * The tests are independent and share just constant key names and small helpers.
 */
#include "app/core/media/media_item.h"
#include "app/core/media/playback_info.h"
#include "platform/result/failure.h"
#include "support/fake_media_server.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using Json = nlohmann::ordered_json;

namespace {

// The 22 keys in the order toJson() writes them; comparing vectors checks order as well as
// content. A field added to the item needs its key here, and the null count in the first test
// changes with it.
const std::vector<std::string> kItemKeys{"Id",
                                         "Name",
                                         "Type",
                                         "RunTimeTicks",
                                         "ImageTags",
                                         "Overview",
                                         "ProductionYear",
                                         "CollectionType",
                                         "PrimaryImageAspectRatio",
                                         "PremiereDate",
                                         "DateCreated",
                                         "CommunityRating",
                                         "MediaSources",
                                         "BackdropImageTags",
                                         "People",
                                         "IndexNumber",
                                         "ParentIndexNumber",
                                         "SeriesId",
                                         "SeriesName",
                                         "ParentId",
                                         "UserData",
                                         "Size"};

// Relies on ordered_json giving the keys back in insertion order; plain nlohmann::json would sort
// them.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

Json parse(const char *text)
{
    return Json::parse(text);
}

// Goes through text instead of passing the Json object on, so the written form of numbers and
// dates is tested too.
MediaItem roundTrip(const MediaItem &item)
{
    return MediaItem::fromJson(Json::parse(item.toJson().dump()));
}

} // namespace

class TestMediaRecords : public QObject {
    Q_OBJECT

private slots:
    void onlyIdReadsAsAbsentFieldsAndWritesAllKeys()
    {
        const auto item = MediaItem::fromJson(parse(R"({"Id":"x"})"));
        // Equality with an item that has only its id set shows that each missing key became an
        // empty field.
        QCOMPARE(item, MediaItem{.id = QStringLiteral("x")});
        const Json written = item.toJson();
        QCOMPARE(keysOf(written), kItemKeys);
        int nulls = 0;
        // Each true adds one to the count.
        for (const auto &[key, value] : written.items())
            nulls += value.is_null();
        // All 22 keys except Id.
        QCOMPARE(nulls, 21);
        QCOMPARE(written.at("Id").get<std::string>(), std::string("x"));
    }

    void recordedItemSurvivesARoundTrip()
    {
        const auto item = MediaItem::fromJson(test::FakeMediaServer::fixture(QStringLiteral("item_movie.json")));
        QCOMPARE(item.id, QStringLiteral("3f1c9d0e8b7a46f5a2e1d0c9b8a7f6e5"));
        // Checked before first() is used below, since first() needs a list that is not empty.
        QVERIFY(item.mediaSources && !item.mediaSources->isEmpty());
        QVERIFY(item.people && item.people->size() >= 1);
        QCOMPARE(item.people->first().role, QStringLiteral("Marta"));
        QCOMPARE(roundTrip(item), item);
        // The second item is built separately from text, so the hash has to depend on values
        // alone.
        QCOMPARE(qHash(roundTrip(item)), qHash(item));
    }

    void dateTimesKeepMicrosecondsAndTheirZone()
    {
        const auto item = MediaItem::fromJson(parse(
            R"({"Id":"d","PremiereDate":"2024-05-17T21:14:03.8765432Z","DateCreated":"2024-05-17 21:14:03.000250",
                "UserData":{"LastPlayedDate":"2024-05-17T23:14:03.5+02:00"}})"));
        QVERIFY(item.premiereDate->isUtc());
        // The input has seven fraction digits and microseconds hold six, so .8765432 becomes
        // 876543.
        QCOMPARE(item.premiereDate->microsecondsSinceEpoch() % 1'000'000, 876'543);
        // Without a zone the time is taken as local. A space between date and time is accepted as
        // well as a "T".
        QVERIFY(!item.dateCreated->isUtc());
        // The remainder below a millisecond is 250 in any time zone, so the check does not depend
        // on where the test runs.
        QCOMPARE(item.dateCreated->microsecondsSinceEpoch() % 1000, 250);
        // A zone is converted to UTC and stays UTC.
        QVERIFY(item.userData->lastPlayedDate->isUtc());
        // 23:14:03.5 at +02:00 is 21:14:03.5 in UTC, and the half second is written with three
        // digits.
        QCOMPARE(item.userData->lastPlayedDate->toIso8601(), QStringLiteral("2024-05-17T21:14:03.500Z"));

        const Json written = item.toJson();
        // Six fraction digits are written when there is something below the millisecond, otherwise
        // three.
        QCOMPARE(written.at("PremiereDate").get<std::string>(), std::string("2024-05-17T21:14:03.876543Z"));
        // A local time is written without a "Z", which is what lets it read back as local below.
        // The space from the input has become a "T".
        QCOMPARE(written.at("DateCreated").get<std::string>(), std::string("2024-05-17T21:14:03.000250"));
        const auto back = roundTrip(item);
        QCOMPARE(back, item);
        QVERIFY(!back.dateCreated->isUtc());

        // Seven zero fraction digits: three written back, with the "Z".
        const auto zero = MediaItem::fromJson(parse(R"({"Id":"z","PremiereDate":"2019-10-04T00:00:00.0000000Z"})"));
        QCOMPARE(zero.toJson().at("PremiereDate").get<std::string>(), std::string("2019-10-04T00:00:00.000Z"));
    }

    void numbersAreReadByTheirFieldKind()
    {
        const auto item = MediaItem::fromJson(parse(
            R"({"Id":"n","RunTimeTicks":6.0E10,"IndexNumber":1.9,"ParentIndexNumber":-1.9,"CommunityRating":7,
                "PrimaryImageAspectRatio":1,"Size":2147483648123,"UserData":{"Rating":-1}})"));
        // An integer field accepts a JSON real, here one written with an exponent.
        QCOMPARE(*item.runTimeTicks, qint64(60'000'000'000));
        // Fractions are cut toward zero: 1.9 gives 1, and -1.9 gives -1 where rounding down would
        // give -2.
        QCOMPARE(*item.indexNumber, qint64(1));
        QCOMPARE(*item.parentIndexNumber, qint64(-1));
        QCOMPARE(*item.communityRating, 7.0);
        // Larger than 32 bits can hold, so a narrower type anywhere on the way would show.
        QCOMPARE(*item.size, qint64(2147483648123));
        QCOMPARE(*item.userData->rating, -1.0);
        // Reals are written as reals, integers as integers.
        const std::string text = item.toJson().dump();
        QVERIFY2(text.find(R"("CommunityRating":7.0)") != std::string::npos, text.c_str());
        QVERIFY2(text.find(R"("PrimaryImageAspectRatio":1.0)") != std::string::npos, text.c_str());
        // The comma in the searched text makes sure the number ends there; "60000000000.0" would
        // not match.
        QVERIFY2(text.find(R"("RunTimeTicks":60000000000,)") != std::string::npos, text.c_str());
        QVERIFY2(text.find(R"("Rating":-1.0)") != std::string::npos, text.c_str());
    }

    void nestedValuesKeepAbsentApartFromEmpty()
    {
        const auto empty = MediaItem::fromJson(
            parse(R"({"Id":"e","UserData":{},"MediaSources":[],"ImageTags":{},"BackdropImageTags":[],"People":[]})"));
        // An empty object gives user data that is present with all its fields empty, which is not
        // the same as no user data.
        QCOMPARE(empty.userData, std::optional<UserData>(UserData{}));
        QCOMPARE(empty.mediaSources, std::optional<QList<MediaSource>>(QList<MediaSource>{}));
        QVERIFY(empty.imageTags && empty.imageTags->isEmpty());
        const Json written = empty.toJson();
        // The difference survives writing: an empty list stays [] and does not turn into null.
        QVERIFY(written.at("MediaSources").is_array() && written.at("MediaSources").empty());
        QVERIFY(written.at("UserData").is_object());
        // A present but empty record still writes its full set of eight keys.
        QCOMPARE(keysOf(written.at("UserData")),
                 (std::vector<std::string>{"PlaybackPositionTicks", "PlayCount", "IsFavorite", "Played",
                                           "UnplayedItemCount", "Key", "LastPlayedDate", "Rating"}));

        const auto nulls = MediaItem::fromJson(parse(R"({"Id":"n","UserData":null,"MediaSources":null,"Name":null})"));
        // An explicit null equals an absent key, so the item is the same as one with only an id.
        QCOMPARE(nulls, MediaItem{.id = QStringLiteral("n")});
        QVERIFY(nulls.toJson().at("MediaSources").is_null());
    }

    void wrongKindsFailTheRead_data()
    {
        QTest::addColumn<QString>("json");
        // Pairs of row name and JSON. Where a list or map holds a good entry before the bad one,
        // as in [{},5], the row shows that later entries are checked as well. The value 1e30 lies
        // far above the 64-bit limit of about 9.2e18, so it has to fail and not wrap, and
        // "2024-13-01" has the shape of a date but no such month.
        const char *cases[][2] = {
            {"no id", R"({"Name":"x"})"},
            {"null id", R"({"Id":null})"},
            {"numeric id", R"({"Id":42})"},
            {"not an object", R"(["Id"])"},
            {"year as digits", R"({"Id":"x","ProductionYear":"2019"})"},
            {"ticks as digits", R"({"Id":"x","RunTimeTicks":"600"})"},
            {"ticks as boolean", R"({"Id":"x","RunTimeTicks":true})"},
            {"name as number", R"({"Id":"x","Name":5})"},
            {"rating as text", R"({"Id":"x","CommunityRating":"7.4"})"},
            {"ticks beyond 64 bits", R"({"Id":"x","RunTimeTicks":1e30})"},
            {"image tag as number", R"({"Id":"x","ImageTags":{"Primary":"a","Logo":5}})"},
            {"image tags as list", R"({"Id":"x","ImageTags":["a"]})"},
            {"backdrop tag as number", R"({"Id":"x","BackdropImageTags":["a",1]})"},
            {"source as number", R"({"Id":"x","MediaSources":[{},5]})"},
            {"stream flag as text", R"({"Id":"x","MediaSources":[{"MediaStreams":[{"IsDefault":"true"}]}]})"},
            {"source size as text", R"({"Id":"x","MediaSources":[{"Size":"12"}]})"},
            {"person name as number", R"({"Id":"x","People":[{"Name":3}]})"},
            {"people as object", R"({"Id":"x","People":{"Name":"a"}})"},
            {"user data as text", R"({"Id":"x","UserData":"played"})"},
            {"played as text", R"({"Id":"x","UserData":{"Played":"true"}})"},
            {"date that is no date", R"({"Id":"x","PremiereDate":"yesterday"})"},
            {"date as number", R"({"Id":"x","PremiereDate":20240517})"},
            {"last played that is no date", R"({"Id":"x","UserData":{"LastPlayedDate":"2024-13-01"}})"},
        };
        for (const auto &c : cases)
            QTest::newRow(c[0]) << QString::fromUtf8(c[1]);
    }
    void wrongKindsFailTheRead()
    {
        QFETCH(QString, json);
        // Malformed JSON would throw the JSON library's own exception type and fail the row, so a
        // typing slip in a case cannot pass as a FormatError.
        QVERIFY_THROWS_EXCEPTION(FormatError, MediaItem::fromJson(Json::parse(json.toStdString())));
    }

    void optionalIdsOfNestedRecords()
    {
        // An item must have an id, but the sources and people inside it may come without one.
        const auto item =
            MediaItem::fromJson(parse(R"({"Id":"x","MediaSources":[{"Container":"mkv"}],"People":[{"Role":"r"}]})"));
        QVERIFY(!item.mediaSources->first().id);
        QVERIFY(!item.people->first().id);
    }

    void isFolderByType_data()
    {
        QTest::addColumn<QString>("type"); // "-" for an absent type
        QTest::addColumn<bool>("folder");
        QTest::newRow("Folder") << QStringLiteral("Folder") << true;
        QTest::newRow("folder") << QStringLiteral("folder") << true;
        QTest::newRow("FOLDER") << QStringLiteral("FOLDER") << true;
        // The type has to match as a whole; ending in "Folder" is not enough. Upper and lower case
        // make no difference, as the rows above show.
        QTest::newRow("CollectionFolder") << QStringLiteral("CollectionFolder") << false;
        QTest::newRow("Series") << QStringLiteral("Series") << false;
        QTest::newRow("absent") << QStringLiteral("-") << false;
    }
    void isFolderByType()
    {
        QFETCH(QString, type);
        QFETCH(bool, folder);
        // The data column holds plain strings, so "-" stands for absence and is turned into an
        // empty optional here.
        const auto kind = type == u"-" ? std::nullopt : std::optional<QString>(type);
        QCOMPARE((MediaItem{.id = QStringLiteral("i"), .type = kind}.isFolder()), folder);
    }

    void equalityAndHash()
    {
        const MediaItem a{.id = QStringLiteral("i"),
                          .imageTags = OrderedMap<QString>{{QStringLiteral("Primary"), QStringLiteral("p")},
                                                           {QStringLiteral("Logo"), QStringLiteral("l")}},
                          .backdropImageTags = QStringList{QStringLiteral("b1"), QStringLiteral("b2")}};
        // Maps compare entry by entry, whatever their order.
        const auto reorderedTags = a.with(&MediaItem::imageTags,
                                          OrderedMap<QString>{{QStringLiteral("Logo"), QStringLiteral("l")},
                                                              {QStringLiteral("Primary"), QStringLiteral("p")}});
        QCOMPARE(reorderedTags, a);
        // Since the two compare equal, the hash has to ignore the order of the map as well.
        QCOMPARE(qHash(reorderedTags), qHash(a));
        // Lists compare in order.
        const auto reorderedBackdrops =
            a.with(&MediaItem::backdropImageTags, QStringList{QStringLiteral("b2"), QStringLiteral("b1")});
        QVERIFY(reorderedBackdrops != a);
        // The same instant in UTC and in local time differ.
        const auto utc = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'001, DateTime::Zone::Utc);
        // Both sides hold the same instant and differ only in their zone, so the zone counts as
        // part of the value.
        QVERIFY(a.with(&MediaItem::premiereDate, utc) != a.with(&MediaItem::premiereDate, utc.toLocal()));
        QCOMPARE(qHash(a.with(&MediaItem::premiereDate, utc)), qHash(a.with(&MediaItem::premiereDate, utc)));
    }

    void copyWithSetsAndClearsFields()
    {
        const MediaItem item{.id = QStringLiteral("e"),
                             .seriesId = QStringLiteral("s1"),
                             .userData = UserData{.played = false, .rating = 4.0}};
        const auto moved = item.with(&MediaItem::seriesId, QStringLiteral("s2"));
        QCOMPARE(moved.seriesId, std::optional<QString>(QStringLiteral("s2")));
        // The original keeps its value, because with() works on a copy.
        QCOMPARE(item.seriesId, std::optional<QString>(QStringLiteral("s1")));
        // Passing nullopt clears the field; it does not mean "leave as it is".
        QVERIFY(!item.with(&MediaItem::seriesId, std::nullopt).seriesId);
        // A nested field is changed from the inside out: two with() calls build new user data,
        // then a third puts it into a copy of the item. The user data must be present, as it is
        // dereferenced here.
        const auto watched = item.with(
            &MediaItem::userData, item.userData->with(&UserData::played, true).with(&UserData::rating, std::nullopt));
        QCOMPARE(watched.userData->played, std::optional<bool>(true));
        QVERIFY(!watched.userData->rating);
        QCOMPARE(watched.id, item.id);
    }

    void textForms()
    {
        const auto text = MediaItem{.id = QStringLiteral("x"), .communityRating = 7.0}.toString();
        // Absent fields print as null instead of being left out, so the text keeps a fixed set of
        // names in a fixed order.
        QVERIFY2(text.startsWith(QStringLiteral("MediaItem(id: x, name: null, type: null, runTimeTicks: null, ")),
                 qPrintable(text));
        // A whole real number keeps its ".0" in the text form, as it does in JSON.
        QVERIFY2(text.contains(QStringLiteral(", communityRating: 7.0, ")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(", userData: null, size: null)")), qPrintable(text));

        // The transcoding URL carries a key in its query, which gives the text form something to
        // hide.
        const MediaSource source{.id = QStringLiteral("s"),
                                 .mediaStreams = QList<MediaStream>{MediaStream{.index = 1, .isDefault = true}},
                                 .transcodingUrl =
                                     QStringLiteral("/videos/s/master.m3u8?MediaSourceId=s&api_key=t0ps3cret")};
        const auto sourceText = source.toString();
        QVERIFY2(sourceText.contains(QStringLiteral("mediaStreams: [MediaStream(index: 1, codec: null, language: null, "
                                                    "type: null, displayTitle: null, isDefault: true)]")),
                 qPrintable(sourceText));
        // Only the text form is checked for this; log lines are often built from such text, so the
        // key must not appear in it.
        QVERIFY2(!sourceText.contains(QStringLiteral("t0ps3cret")), qPrintable(sourceText));
        QCOMPARE(PlaybackInfo{}.toString(),
                 QStringLiteral("PlaybackInfo(mediaSources: [], playSessionId: null, errorCode: null)"));
    }

    void playbackInfoWritesItsThreeKeys()
    {
        const PlaybackInfo info{.mediaSources = {MediaSource{.id = QStringLiteral("s")}},
                                .playSessionId = QStringLiteral("p")};
        // No error code was set, yet its key is still written.
        QCOMPARE(keysOf(info.toJson()), (std::vector<std::string>{"MediaSources", "PlaySessionId", "ErrorCode"}));
        // Reading the written source back on its own shows that a nested record has the same form
        // as a separate one.
        QCOMPARE(MediaSource::fromJson(info.toJson().at("MediaSources").at(0)), info.mediaSources.first());
    }
};

QTEST_GUILESS_MAIN(TestMediaRecords)
#include "test_media_records.moc"
