/*
 * Answers a media server's catalogue requests from plain lists held in memory. Static builders
 * make the JSON of single items, tests put them into the public members, and install() registers
 * handlers that read those members anew for each request. A handler first asks the override for
 * its kind of request, then builds the standard answer. The handlers keep a pointer to the
 * library, so it has to stay at the same address while the routes are in use.
 */
#include "support/fake_library.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>

#include <algorithm>

namespace velmo::test {

namespace {

using Json = FakeLibrary::Json;

// Wraps the rows of one page. The total comes in separately because a page may hold fewer rows
// than the query matched.
Json pageOf(const QList<Json> &items, qint64 total)
{
    // Starts as an explicit array so that an empty list is written as [] and not as null.
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item);
    return {{"Items", list}, {"TotalRecordCount", total}, {"StartIndex", 0}};
}

// Reads a string field without throwing: a missing key or a value of another type gives a null
// QString, which compares equal to an empty one.
QString text(const Json &json, const char *key)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Falls back when the parameter is absent or is not a whole number, so "abc" and a missing value
// are treated alike.
qint64 number(const std::optional<QString> &value, qint64 fallback)
{
    bool ok = false;
    const qint64 n = value ? value->toLongLong(&ok) : 0;
    return ok ? n : fallback;
}

} // namespace

Json FakeLibrary::libraryJson(const QString &id, const QString &name, const QString &collectionType)
{
    Json json = {{"Id", id.toStdString()}, {"Name", name.toStdString()}, {"Type", "CollectionFolder"}};
    // The key is left out, not written empty, when there is no collection type.
    if (!collectionType.isEmpty())
        json["CollectionType"] = collectionType.toStdString();
    return json;
}

Json FakeLibrary::movieJson(const QString &id, const QString &name, std::optional<int> year)
{
    Json json = {{"Id", id.toStdString()},
                 {"Name", name.toStdString()},
                 {"Type", "Movie"},
                 {"RunTimeTicks", 72'000'000'000LL},
                 {"PrimaryImageAspectRatio", 0.6666666666666666},
                 {"ImageTags", {{"Primary", "tag-" + id.toStdString()}}},
                 {"UserData", {{"PlaybackPositionTicks", 0}, {"Played", false}, {"IsFavorite", false}}}};
    if (year)
        json["ProductionYear"] = *year;
    return json;
}

Json FakeLibrary::seriesJson(const QString &id, const QString &name, std::optional<int> unplayed)
{
    Json json = {{"Id", id.toStdString()},
                 {"Name", name.toStdString()},
                 {"Type", "Series"},
                 {"PrimaryImageAspectRatio", 0.6666666666666666},
                 {"UserData", {{"Played", false}, {"IsFavorite", false}}}};
    if (unplayed)
        json["UserData"]["UnplayedItemCount"] = *unplayed;
    return json;
}

Json FakeLibrary::episodeJson(const QString &id, const QString &seriesId, const QString &seriesName,
                              const QString &name, int season, int episode)
{
    // The position lies at 9 of 26 thousand million ticks with Played false, so each episode built
    // here counts as begun but not finished.
    return {{"Id", id.toStdString()},
            {"Name", name.toStdString()},
            {"Type", "Episode"},
            {"SeriesId", seriesId.toStdString()},
            {"SeriesName", seriesName.toStdString()},
            {"ParentIndexNumber", season},
            {"IndexNumber", episode},
            {"RunTimeTicks", 26'000'000'000LL},
            {"PrimaryImageAspectRatio", 1.7777777777777777},
            {"UserData", {{"PlaybackPositionTicks", 9'000'000'000LL}, {"Played", false}, {"IsFavorite", false}}}};
}

QList<Json> FakeLibrary::movies(int count, const QString &prefix)
{
    QList<Json> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i) {
        // Padding to four digits makes text order equal number order up to 9999; unpadded, "Movie
        // 10" would sort before "Movie 2".
        const auto n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        // Counting starts at 1, so the first movie is from 1971, number 49 from 2019 and number 50
        // from 1970 again.
        out.append(movieJson(prefix + n, QStringLiteral("Movie ") + n, 1970 + (i % 50)));
    }
    return out;
}

QByteArray FakeLibrary::posterPng(const QString &seed)
{
    const auto hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    QImage image(40, 60, QImage::Format_RGB32);
    // The first hash byte sets the hue, so a seed gives the same colour on every run: byte 128
    // gives 128 * 360 / 256 = 180. The cast to quint8 matters because char may be signed, and a
    // negative hue would be out of range.
    image.fill(QColor::fromHsv(quint8(hash.at(0)) * 360 / 256, 140, 170));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pointer leads into the list itself, so edits through it show in later answers. It must not
// be kept across changes to the list, which can move the elements.
FakeLibrary::Library *FakeLibrary::library(const QString &id)
{
    for (auto &library : libraries) {
        if (library.id == id)
            return &library;
    }
    return nullptr;
}

// The first match wins: libraries and their items come before the rows, so an item present in both
// is answered in its library version. Genres are not searched.
std::optional<Json> FakeLibrary::item(const QString &id) const
{
    for (const auto &library : libraries) {
        if (library.id == id)
            return libraryJson(library.id, library.name, library.collectionType);
        for (const auto &item : library.items) {
            if (text(item, "Id") == id)
                return item;
        }
    }
    for (const auto *rows : {&resume, &nextUp, &latest}) {
        for (const auto &list : *rows) {
            for (const auto &item : list) {
                if (text(item, "Id") == id)
                    return item;
            }
        }
    }
    return std::nullopt;
}

void FakeLibrary::install(FakeMediaServer &server)
{
    // Wraps a standard answer with the override lookup. The lookup happens at request time, so a
    // test can set or remove an override after install(). An override that returns nullopt lets
    // the standard answer through, which allows replacing just some requests of a kind.
    const auto handler = [this](const QString &kind, std::function<FakeResponse(const RecordedRequest &)> answer) {
        return [this, kind, answer](const RecordedRequest &request) {
            if (const auto replace = overrides.value(kind)) {
                if (auto response = replace(request))
                    return *response;
            }
            return answer(request);
        };
    };
    server.route("GET", QStringLiteral("/UserViews"), handler(QStringLiteral("views"), [this](const RecordedRequest &) {
                     QList<Json> views;
                     for (const auto &library : libraries)
                         views.append(libraryJson(library.id, library.name, library.collectionType));
                     return FakeResponse::json(pageOf(views, views.size()));
                 }));
    server.route(
        "GET", QStringLiteral("/Items"),
        handler(QStringLiteral("items"), [this](const RecordedRequest &request) { return answerItems(request); }));
    // Takes a pointer to a member so that one handler serves four tables and still reads the
    // current content. A request without parentId looks up the empty key, and an unknown parent
    // gives an empty list.
    const auto rowOf = [this](const QHash<QString, QList<Json>> FakeLibrary::*rows, bool array) {
        return [this, rows, array](const RecordedRequest &request) {
            const auto list = (this->*rows).value(request.queryValue(QStringLiteral("parentId")).value_or(QString()));
            // The latest row is answered as a bare array, the other rows as a page object with a
            // total.
            if (!array)
                return FakeResponse::json(pageOf(list, list.size()));
            Json items = Json::array();
            for (const auto &item : list)
                items.push_back(item);
            return FakeResponse::json(items);
        };
    };
    server.route("GET", QStringLiteral("/Items/Latest"),
                 handler(QStringLiteral("latest"), rowOf(&FakeLibrary::latest, true)));
    server.route("GET", QStringLiteral("/UserItems/Resume"),
                 handler(QStringLiteral("resume"), rowOf(&FakeLibrary::resume, false)));
    server.route("GET", QStringLiteral("/Shows/NextUp"),
                 handler(QStringLiteral("nextUp"), rowOf(&FakeLibrary::nextUp, false)));
    server.route("GET", QStringLiteral("/Genres"),
                 handler(QStringLiteral("genres"), rowOf(&FakeLibrary::genres, false)));
    // An exact route wins over a wildcard in the server, so "/Items/Latest" never lands here. The
    // override lookup is left to answerUnder, as the kind is known only from the path.
    server.route("GET", QStringLiteral("/Items/*"),
                 [this](const RecordedRequest &request) { return answerUnder(request, QStringLiteral("/Items/")); });
}

FakeResponse FakeLibrary::answerUnder(const RecordedRequest &request, const QString &prefix)
{
    // "/Items/m0001" leaves "m0001", an item; "/Items/m0001/Images/Primary" leaves
    // "m0001/Images/Primary", an image.
    const QString rest = request.path.mid(prefix.size());
    const bool image = rest.contains(QStringLiteral("/Images/"));
    const QString kind = image ? QStringLiteral("image") : QStringLiteral("item");
    if (const auto replace = overrides.value(kind)) {
        if (auto response = replace(request))
            return *response;
    }
    // An image is given even for an id that no list holds. The path alone is the seed, so query
    // parameters do not change the picture.
    if (image)
        return FakeResponse::text(posterPng(request.path), "image/png");
    if (const auto found = item(rest))
        return FakeResponse::json(*found);
    return FakeResponse::json({{"message", "Item not found"}}, 404);
}

FakeResponse FakeLibrary::answerItems(const RecordedRequest &request) const
{
    const auto parentId = request.queryValue(QStringLiteral("parentId")).value_or(QString());
    // Empty parts are skipped, so a missing or empty parameter gives an empty list, which lets
    // items of every type through.
    const auto types =
        request.queryValue(QStringLiteral("includeItemTypes")).value_or(QString()).split(u',', Qt::SkipEmptyParts);
    QList<Json> matching;
    for (const auto &library : libraries) {
        if (library.id != parentId)
            continue;
        for (const auto &item : library.items) {
            if (types.isEmpty() || types.contains(text(item, "Type")))
                matching.append(item);
        }
    }
    const qint64 start = number(request.queryValue(QStringLiteral("startIndex")), 0);
    const qint64 limit = number(request.queryValue(QStringLiteral("limit")), matching.size());
    // Without this sort key the items keep the order of the library's list. The sort is stable, so
    // items with equal names keep that order too.
    if (request.queryValue(QStringLiteral("sortBy")).value_or(QString()) == u"SortName") {
        std::stable_sort(matching.begin(), matching.end(),
                         [](const Json &a, const Json &b) { return text(a, "Name") < text(b, "Name"); });
    }
    // Reversal is applied with or without a sort and also turns round items of equal name.
    if (request.queryValue(QStringLiteral("sortOrder")).value_or(QString()) == u"Descending")
        std::reverse(matching.begin(), matching.end());
    // Counted before the page is cut. With 45 matches, startIndex 40 and limit 20 give 5 rows and
    // a total of 45; limit 0 gives no rows and the same total.
    const qint64 total = matching.size();
    return FakeResponse::json(pageOf(matching.mid(start, limit), total));
}

} // namespace velmo::test
