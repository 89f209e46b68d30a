#include "app/core/catalog/jellyfin_mapper.h"
#include "platform/http/json_document.h"
#include "platform/result/failure.h"
#include "support/fake_media_server.h"

#include <QtTest>

#include <functional>

using namespace velmo;
using namespace velmo::media;
using namespace velmo::catalog;
using velmo::jellyfin::JellyfinItem;
using Json = nlohmann::ordered_json;

namespace {

// What mapping the item throws, or "".
QString failureOf(const std::function<MediaItem()> &map)
{
    // Only a FormatError becomes text; any other exception passes through to the test.
    try {
        map();
    } catch (const FormatError &error) {
        return error.message();
    }
    return QString();
}

// The item read from a tree and mapped; read from a compact document of the same text (as a big
// answer is), it must map the same or fail the same.
MediaItem mapped(const char *json)
{
    // Both lambdas parse anew on each call, so the run that looks for a failure and the run that
    // yields the item do not share a document.
    const auto fromTree = [json] { return JellyfinItemMapper::toDomain(JellyfinItem::fromJson(Json::parse(json))); };
    const auto fromAnswer = [json] {
        return JellyfinItemMapper::toDomain(JellyfinItem::fromJson(http::JsonBody(http::JsonDocument::compact(json))));
    };
    const QString failure = failureOf(fromTree);
    // QCOMPARE and QVERIFY return without a value when they fail, which does not compile in a
    // function that returns a MediaItem, so the functions behind them are called directly. A
    // failure is recorded, but the function goes on.
    QTest::qCompare(failureOf(fromAnswer), failure, "failureOf(fromAnswer)", "failure", __FILE__, __LINE__);
    // If the JSON cannot be mapped, this throws out to the test, after the two failure texts have
    // been compared.
    const MediaItem item = fromTree();
    QTest::qVerify(fromAnswer() == item, "fromAnswer() == item", "", __FILE__, __LINE__);
    return item;
}

} // namespace

class TestJellyfinMapper : public QObject {
    Q_OBJECT

private slots:
    void anEmptyItemKeepsOnlyWhatTheClientDefaults()
    {
        const auto item = mapped("{}");
        QCOMPARE(item.id, QString());
        QCOMPARE(item.name, std::optional<QString>(QString()));
        QCOMPARE(item.imageTags, std::optional<OrderedMap<QString>>(OrderedMap<QString>{}));
        QCOMPARE(item.mediaSources, std::optional<QList<MediaSource>>(QList<MediaSource>{}));
        QCOMPARE(item.backdropImageTags, std::optional<QStringList>(QStringList{}));
        // Comparing the whole item also shows that no field beyond these five gets a value from an
        // empty object.
        const MediaItem expected{.id = QString(),
                                 .name = QString(),
                                 .imageTags = OrderedMap<QString>{},
                                 .mediaSources = QList<MediaSource>{},
                                 .backdropImageTags = QStringList{}};
        QCOMPARE(item, expected);
    }

    void likesBecomeTheRating_data()
    {
        QTest::addColumn<QString>("likes");
        QTest::addColumn<QString>("rating");
        QTest::newRow("true") << QStringLiteral("true") << QStringLiteral("1.0");
        QTest::newRow("false") << QStringLiteral("false") << QStringLiteral("-1.0");
        // An empty text makes the test below leave the Likes member out altogether.
        QTest::newRow("absent") << QString() << QStringLiteral("null");
        // The quotes are part of the raw literal, so Likes is a JSON string here. It is not taken
        // for the boolean and gives no rating.
        QTest::newRow("a text") << QStringLiteral(R"("true")") << QStringLiteral("null");
    }
    void likesBecomeTheRating()
    {
        QFETCH(QString, likes);
        QFETCH(QString, rating);
        // The user's own rating is read from nothing else.
        const QString json = likes.isEmpty()
            ? QStringLiteral(R"({"UserData":{"Rating":9}})")
            : QStringLiteral(R"({"UserData":{"Rating":9,"Likes":)") + likes + QStringLiteral("}}");
        const auto item = JellyfinItemMapper::toDomain(JellyfinItem::fromJson(Json::parse(json.toStdString())));
        // Both forms of the JSON contain UserData, so userData can be dereferenced even when no
        // rating is expected.
        const auto &value = item.userData->rating;
        // The dump shows the number's kind as well as its value: a floating-point 1 is written as
        // 1.0, an integer as 1.
        QCOMPARE(value ? QString::fromStdString(Json(*value).dump()) : QStringLiteral("null"), rating);
    }

    void rawValues()
    {
        QCOMPARE(mapped(R"({"CommunityRating":7})").communityRating, std::optional<double>(7.0));
        QVERIFY(!mapped(R"({"CommunityRating":null})").communityRating);
        QVERIFY(!mapped(R"({"CommunityRating":"7"})").communityRating); // the wrong kind reads as absent

        QCOMPARE(mapped(R"({"UserData":{"UnplayedItemCount":4}})").userData->unplayedItemCount,
                 std::optional<qint64>(4));
        // A fraction is cut off, not rounded: 4.9 gives 4.
        QCOMPARE(mapped(R"({"UserData":{"UnplayedItemCount":4.9}})").userData->unplayedItemCount,
                 std::optional<qint64>(4));
        // UserData is present but has no count, so only the count is unset; in the next check the
        // whole userData is.
        QVERIFY(!mapped(R"({"UserData":{"Played":true}})").userData->unplayedItemCount);
        QVERIFY(!mapped(R"({"Name":"x"})").userData);
        QVERIFY(!mapped(R"({"UserData":{"UnplayedItemCount":"4"}})").userData->unplayedItemCount);
        // This is 2^64 - 1, above the qint64 maximum of 9223372036854775807. It reads as absent
        // instead of wrapping round to -1.
        QVERIFY(!mapped(R"({"UserData":{"UnplayedItemCount":18446744073709551615}})").userData->unplayedItemCount);

        QVERIFY(!mapped(R"({"Name":"x"})").people);
        // An empty list stays a list, so "no people" and "people not sent" can be told apart.
        QCOMPARE(mapped(R"({"People":[]})").people, std::optional<QList<MediaPerson>>(QList<MediaPerson>{}));
        const auto cast = mapped(R"({"People":[{"Name":"Ana","Role":"Marta","Type":"Actor","Id":"p1"}]})").people;
        QCOMPARE(
            cast->first(),
            (MediaPerson{.name = QStringLiteral("Ana"), .role = QStringLiteral("Marta"), .id = QStringLiteral("p1")}));
        // Elements that are no object are passed over; a member of the wrong kind reads as absent.
        QCOMPARE(mapped(R"({"People":[{"Name":"Ana"},"Luis",7]})").people,
                 std::optional<QList<MediaPerson>>({MediaPerson{.name = QStringLiteral("Ana")}}));
        // The person is kept with the one member that could be read; bad members do not drop the
        // element.
        QCOMPARE(mapped(R"({"People":[{"Name":5,"Role":"Marta","Id":["p1"]}]})").people,
                 std::optional<QList<MediaPerson>>({MediaPerson{.role = QStringLiteral("Marta")}}));
        QVERIFY(!mapped(R"({"People":"Ana"})").people);
        // A single object is not taken for a list of one.
        QVERIFY(!mapped(R"({"People":{"Name":"Ana"}})").people);
    }

    void theSizeIsTheFirstSources()
    {
        // The second source's 10 is not used in place of the size missing from the first.
        QVERIFY(!mapped(R"({"MediaSources":[{"Id":"a"},{"Id":"b","Size":10}]})").size);
        QVERIFY(!mapped(R"({"MediaSources":[]})").size);
        // The result is 7, neither the larger size nor the sum of 17.
        QCOMPARE(mapped(R"({"MediaSources":[{"Size":7},{"Size":10}]})").size, std::optional<qint64>(7));
    }

    void streamsTakeTheirTitle()
    {
        const auto item = mapped(R"({"MediaSources":[{"Id":"s","MediaStreams":[
            {"Index":1,"Type":"Audio","Title":"Castellano","DisplayTitle":"Castellano - AAC"},
            {"Index":2,"Type":"Subtitle","DisplayTitle":"Spanish","IsDefault":true}]}]})");
        // The reference points into item, which lives to the end of the test.
        const auto &streams = *item.mediaSources->first().mediaStreams;
        // The domain's displayTitle is filled from Title. The first stream gives "Castellano", not
        // "Castellano - AAC", and the second, which has only a DisplayTitle, gets none.
        QCOMPARE(streams[0].displayTitle, std::optional<QString>(QStringLiteral("Castellano")));
        QVERIFY(!streams[1].displayTitle);
        QCOMPARE(streams[1].isDefault, std::optional<bool>(true));
        // A missing IsDefault reads as false and not as unset.
        QCOMPARE(streams[0].isDefault, std::optional<bool>(false));
    }

    void recordedItemMapsEveryField()
    {
        // dump() returns a temporary string that lives until this statement ends, so the pointer
        // is valid while mapped() runs and must not be kept after it.
        const auto item = mapped(test::FakeMediaServer::fixture(QStringLiteral("item_movie.json")).dump().c_str());
        QCOMPARE(item.type, std::optional<QString>(QStringLiteral("Movie")));
        QCOMPARE(item.communityRating, std::optional<double>(7.4));
        QCOMPARE(item.productionYear, std::optional<qint64>(2019));
        QCOMPARE(item.size, item.mediaSources->first().size);
        // Needed beside the comparison above, since two unset sizes would also be equal.
        QVERIFY(item.size);
        QCOMPARE(item.imageTags->value(QStringLiteral("Primary")),
                 std::optional<QString>(QStringLiteral("9f8e7d6c5b4a39281706f5e4d3c2b1a0")));
        QCOMPARE(item.userData->isFavorite, std::optional<bool>(true));
        QCOMPARE(item.userData->playCount, std::optional<qint64>(1));
        // The client reads dates as UTC instants.
        QVERIFY(item.dateCreated->isUtc());
    }

    void viewsAreLibraries()
    {
        const auto bare =
            JellyfinViewMapper::toDomain(jellyfin::JellyfinView::fromJson(Json::parse(R"({"Id":"v","Name":"Cine"})")));
        // The type is set by the mapper, as the JSON has none. The image tags are present but
        // empty, while the other fields stay unset, including the media sources and backdrops that
        // an empty item gets as empty lists.
        QCOMPARE(bare,
                 (MediaItem{.id = QStringLiteral("v"),
                            .name = QStringLiteral("Cine"),
                            .type = QStringLiteral("CollectionFolder"),
                            .imageTags = OrderedMap<QString>{}}));
        const auto tagged = JellyfinViewMapper::toDomain(jellyfin::JellyfinView::fromJson(Json::parse(
            R"({"Id":"v","Name":"Series","CollectionType":"tvshows","ImageTags":{"Primary":"t1","Logo":"l"}})")));
        // Only the Primary tag is carried over; Logo is dropped.
        QCOMPARE(
            tagged.imageTags,
            std::optional<OrderedMap<QString>>(OrderedMap<QString>{{QStringLiteral("Primary"), QStringLiteral("t1")}}));
        QCOMPARE(tagged.collectionType, std::optional<QString>(QStringLiteral("tvshows")));
    }

    void playbackInformationPassesThrough()
    {
        const auto info = JellyfinPlaybackInfoMapper::toDomain(jellyfin::JellyfinPlaybackInfo::fromJson(Json::parse(
            R"({"MediaSources":[{"Id":"a","TranscodingUrl":"/v","SupportsTranscoding":true}],"ErrorCode":"NoCompatibleStream"})")));
        QCOMPARE(info.mediaSources.size(), 1);
        QCOMPARE(info.mediaSources.first().transcodingUrl, std::optional<QString>(QStringLiteral("/v")));
        // A missing flag reads as false, while the missing playSessionId below stays unset.
        QCOMPARE(info.mediaSources.first().supportsDirectPlay, std::optional<bool>(false));
        QCOMPARE(info.errorCode, std::optional<QString>(QStringLiteral("NoCompatibleStream")));
        QVERIFY(!info.playSessionId);
    }
};

QTEST_GUILESS_MAIN(TestJellyfinMapper)
#include "test_jellyfin_mapper.moc"
