/*
 * Pins the stored form of download records and smart download rules: how ids are built and read
 * back, which JSON is accepted, what a round trip keeps, and what equality looks at. Data-driven
 * tests pair a _data function, which fills a table, with a function of the same name that runs
 * once per row. The record tests start from minimalRecord, to which single keys are added or
 * changed, or from fullRecord, which has its optional fields filled. Reading reports bad input by
 * throwing FormatError, so the tests check for either a value or that exception.
 */
#include "app/core/media/download_item.h"
#include "app/core/media/smart_download_rule.h"
#include "platform/result/failure.h"

#include <QtTest>

using namespace velmo;
using namespace velmo::media;
using settings::QualityProfile;
using Json = nlohmann::ordered_json;

// The data columns carry their values through Qt's meta-type system, which has to know these
// types. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(velmo::settings::QualityProfile)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Holds four texts and leaves the rest out, so a test that changes one key knows which change
// caused the result.
Json minimalRecord()
{
    return Json{
        {"id", "YWJjfDQyfGhpZ2g"}, {"mediaItemId", "42"}, {"title", "Pilot"}, {"createdAt", "2024-05-01T10:20:30.000"}};
}

// Fills the 17 fields that are saved plus activity and bytesPerSecond, which are not. The round
// trip can then show that exactly those two are lost.
DownloadItem fullRecord()
{
    DownloadItem d;
    d.id = downloadId(QStringLiteral("abc"), QStringLiteral("42"), QualityProfile::high);
    d.mediaItemId = QStringLiteral("42");
    d.title = QStringLiteral("Pilot");
    d.seriesId = QStringLiteral("s1");
    d.isSmartDownload = true;
    d.seriesName = QStringLiteral("Show");
    d.subtitle = QStringLiteral("S1 E1");
    d.localFilePath = QStringLiteral("/docs/downloads/YWJjfDQyfGhpZ2g.mp4");
    d.localImagePath = QStringLiteral("/docs/downloads/images/YWJjfDQyfGhpZ2g.jpg");
    d.mediaItemJson = Json{{"Id", "42"}, {"Name", "Pilot"}, {"UserData", {{"Played", false}}}};
    d.status = DownloadStatus::downloading;
    // Agrees with the byte counts below: 1000 of 4000 is 0.25.
    d.progress = 0.25;
    d.downloadedBytes = 1000;
    d.totalBytes = 4000;
    d.activity = DownloadActivity::transferring;
    d.bytesPerSecond = 512.5;
    d.qualityLabel = QStringLiteral("High (1080p - 20 Mbps)");
    // The microseconds are not zero, so a text form that dropped or rounded them would be noticed.
    d.createdAt = *DateTime::fromFields(2024, 5, 1, 10, 20, 30, 123456, DateTime::Zone::Local);
    d.errorMessage = QStringLiteral("Connection lost");
    return d;
}

// ordered_json keeps its members in the order of insertion, so the joined text pins the order of
// the keys as well as their names.
QString keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys.append(QString::fromStdString(key));
    return keys.join(u',');
}

} // namespace

class TestDownloadRecords : public QObject {
    Q_OBJECT

private slots:
    void downloadIdsCarryTheirSourceAndPreset_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QualityProfile>("preset");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << "abc"
                               << "42" << QualityProfile::high << "YWJjfDQyfGhpZ2g";
        // The item id contains the separator itself, yet the source must read back as "abc" and
        // the preset as low. The two have to be taken from the outer ends, not by counting parts.
        QTest::newRow("item id with a bar") << "abc"
                                            << "a|b" << QualityProfile::low << "YWJjfGF8Ynxsb3c";
        // A source id may itself contain colons, slashes and an at sign; these must survive the
        // trip through the id.
        QTest::newRow("address as source id")
            << "u@http://h:8096"
            << "ep 7" << QualityProfile::veryLow << "dUBodHRwOi8vaDo4MDk2fGVwIDd8dmVyeUxvdw";
        QTest::newRow("non-ASCII source id")
            << QStringLiteral("ñu") << "x" << QualityProfile::medium << "w7F1fHh8bWVkaXVt";
    }
    void downloadIdsCarryTheirSourceAndPreset()
    {
        QFETCH(QString, source);
        QFETCH(QString, item);
        QFETCH(QualityProfile, preset);
        QFETCH(QString, id);
        QCOMPARE(downloadId(source, item, preset), id);
        DownloadItem record;
        // Nothing but the id is set, so the source and the preset must both be derived from it.
        record.id = id;
        QCOMPARE(record.serverId(), source);
        QCOMPARE(record.quality(), preset);
    }

    void idsThatDoNotDecodeFallBack_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<QualityProfile>("quality");
        QTest::newRow("not Base64") << "not base64!"
                                    << "" << QualityProfile::direct;
        // Five characters cannot be valid Base64: four make three bytes, and the one left over
        // carries six bits, too few for another byte.
        QTest::newRow("impossible length") << "abcde"
                                           << "" << QualityProfile::direct;
        // Plus and slash belong to the standard alphabet. Ids use the URL-safe one, with minus and
        // underscore in their place, so this text is refused although its length is fine.
        QTest::newRow("standard alphabet") << "a+b/"
                                           << "" << QualityProfile::direct;
        QTest::newRow("not UTF-8") << "__58eHxoaWdo"
                                   << "" << QualityProfile::direct;
        // The fallback works part by part: the source still reads as "abc", and only the unknown
        // preset becomes direct.
        QTest::newRow("unknown preset") << "YWJjfDQyfGJvZ3Vz"
                                        << "abc" << QualityProfile::direct;
        // With no separator the whole decoded text counts as the source, and the preset falls
        // back.
        QTest::newRow("no bar at all") << "cGxhaW4"
                                       << "plain" << QualityProfile::direct;
        QTest::newRow("empty") << ""
                               << "" << QualityProfile::direct;
    }
    void idsThatDoNotDecodeFallBack()
    {
        QFETCH(QString, id);
        QFETCH(QString, serverId);
        QFETCH(QualityProfile, quality);
        DownloadItem record;
        record.id = id;
        QCOMPARE(record.serverId(), serverId);
        QCOMPARE(record.quality(), quality);
    }

    void partialFilesSitBesideTheVideo_data()
    {
        QTest::addColumn<std::optional<QString>>("file");
        QTest::addColumn<std::optional<QString>>("partial");
        // A data cell must have exactly its column's type, so the plain texts are wrapped into
        // optionals first.
        const auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        // The extension is replaced, not added to: x.mp4, x.video and x.mkv all lead to x.part, so
        // files of one folder that differ in extension alone would share a partial file.
        QTest::newRow("mp4") << some("/d/x.mp4") << some("/d/x.part");
        QTest::newRow("video") << some("/d/x.video") << some("/d/x.part");
        QTest::newRow("mkv") << some("/d/x.mkv") << some("/d/x.part");
        // Only the last path segment is searched for a dot. Cutting at the folder's dot would put
        // the partial file somewhere else entirely.
        QTest::newRow("dot only in a folder") << some("/d.v2/file") << some("/d.v2/file.part");
        QTest::newRow("no extension") << some("/d/file") << some("/d/file.part");
        // A dot that opens the name starts no extension, so the suffix is added and the name is
        // kept.
        QTest::newRow("leading dot") << some(".hidden") << some(".hidden.part");
        QTest::newRow("no file") << std::optional<QString>() << std::optional<QString>();
    }
    void partialFilesSitBesideTheVideo()
    {
        QFETCH(std::optional<QString>, file);
        QFETCH(std::optional<QString>, partial);
        DownloadItem record;
        record.localFilePath = file;
        QCOMPARE(record.partialFilePath(), partial);
    }

    void missingOptionalKeysTakeTheirDefaults()
    {
        const DownloadItem d = DownloadItem::fromJson(minimalRecord());
        QCOMPARE(d.status, DownloadStatus::pending);
        QCOMPARE(d.progress, 0.0);
        QCOMPARE(d.downloadedBytes, 0);
        QCOMPARE(d.totalBytes, 0);
        QCOMPARE(d.isSmartDownload, false);
        QCOMPARE(d.qualityLabel, QStringLiteral("Original"));
        QVERIFY(!d.mediaItemJson && !d.activity && !d.seriesId && !d.errorMessage);
        // The text names no zone and is therefore read as local time.
        QCOMPARE(d.createdAt, *DateTime::fromFields(2024, 5, 1, 10, 20, 30, 0, DateTime::Zone::Local));

        // For optional keys null means the same as absent, so this record must equal the one read
        // without them.
        Json withNulls = minimalRecord();
        withNulls["qualityLabel"] = nullptr;
        withNulls["mediaItemJson"] = nullptr;
        withNulls["status"] = nullptr;
        QCOMPARE(DownloadItem::fromJson(withNulls), d);
    }

    void numbersAreReadLeniently()
    {
        Json json = minimalRecord();
        // Fractions are cut off, not rounded: 12.7 becomes 12 and 99.99 becomes 99. In the other
        // direction, the integer 1 is accepted as a progress of 1.0.
        json["downloadedBytes"] = 12.7;
        json["totalBytes"] = 99.99;
        json["progress"] = 1;
        const DownloadItem d = DownloadItem::fromJson(json);
        QCOMPARE(d.downloadedBytes, 12);
        QCOMPARE(d.totalBytes, 99);
        QCOMPARE(d.progress, 1.0);
    }

    // Each row spoils one key of an otherwise readable record. The values are JSON text, so a
    // string carries its own quotes: "resting" in quotes is a string, a bare 7 is a number.
    void unreadableRecordsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text; "-" removes the key
        QTest::newRow("unknown status") << "status"
                                        << R"("resting")";
        // Status names are matched with their case; "Completed" is not "completed".
        QTest::newRow("status in another case") << "status"
                                                << R"("Completed")";
        QTest::newRow("no id") << "id"
                               << "-";
        QTest::newRow("numeric id") << "id"
                                    << "7";
        // Null stands for absent only where a default exists. The title has none, so null is
        // refused just as a missing key would be.
        QTest::newRow("null title") << "title"
                                    << "null";
        QTest::newRow("no createdAt") << "createdAt"
                                      << "-";
        QTest::newRow("createdAt not a date") << "createdAt"
                                              << R"("yesterday")";
        QTest::newRow("item JSON is a list") << "mediaItemJson"
                                             << "[1]";
        QTest::newRow("flag as text") << "isSmartDownload"
                                      << R"("yes")";
        QTest::newRow("progress as text") << "progress"
                                          << R"("0.5")";
        // An optional key may be missing or null, but a value of the wrong type is an error and
        // does not fall back to the default.
        QTest::newRow("path as number") << "localFilePath"
                                        << "3";
    }
    void unreadableRecordsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Json json = minimalRecord();
        // A bare dash is not valid JSON, so this marker can never be mistaken for a value under
        // test.
        if (value == u"-")
            json.erase(key.toStdString());
        else
            json[key.toStdString()] = Json::parse(value.toStdString());
        // Passes only for FormatError or a type derived from it; a raw JSON library error getting
        // out would fail the row.
        QVERIFY_THROWS_EXCEPTION(FormatError, DownloadItem::fromJson(json));
    }

    void recordsRoundTripWithoutTheirLiveState()
    {
        const DownloadItem d = fullRecord();
        const Json json = d.toJson();
        QCOMPARE(keysOf(json),
                 QStringLiteral("id,mediaItemId,title,seriesId,isSmartDownload,seriesName,subtitle,"
                                "localFilePath,localImagePath,mediaItemJson,status,progress,"
                                "downloadedBytes,totalBytes,qualityLabel,createdAt,errorMessage"));
        QCOMPARE(json["status"], Json("downloading"));
        // Local time, with its microseconds, and no zone designator.
        QCOMPARE(json["createdAt"], Json("2024-05-01T10:20:30.123456"));
        const DownloadItem back = DownloadItem::fromJson(json);
        QVERIFY(!back.activity);
        QCOMPARE(back.bytesPerSecond, 0.0);
        // The expectation clears the two live fields and leaves the others alone, so a loss in any
        // saved field shows up here.
        QCOMPARE(back, d.with(&DownloadItem::activity, std::nullopt).with(&DownloadItem::bytesPerSecond, 0.0));

        DownloadItem sparse = DownloadItem::fromJson(minimalRecord());
        const Json sparseJson = sparse.toJson();
        // Empty fields are written as null instead of being left out, so a sparse record has the
        // same 17 keys as a full one.
        QCOMPARE(sparseJson.size(), std::size_t(17));
        QVERIFY(sparseJson["seriesId"].is_null() && sparseJson["mediaItemJson"].is_null()
                && sparseJson["errorMessage"].is_null());
    }

    void equalityLooksAtEveryFieldAndTheItemDeeply()
    {
        const DownloadItem d = fullRecord();
        DownloadItem reordered = d;
        // The same members in another order. ordered_json remembers that order, so equality has to
        // look past it, and the hash must do the same: equal records with different hashes would
        // be lost in a hash table.
        reordered.mediaItemJson = Json{{"UserData", {{"Played", false}}}, {"Name", "Pilot"}, {"Id", "42"}};
        QCOMPARE(reordered, d);
        QCOMPARE(qHash(reordered), qHash(d));

        QVERIFY(d.with(&DownloadItem::mediaItemJson, Json{{"Id", "42"}}) != d);
        // The phase counts in comparisons even though it is never saved, so a listener that
        // compares records can notice a change of phase.
        QVERIFY(d.with(&DownloadItem::activity, DownloadActivity::finalizing) != d);
        QVERIFY(d.with(&DownloadItem::errorMessage, std::nullopt) != d);
        // The same instant shown in UTC is another value.
        QVERIFY(d.with(&DownloadItem::createdAt, d.createdAt.toUtc()) != d);
    }

    void textFormsServeLogs()
    {
        // The log form puts the type's name in front, unlike the stored form, where the status is
        // just "downloading".
        QCOMPARE(textForm(DownloadStatus::waitingForNetwork), QStringLiteral("DownloadStatus.waitingForNetwork"));
        QCOMPARE(textForm(DownloadActivity::waitingForServer), QStringLiteral("DownloadActivity.waitingForServer"));
        const QString text = fullRecord().toString();
        QVERIFY(text.startsWith(QStringLiteral("DownloadItem(id: YWJjfDQyfGhpZ2g, mediaItemId: 42, title: Pilot, ")));
        QVERIFY(text.contains(QStringLiteral(", status: DownloadStatus.downloading, ")));
        QVERIFY(text.endsWith(QStringLiteral(", errorMessage: Connection lost)")));
    }

    void rulesReadStrictlyButPresetsLeniently_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("outcome"); // the preset read, or "error: <message>"
        // A rule of series "x" with the given members after the texts.
        const auto rule = [](const char *tail) -> QString {
            // The fixed part ends in a comma, so the tail must bring at least one member for the
            // text to be valid JSON.
            return QStringLiteral(R"({"serverId":"s","userId":"u","seriesId":"x","seriesName":"Show",)")
                + QString::fromUtf8(tail) + u'}';
        };
        QTest::newRow("high") << rule(R"("episodeCount":3,"quality":"high")") << "high";
        // "ask" names a real preset, but a rule read from storage never keeps it; it is treated
        // like an unknown one and becomes direct.
        QTest::newRow("ask reads as direct") << rule(R"("episodeCount":3,"quality":"ask")") << "direct";
        QTest::newRow("no preset") << rule(R"("episodeCount":3)") << "direct";
        QTest::newRow("unknown preset") << rule(R"("episodeCount":3,"quality":"ultra")") << "direct";
        QTest::newRow("preset not a text") << rule(R"("episodeCount":3,"quality":2)") << "direct";
        // The bound is inclusive: 20 is read, while 0 and 21 are refused further down.
        QTest::newRow("upper bound") << rule(R"("episodeCount":20,"quality":"minimal")") << "minimal";
        QTest::newRow("none") << rule(R"("episodeCount":0)") << "error: Invalid episode count";
        QTest::newRow("too many") << rule(R"("episodeCount":21)") << "error: Invalid episode count";
        // 3.0 is parsed as a real number and refused although its value is whole. This is stricter
        // than the byte counts of download records, which accept fractions and cut them.
        QTest::newRow("real count") << rule(R"("episodeCount":3.0)")
                                    << R"(error: SmartDownloadRule: "episodeCount" is not an integer)";
        // A missing count gives the same message as one of the wrong type, whereas a missing text
        // has a message of its own, as in the next row.
        QTest::newRow("no count") << rule(R"("quality":"high")")
                                  << R"(error: SmartDownloadRule: "episodeCount" is not an integer)";
        QTest::newRow("no series") << QStringLiteral(
            R"({"serverId":"s","userId":"u","seriesName":"Show","episodeCount":3})")
                                   << R"(error: SmartDownloadRule: "seriesId" is missing)";
    }
    void rulesReadStrictlyButPresetsLeniently()
    {
        QFETCH(QString, json);
        QFETCH(QString, outcome);
        QString got;
        // Folds both endings into one text, so that a single column can expect either a preset or
        // a message. Any exception other than FormatError escapes and fails the row.
        try {
            got = settings::name(SmartDownloadRule::fromJson(Json::parse(json.toStdString())).quality);
        } catch (const FormatError &error) {
            got = QStringLiteral("error: ") + error.message();
        }
        QCOMPARE(got, outcome);
    }

    void rulesAreOneRulePerSeriesUserAndSource()
    {
        SmartDownloadRule rule{QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("Show"), 4,
                               QualityProfile::low};
        // The order is source, user, series. Code that removes a rule by its key depends on this
        // form.
        QCOMPARE(rule.key(), QStringLiteral("s|u|x"));
        QCOMPARE(
            QString::fromStdString(rule.toJson().dump()),
            QStringLiteral(
                R"({"serverId":"s","userId":"u","seriesId":"x","seriesName":"Show","episodeCount":4,"quality":"low"})"));
        SmartDownloadRule other = rule;
        other.episodeCount = 9;
        other.seriesName = QStringLiteral("Renamed");
        // Equality and hash follow the key: another episode count or series name is still the same
        // rule, another user is not. Two equal rules may therefore hold different settings.
        QCOMPARE(other, rule);
        QCOMPARE(qHash(other), qHash(rule));
        other.userId = QStringLiteral("v");
        QVERIFY(other != rule);
        // Compares the JSON and not the rules themselves, because rule equality would overlook a
        // lost episode count, name or preset.
        QCOMPARE(SmartDownloadRule::fromJson(rule.toJson()).toJson(), rule.toJson());
    }
};

QTEST_GUILESS_MAIN(TestDownloadRecords)
#include "test_download_records.moc"
