/*
 * Checks how Jellyfin answers become typed records when the JSON is loose: numbers sent as text,
 * wrong kinds, nulls, repeated keys, stray list elements. The table-driven tests feed one small
 * document per row to a reader and compare the outcome with the expected columns. They read each
 * document twice, once from a parsed nlohmann tree and once through a JsonBody over a compact
 * document, and both records must be equal. The last test does the same with the fake server's
 * fixtures. The expected dates depend on the time zone that main sets before the tests run.
 */
#include "app/jellyfin_api/jellyfin_models.h"
#include "platform/http/json_document.h"
#include "support/fake_media_server.h"

#include <QtTest>

#include <ctime>
#include <functional>
#include <map>

using namespace velmo::jellyfin;
using velmo::http::JsonBody;
using Json = nlohmann::ordered_json;

namespace {

// The text as the HTTP layer hands over a big answer: a compact document, read through views.
JsonBody compactAnswer(const QByteArray &json)
{
    // A refused document ends the whole run. If it went on as an empty JsonBody, the readers would
    // quietly turn it into a default record.
    auto document = velmo::http::JsonDocument::compact(json);
    if (!document)
        qFatal("the fast parser refused %s", json.constData());
    return JsonBody(std::move(document));
}

// The show overloads bring each kind of field to one text, so a single expected column serves them
// all. A missing value reads "none", which differs from an empty text, so a row must not use
// "none" as a real value.
QString show(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("none");
}
QString show(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}
QString show(const std::optional<double> &v)
{
    // Seventeen significant digits tell any two doubles apart, so 0.667 shows as
    // 0.66700000000000004 while 1 stays "1".
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("none");
}
QString show(const std::optional<velmo::DateTime> &v)
{
    return v ? v->toIso8601() : QStringLiteral("none");
}
QString show(bool v)
{
    // A plain integer would also land in this overload by implicit conversion and print as true or
    // false, so counts go through QString::number instead.
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString show(const QStringList &v)
{
    // Elements are joined without quotes, so the rows keep commas out of their values: "a, b" as
    // one element would look like two.
    return u'[' + v.join(QStringLiteral(", ")) + u']';
}
QString show(const JellyfinTextMap &v)
{
    // Entries are taken in stored order and not sorted, so the expected text also checks the order
    // of the keys.
    QStringList parts;
    for (const auto &[key, value] : v.entries)
        parts.append(key + QStringLiteral(": ") + value);
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

// The item's field, as text, by its JSON key.
QString itemField(const JellyfinItem &item, const QString &key)
{
    // Built once, on the first call. The lambdas capture nothing and get the item as an argument,
    // so one table serves every row.
    static const std::map<QString, std::function<QString(const JellyfinItem &)>> fields = {
        {QStringLiteral("Id"), [](const JellyfinItem &i) { return i.id; }},
        {QStringLiteral("Name"), [](const JellyfinItem &i) { return i.name; }},
        {QStringLiteral("Type"), [](const JellyfinItem &i) { return show(i.type); }},
        {QStringLiteral("Overview"), [](const JellyfinItem &i) { return show(i.overview); }},
        {QStringLiteral("IndexNumber"), [](const JellyfinItem &i) { return show(i.indexNumber); }},
        {QStringLiteral("RunTimeTicks"), [](const JellyfinItem &i) { return show(i.runTimeTicks); }},
        {QStringLiteral("PrimaryImageAspectRatio"),
         [](const JellyfinItem &i) { return show(i.primaryImageAspectRatio); }},
        {QStringLiteral("IsFolder"), [](const JellyfinItem &i) { return show(i.isFolder); }},
        {QStringLiteral("PremiereDate"), [](const JellyfinItem &i) { return show(i.premiereDate); }},
        {QStringLiteral("ImageTags"), [](const JellyfinItem &i) { return show(i.imageTags); }},
        {QStringLiteral("ImageBlurHashes"), [](const JellyfinItem &i) { return show(i.imageBlurHashes); }},
        {QStringLiteral("Artists"), [](const JellyfinItem &i) { return show(i.artists); }},
        {QStringLiteral("AlbumArtists"), [](const JellyfinItem &i) { return show(i.albumArtists); }},
        {QStringLiteral("BackdropImageTags"), [](const JellyfinItem &i) { return show(i.backdropImageTags); }},
        {QStringLiteral("MediaSources"),
         [](const JellyfinItem &i) {
             // Ids alone are enough to show which elements were kept and in what order.
             QStringList ids;
             for (const auto &s : i.mediaSources)
                 ids.append(s.id);
             return show(ids);
         }},
        {QStringLiteral("ArtistItems"),
         [](const JellyfinItem &i) {
             // A reference without a name still takes a place in the list, as "none", so it can be
             // told from an element that was dropped.
             QStringList names;
             for (const auto &a : i.artistItems)
                 names.append(show(a.name));
             return show(names);
         }},
        {QStringLiteral("UserData"),
         [](const JellyfinItem &i) {
             // Tells an absent record ("none") from one that is present with default values
             // ("playCount=0").
             return i.userData ? QStringLiteral("playCount=%1").arg(i.userData->playCount) : QStringLiteral("none");
         }},
    };
    // at() throws for a key that isn't in the table, so a row for a new field needs its entry
    // above first.
    return fields.at(key)(item);
}

} // namespace

// Qt Test runs the private slots in declared order. A slot ending in _data is no test of its own:
// it fills a table, and the slot of the same name without the suffix then runs once per row.
class TestJellyfinModels : public QObject {
    Q_OBJECT

private slots:
    void itemFields_data();
    void itemFields();
    void emptyAndNonObjectInputs();
    void rawKeepsTheWholeObject();
    void userData_data();
    void userData();
    void queryResultCount_data();
    void queryResultCount();
    void otherRecords();
    void fixturesRead();
};

void TestJellyfinModels::itemFields_data()
{
    // QFETCH finds the columns by these names and types, so a change here must be made in
    // itemFields() too.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // The JSON stays as bytes and is not built as a tree, so a repeated key or a number like 1e30
    // reaches both parsers as written.
    const auto row = [](const char *name, const char *json, const char *key, const QString &expected) {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(key) << expected;
    };
    // Integers.
    row("int: real truncated", R"({"IndexNumber":3.9})", "IndexNumber", QStringLiteral("3"));
    // Rounding down would give -3; the fraction is cut off instead.
    row("int: negative real toward zero", R"({"IndexNumber":-2.5})", "IndexNumber", QStringLiteral("-2"));
    row("int: text", R"({"IndexNumber":"7"})", "IndexNumber", QStringLiteral("7"));
    // Blanks around the number and a leading plus are accepted in a text.
    row("int: text with blanks and sign", R"({"IndexNumber":" +7 "})", "IndexNumber", QStringLiteral("7"));
    row("int: negative text", R"({"IndexNumber":"-12"})", "IndexNumber", QStringLiteral("-12"));
    row("int: word", R"({"IndexNumber":"seven"})", "IndexNumber", QStringLiteral("none"));
    // A text must hold a whole number: "3.0" is refused, although the JSON number 3.9 above is
    // accepted and cut to 3.
    row("int: text real", R"({"IndexNumber":"3.0"})", "IndexNumber", QStringLiteral("none"));
    row("int: boolean", R"({"IndexNumber":true})", "IndexNumber", QStringLiteral("none"));
    row("int: list", R"({"IndexNumber":[1]})", "IndexNumber", QStringLiteral("none"));
    row("int: null", R"({"IndexNumber":null})", "IndexNumber", QStringLiteral("none"));
    // Converting a double this large to a 64-bit integer is undefined in C++, so the range has to
    // be checked before the cast. The result is none, not a clamped number.
    row("int: real beyond range", R"({"IndexNumber":1e30})", "IndexNumber", QStringLiteral("none"));
    row("int: text beyond range", R"({"IndexNumber":"99999999999999999999"})", "IndexNumber", QStringLiteral("none"));
    // This is the largest unsigned 64-bit value, and a plain cast to qint64 would turn it into -1.
    row("int: unsigned beyond range", R"({"RunTimeTicks":18446744073709551615})", "RunTimeTicks",
        QStringLiteral("none"));
    // Too large for 32 bits, so a narrowing anywhere on the way would show.
    row("int: large ticks", R"({"RunTimeTicks":72345678900})", "RunTimeTicks", QStringLiteral("72345678900"));
    // Reals.
    row("real: integer", R"({"PrimaryImageAspectRatio":1})", "PrimaryImageAspectRatio", QStringLiteral("1"));
    row("real: text", R"({"PrimaryImageAspectRatio":"0.667"})", "PrimaryImageAspectRatio",
        QStringLiteral("0.66700000000000004"));
    row("real: text with exponent", R"({"PrimaryImageAspectRatio":"1e3"})", "PrimaryImageAspectRatio",
        QStringLiteral("1000"));
    row("real: word", R"({"PrimaryImageAspectRatio":"wide"})", "PrimaryImageAspectRatio", QStringLiteral("none"));
    // Common number parsers accept "nan". NaN is unequal even to itself, so a record holding one
    // could fail to equal its own copy.
    row("real: nan text", R"({"PrimaryImageAspectRatio":"nan"})", "PrimaryImageAspectRatio", QStringLiteral("none"));
    // C's strtod would read this as 16; here a text has to be decimal.
    row("real: hex text", R"({"PrimaryImageAspectRatio":"0x10"})", "PrimaryImageAspectRatio", QStringLiteral("none"));
    row("real: boolean", R"({"PrimaryImageAspectRatio":false})", "PrimaryImageAspectRatio", QStringLiteral("none"));
    // Texts.
    row("text: number", R"({"Id":42})", "Id", QStringLiteral("42"));
    row("text: real", R"({"Id":4.5})", "Id", QStringLiteral("4.5"));
    row("text: boolean", R"({"Type":true})", "Type", QStringLiteral("true"));
    // A list isn't dropped either: it is written out as compact JSON, without blanks.
    row("text: list becomes its JSON", R"({"Overview":["a",1]})", "Overview", QStringLiteral(R"(["a",1])"));
    // Id and Name are plain texts, so null and missing both give an empty text. Overview is
    // optional and keeps the difference, so its null gives none.
    row("text: null id is empty", R"({"Id":null})", "Id", QString());
    row("text: missing name is empty", R"({})", "Name", QString());
    row("text: null overview", R"({"Overview":null})", "Overview", QStringLiteral("none"));
    // A lookup that stops at the first match would answer "first". The tree keeps the last value,
    // and the compact document has to agree.
    row("text: key twice, the last counts", R"({"Name":"first","Id":"i","Name":"last"})", "Name",
        QStringLiteral("last"));
    // Flags.
    row("flag: text true", R"({"IsFolder":"true"})", "IsFolder", QStringLiteral("false"));
    row("flag: number 1", R"({"IsFolder":1})", "IsFolder", QStringLiteral("false"));
    row("flag: true", R"({"IsFolder":true})", "IsFolder", QStringLiteral("true"));
    // Date-times.
    row("date: seven fractional digits", R"({"PremiereDate":"2023-05-01T12:34:56.1234567Z"})", "PremiereDate",
        QStringLiteral("2023-05-01T12:34:56.123456Z"));
    // The offset is taken off to reach UTC: 14:34:56 at +02:00 is 12:34:56Z.
    row("date: offset", R"({"PremiereDate":"2023-05-01T14:34:56+02:00"})", "PremiereDate",
        QStringLiteral("2023-05-01T12:34:56.000Z"));
    // A bare date means local midnight. In the zone set by main, 1 May has summer time, two hours
    // ahead of UTC, so the instant is 22:00 on 30 April.
    row("date: no zone is local time", R"({"PremiereDate":"2023-05-01"})", "PremiereDate",
        QStringLiteral("2023-04-30T22:00:00.000Z"));
    // Year 1 is kept as a real value and does not turn into none.
    row("date: server zero date", R"({"PremiereDate":"0001-01-01T00:00:00.0000000Z"})", "PremiereDate",
        QStringLiteral("0001-01-01T00:00:00.000Z"));
    row("date: word", R"({"PremiereDate":"soon"})", "PremiereDate", QStringLiteral("none"));
    row("date: empty", R"({"PremiereDate":""})", "PremiereDate", QStringLiteral("none"));
    // The digits look like a date, but a date has to come as text.
    row("date: number", R"({"PremiereDate":20230501})", "PremiereDate", QStringLiteral("none"));
    // Maps, in document order.
    row("text map: non-texts left out", R"({"ImageTags":{"Primary":"p","Logo":5,"Thumb":null}})", "ImageTags",
        QStringLiteral("{Primary: p}"));
    row("text map: order kept", R"({"ImageTags":{"Thumb":"t","Primary":"p"}})", "ImageTags",
        QStringLiteral("{Thumb: t, Primary: p}"));
    row("text map: list", R"({"ImageTags":["p"]})", "ImageTags", QStringLiteral("{}"));
    // The later value "q" replaces "p" but stays where the key first stood, so Primary still comes
    // before Thumb.
    row("text map: key twice keeps its first place", R"({"ImageTags":{"Primary":"p","Thumb":"t","Primary":"q"}})",
        "ImageTags", QStringLiteral("{Primary: q, Thumb: t}"));
    // In Primary, "x" is passed over because 5 is no text, "a" gives h1 and "b" is no longer
    // needed. Logo is dropped because its value is not an object.
    row("blur hashes: first text of each kind",
        R"({"ImageBlurHashes":{"Primary":{"x":5,"a":"h1","b":"h2"},"Logo":"flat","Backdrop":{"k":"hb"}}})",
        "ImageBlurHashes", QStringLiteral("{Primary: h1, Backdrop: hb}"));
    row("blur hashes: document order", R"({"ImageBlurHashes":{"Backdrop":{"k":"hb"},"Primary":{"a":"hp"}}})",
        "ImageBlurHashes", QStringLiteral("{Backdrop: hb, Primary: hp}"));
    row("blur hashes: inner without texts", R"({"ImageBlurHashes":{"Primary":{"x":1,"y":null}}})", "ImageBlurHashes",
        QStringLiteral("{}"));
    row("blur hashes: not an object", R"({"ImageBlurHashes":"x"})", "ImageBlurHashes", QStringLiteral("{}"));
    // The repeated "a" holds the first place with its last value, h1. Scanning for the first text
    // without settling the repeat would skip 5 and wrongly stop at h2.
    row("blur hashes: inner key twice", R"({"ImageBlurHashes":{"Primary":{"a":5,"b":"h2","a":"h1"}}})",
        "ImageBlurHashes", QStringLiteral("{Primary: h1}"));
    // Lists.
    row("records: only objects", R"({"MediaSources":[{"Id":"a"},1,"x",{"Id":"b"}]})", "MediaSources",
        QStringLiteral("[a, b]"));
    row("records: not a list", R"({"MediaSources":{"Id":"a"}})", "MediaSources", QStringLiteral("[]"));
    // The second element is an object and is kept without a name; 7 is no object and is dropped.
    row("records: artist refs", R"({"ArtistItems":[{"Name":"A","Id":"1"},{"Id":"2"},7]})", "ArtistItems",
        QStringLiteral("[A, none]"));
    // Only objects whose Name is a text count: the 5 is not converted, and the bare "B" is left
    // out.
    row("names: only text names", R"({"AlbumArtists":[{"Name":"A"},{"Name":5},"B"]})", "AlbumArtists",
        QStringLiteral("[A]"));
    row("texts: others skipped", R"({"Artists":["a",1,null,"b"]})", "Artists", QStringLiteral("[a, b]"));
    // A single text is not turned into a list of one.
    row("texts: a text is no list", R"({"Artists":"a"})", "Artists", QStringLiteral("[]"));
    row("texts: null", R"({"BackdropImageTags":null})", "BackdropImageTags", QStringLiteral("[]"));
    // Nested record.
    row("user data: not an object", R"({"UserData":"x"})", "UserData", QStringLiteral("none"));
    // An empty object still yields a record, so its presence can be told from a missing one.
    row("user data: empty object", R"({"UserData":{}})", "UserData", QStringLiteral("playCount=0"));
}

void TestJellyfinModels::itemFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto item = JellyfinItem::fromJson(Json::parse(json.constBegin(), json.constEnd()));
    QCOMPARE(itemField(item, key), expected);
    // Read through views of a compact document, the record is the same, raw object included.
    const auto fromAnswer = JellyfinItem::fromJson(compactAnswer(json));
    QCOMPARE(itemField(fromAnswer, key), expected);
    // Comparing whole records also catches a difference in a field that the row doesn't name.
    QCOMPARE(fromAnswer, item);
}

void TestJellyfinModels::emptyAndNonObjectInputs()
{
    const JellyfinItem empty = JellyfinItem::fromJson(Json::object());
    QCOMPARE(empty, JellyfinItem{});
    QCOMPARE(empty.id, QString());
    QCOMPARE(empty.type, std::nullopt);
    QCOMPARE(empty.premiereDate, std::nullopt);
    QVERIFY(empty.mediaSources.empty() && empty.imageTags.isEmpty() && !empty.isFolder && !empty.userData);
    // raw points to an empty object and is not null, so it can be dereferenced even when nothing
    // was read.
    QCOMPARE(*empty.raw, Json::object());

    // Whatever the readers are handed, they answer and never throw.
    for (const Json &odd :
         {Json::array({1, 2}), Json("text"), Json(5), Json(nullptr), Json(true), Json(Json::value_t::discarded)}) {
        // The discarded value in this list is what nlohmann's parser returns on bad input when
        // told not to throw, so a failed parse can be handed to a reader as it is.
        QCOMPARE(JellyfinItem::fromJson(odd), JellyfinItem{});
        QCOMPARE(JellyfinUserData::fromJson(odd), JellyfinUserData{});
        QCOMPARE(JellyfinAuthResult::fromJson(odd), JellyfinAuthResult{});
        // With no items to count, the total is a known 0, not an unknown one.
        QCOMPARE(JellyfinQueryResult<JellyfinItem>::fromJson(odd, &JellyfinItem::fromJson).totalRecordCount,
                 std::optional<qint64>(0));
        QCOMPARE(JellyfinPlaybackInfo::fromJson(odd), JellyfinPlaybackInfo{});
    }
    // The default JsonBody holds no document at all; the others hold valid JSON that is not an
    // object.
    for (const JsonBody &odd :
         {JsonBody(), compactAnswer("[1,2]"), compactAnswer(R"("text")"), compactAnswer("null")}) {
        QCOMPARE(JellyfinItem::fromJson(odd), JellyfinItem{});
        QCOMPARE(*JellyfinItem::fromJson(odd).raw, Json::object());
        QCOMPARE(JellyfinAuthResult::fromJson(odd), JellyfinAuthResult{});
        QCOMPARE(JellyfinQueryResult<JellyfinItem>::fromJson(odd).totalRecordCount, std::optional<qint64>(0));
        QVERIFY(JellyfinItem::listFromJson(odd).empty());
    }
}

void TestJellyfinModels::rawKeepsTheWholeObject()
{
    // Zeta stands before Alpha on purpose for the dump check: sorting the keys would change the
    // text.
    const Json json = Json::parse(
        R"({"Id":"a","Zeta":1,"Alpha":{"Nested":[1.5]},"Configuration":{"AudioLanguagePreference":"spa"}})");
    const auto item = JellyfinItem::fromJson(json);
    QCOMPARE(*item.raw, json);
    QCOMPARE(QString::fromStdString(item.raw->dump()), QString::fromStdString(json.dump())); // order too
    const auto user = JellyfinUser::fromJson(json);
    QCOMPARE((*user.raw)["Configuration"]["AudioLanguagePreference"], Json("spa"));
    const auto copy = item;
    QCOMPARE(copy, item);

    // Read from an answer, the raw object is a view that keeps the answer alive.
    JsonBody answer = compactAnswer(QByteArray::fromStdString(Json::array({json, {{"Id", "b"}}}).dump()));
    const auto items = JellyfinItem::listFromJson(answer);
    // With the body gone, the checks below can rely only on what the items hold themselves.
    answer.reset();
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(QString::fromStdString(items[0].raw->dump()), QString::fromStdString(json.dump()));
    // One raw is a view into a compact document and the other comes from a tree, so equality has
    // to go by content.
    QCOMPARE(items[0], item);
    QVERIFY(items[1] != item);
}

void TestJellyfinModels::userData_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // position|playCount|favourite|likes|played|lastPlayed
    QTest::newRow("missing all") << QByteArray("{}") << QStringLiteral("none|0|false|none|false|none");
    // Likes has three states. A value of the wrong kind therefore gives none, while a real false,
    // two rows below, stays false.
    QTest::newRow("likes text true") << QByteArray(R"({"Likes":"true"})")
                                     << QStringLiteral("none|0|false|none|false|none");
    QTest::newRow("likes number 1") << QByteArray(R"({"Likes":1})") << QStringLiteral("none|0|false|none|false|none");
    QTest::newRow("likes false") << QByteArray(R"({"Likes":false})") << QStringLiteral("none|0|false|false|false|none");
    QTest::newRow("favourite as text") << QByteArray(R"({"IsFavorite":"true","Played":1})")
                                       << QStringLiteral("none|0|false|none|false|none");
    // Both loose forms in one record: the position comes from a text, and 2.7 plays become 2.
    QTest::newRow("numbers as text and reals")
        << QByteArray(R"({"PlaybackPositionTicks":"18000000000","PlayCount":2.7,"IsFavorite":true,"Played":true})")
        << QStringLiteral("18000000000|2|true|none|true|none");
    QTest::newRow("null play count") << QByteArray(
        R"({"PlayCount":null,"LastPlayedDate":"2025-10-30T22:10:41.1234567Z"})")
                                     << QStringLiteral("none|0|false|none|false|2025-10-30T22:10:41.123456Z");
}

void TestJellyfinModels::userData()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const auto d = JellyfinUserData::fromJson(Json::parse(json.constBegin(), json.constEnd()));
    QCOMPARE(JellyfinUserData::fromJson(compactAnswer(json)), d);
    // show has no overload for an optional bool, so the value is unwrapped here, which keeps false
    // apart from none.
    const QString likes = d.likes ? show(*d.likes) : QStringLiteral("none");
    QCOMPARE(QStringList({show(d.playbackPositionTicks), QString::number(d.playCount), show(d.isFavorite), likes,
                          show(d.played), show(d.lastPlayedDate)})
                 .join(u'|'),
             expected);
}

void TestJellyfinModels::queryResultCount_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("total"); // -1: unknown
    QTest::addColumn<qint64>("skipped");
    // Without a total, the elements of the list are counted, skipped ones included: two records
    // and one stray 3 make 3.
    QTest::newRow("skipped elements still count")
        << QByteArray(R"({"Items":[{"Id":"a"},{"Id":"b"},3]})") << 2 << qint64(3) << qint64(1);
    QTest::newRow("empty page") << QByteArray("{}") << 0 << qint64(0) << qint64(0);
    QTest::newRow("total as text") << QByteArray(R"({"Items":[],"TotalRecordCount":"12"})") << 0 << qint64(12)
                                   << qint64(0);
    QTest::newRow("total as real") << QByteArray(R"({"Items":[{}],"TotalRecordCount":40.0})") << 1 << qint64(40)
                                   << qint64(0);
    // A null total is treated like a missing one and falls back to the count of elements, here 1.
    QTest::newRow("null total") << QByteArray(R"({"Items":[{}],"TotalRecordCount":null})") << 1 << qint64(1)
                                << qint64(0);
    QTest::newRow("items not a list") << QByteArray(R"({"Items":{"Id":"a"}})") << 0 << qint64(0) << qint64(0);
    // The largest total that is accepted, 2^31 - 1. One more, two rows below, makes the total
    // unknown.
    QTest::newRow("largest total") << QByteArray(R"({"Items":[],"TotalRecordCount":2147483647})") << 0
                                   << qint64(2147483647) << qint64(0);
    // A total that is present but negative is unknown. It does not fall back to the one element,
    // as null does.
    QTest::newRow("negative total") << QByteArray(R"({"Items":[{}],"TotalRecordCount":-5})") << 1 << qint64(-1)
                                    << qint64(0);
    QTest::newRow("total past 31 bits") << QByteArray(R"({"Items":[],"TotalRecordCount":2147483648})") << 0
                                        << qint64(-1) << qint64(0);
    // This still fits in 64 bits, so it is the limit on totals that refuses it, not a failed
    // conversion.
    QTest::newRow("huge total") << QByteArray(R"({"Items":[],"TotalRecordCount":4611686018427387904})") << 0
                                << qint64(-1) << qint64(0);
}

void TestJellyfinModels::queryResultCount()
{
    QFETCH(QByteArray, json);
    QFETCH(int, items);
    QFETCH(qint64, total);
    QFETCH(qint64, skipped);
    // The tree overload is given the reader for the elements; the JsonBody overload used below
    // needs none.
    const auto page = JellyfinQueryResult<JellyfinItem>::fromJson(Json::parse(json.constBegin(), json.constEnd()),
                                                                  &JellyfinItem::fromJson);
    QCOMPARE(int(page.items.size()), items);
    QCOMPARE(page.totalRecordCount.value_or(-1), total);
    QCOMPARE(page.skippedItems, skipped);
    QCOMPARE(JellyfinQueryResult<JellyfinItem>::fromJson(compactAnswer(json)), page);
}

void TestJellyfinModels::otherRecords()
{
    // A User that is not an object gives a default user whose raw is an empty object, and the
    // numeric ServerId becomes text.
    const auto auth = JellyfinAuthResult::fromJson(Json::parse(R"({"User":"ana","ServerId":7})"));
    QCOMPARE(auth.user, JellyfinUser{});
    QCOMPARE(*auth.user.raw, Json::object());
    QCOMPARE(auth.accessToken, QString());
    QCOMPARE(auth.serverId, QStringLiteral("7"));

    // The single tag of a view follows the rule for text fields, so 5 becomes "5"; the ImageTags
    // map of an item would drop it.
    QCOMPARE(JellyfinView::fromJson(Json::parse(R"({"ImageTags":{"Primary":5}})")).primaryImageTag,
             QStringLiteral("5"));
    QCOMPARE(JellyfinView::fromJson(Json::parse(R"({"ImageTags":["p"]})")).primaryImageTag, std::nullopt);
    QCOMPARE(JellyfinView::fromJson(Json::parse(R"({"Id":null,"Name":3})")).name, QStringLiteral("3"));

    const auto state = JellyfinQuickConnectState::fromJson(Json::parse(R"({"Authenticated":"yes","Code":123456})"));
    QCOMPARE(state.authenticated, false);
    QCOMPARE(state.code, QStringLiteral("123456"));
    QCOMPARE(state.secret, QString());

    // Loose values inside a nested list follow the same rules: the index comes from text, 5.1
    // channels become 5, and the null stream is dropped.
    const auto source = JellyfinMediaSource::fromJson(Json::parse(
        R"({"Size":"2147483648123","SupportsDirectPlay":"true","MediaStreams":[{"Index":"1","Channels":5.1,"IsDefault":true},null]})"));
    QCOMPARE(source.id, QString());
    QCOMPARE(source.size, 2147483648123);
    QVERIFY(!source.supportsDirectPlay);
    QCOMPARE(source.mediaStreams.size(), size_t(1));
    QCOMPARE(source.mediaStreams[0].index, 1);
    QCOMPARE(source.mediaStreams[0].channels, 5);
    QVERIFY(source.mediaStreams[0].isDefault);

    // This id is optional, so a missing one is none and not an empty text as in an item.
    QCOMPARE(JellyfinSystemInfo::fromJson(Json::object()).id, std::nullopt);

    // The delimiter j is needed because the name ends in a parenthesis followed by a quote, which
    // would close a plain raw string early.
    const Json profile = Json::parse(R"j({"Name":"Korvel Velmo (MPV)","Zeta":0.5,"Alpha":[]})j");
    QCOMPARE(QString::fromStdString(JellyfinDeviceProfile(profile).toJson().dump()),
             QString::fromStdString(profile.dump()));
}

void TestJellyfinModels::fixturesRead()
{
    // Recorded-shape answers read without surprises.
    const auto movie = JellyfinItem::fromJson(velmo::test::FakeMediaServer::fixture(QStringLiteral("item_movie")));
    QCOMPARE(movie.type, QStringLiteral("Movie"));
    QCOMPARE(movie.productionYear, 2019);
    QCOMPARE(show(movie.dateCreated), QStringLiteral("2024-05-17T21:14:03.876543Z"));
    // The keys come in document order, which is not alphabetical here.
    QCOMPARE(movie.imageBlurHashes.keys(),
             QStringList({QStringLiteral("Backdrop"), QStringLiteral("Primary"), QStringLiteral("Logo")}));
    QCOMPARE(movie.imageBlurHashes.value(QStringLiteral("Primary")), QStringLiteral("dLFiMCWB00of~qj[RjWB9Fay%May"));
    QCOMPARE(movie.mediaSources.size(), size_t(1));
    QCOMPARE(movie.mediaSources[0].mediaStreams[1].language, QStringLiteral("spa"));
    QCOMPARE(movie.userData->playbackPositionTicks, 18000000000);
    QCOMPARE(movie.primaryImageAspectRatio, 0.6666666666666666);

    // Each answer read by every reader gives the same records from a compact document as from
    // its tree.
    for (const char *name : {"item_movie", "items_page", "playback_info", "authenticate_by_name", "users_me",
                             "user_views", "system_info_public", "quick_connect_initiate", "user_data"}) {
        // The compact document is made from the tree's own dump, so both sides start from the same
        // content.
        const Json tree = velmo::test::FakeMediaServer::fixture(QLatin1String(name));
        const JsonBody answer = compactAnswer(QByteArray::fromStdString(tree.dump()));
        // Readers also get answers of another shape, such as system_info_public read as an item.
        // What matters then is that both ways give the same result.
        QCOMPARE(JellyfinItem::fromJson(answer), JellyfinItem::fromJson(tree));
        QCOMPARE(JellyfinQueryResult<JellyfinItem>::fromJson(answer),
                 JellyfinQueryResult<JellyfinItem>::fromJson(tree, &JellyfinItem::fromJson));
        QCOMPARE(JellyfinQueryResult<JellyfinView>::fromJson(answer),
                 JellyfinQueryResult<JellyfinView>::fromJson(tree, &JellyfinView::fromJson));
        QCOMPARE(JellyfinPlaybackInfo::fromJson(answer), JellyfinPlaybackInfo::fromJson(tree));
        QCOMPARE(JellyfinAuthResult::fromJson(answer), JellyfinAuthResult::fromJson(tree));
        QCOMPARE(JellyfinUser::fromJson(answer), JellyfinUser::fromJson(tree));
        QCOMPARE(JellyfinSystemInfo::fromJson(answer), JellyfinSystemInfo::fromJson(tree));
        QCOMPARE(JellyfinQuickConnectState::fromJson(answer), JellyfinQuickConnectState::fromJson(tree));
        QCOMPARE(JellyfinUserData::fromJson(answer), JellyfinUserData::fromJson(tree));
    }
}

// Written out by hand so that the zone can be set before Qt or a test asks for local time. In the
// POSIX form the sign is reversed: CET-1 is one hour ahead of UTC. The rule carries its own switch
// dates, so no zone database is needed.
int main(int argc, char **argv)
{
    // Dates without a zone are local time: fix the zone (CET, CEST in summer).
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library read TZ again, so it has to follow the qputenv.
    tzset();
    QCoreApplication app(argc, argv);
    TestJellyfinModels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jellyfin_models.moc"
