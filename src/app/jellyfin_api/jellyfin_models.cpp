/*
 * Reads decoded JSON into plain C++ records for library items, users, playback sources and the
 * like. A record reader makes one pass over an object's members, sorts the values it wants into
 * slots through a hash table built at compile time, then turns each slot into a field with a small
 * converter that falls back to none, a default or an empty container. The public fromJson
 * functions are thin entries to those readers: a caller's tree comes with no answer pointer, a
 * decoded answer comes with the document that owns it. That pointer is handed down to the records
 * that keep a raw object, so the raw object can either share the document or copy the tree.
 * Converted fields own their data, so only the raw objects depend on the document after a reader
 * returns.
 */
#include "app/jellyfin_api/jellyfin_models.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

namespace velmo::jellyfin {

using Json = nlohmann::ordered_json;
using http::JsonView;
using Kind = JsonView::Kind;

namespace {

// The decoded answer a value is read from, which the raw objects read from it share; null when
// reading a tree that stays the caller's.
using Answer = std::shared_ptr<const http::JsonDocument>;

// The keys one record reader reads, hashed for a quick test of each member of an object.
template <std::size_t N>
class KeyTable {
public:
    constexpr explicit KeyTable(const std::array<std::string_view, N> &keys) : m_keys(keys)
    {
        // The marker for a free slot is -1, because 0 is the position of the first key. This has
        // to come before the insertions, which probe until they meet a negative slot.
        m_slots.fill(-1);
        for (std::size_t i = 0; i < N; ++i) {
            std::size_t slot = hash(keys[i]);
            // Linear probing: a key whose slot is taken moves to the next free one, wrapping from
            // 127 to 0. indexOf walks the same path, so the two must change together.
            while (m_slots[slot] >= 0)
                slot = (slot + 1) % kSlots;
            m_slots[slot] = int(i);
        }
    }

    static constexpr std::size_t size() { return N; }

    // The key's position in the table, or -1.
    constexpr int indexOf(std::string_view key) const
    {
        // A free slot ends the search, since an insertion would have used it. At least half of the
        // slots are free, so the loop ends for an unknown key too.
        for (std::size_t slot = hash(key); m_slots[slot] >= 0; slot = (slot + 1) % kSlots) {
            // Different keys can share a slot, and member names from the server can hash to a used
            // one, so the full text decides.
            if (m_keys[std::size_t(m_slots[slot])] == key)
                return m_slots[slot];
        }
        return -1;
    }

    // The same, for a key that must be in the table: one that is not does not compile.
    consteval std::size_t positionOf(std::string_view key) const
    {
        const int index = indexOf(key);
        if (index < 0)
            throw "not a key of this reader's table";
        return std::size_t(index);
    }

private:
    static constexpr std::size_t kSlots = 128;
    // Limits a table to 64 keys, which keeps probe runs short and leaves the free slots that stop
    // indexOf. The largest table here, for items, has 41 keys and fills 41 of the 128 slots.
    static_assert(N * 2 <= kSlots);
    static constexpr std::size_t hash(std::string_view key)
    {
        // An empty member name is valid JSON, and without this exit the reads of the first and
        // last character would be out of range.
        if (key.empty())
            return 0;
        const auto at = [&key](std::size_t i) { return std::size_t(static_cast<unsigned char>(key[i])); };
        // Mixes length, first, middle and last character. For "Id" that is 2*7 + 73*31 + 100*5 +
        // 100 = 2877, and 2877 % 128 gives slot 61.
        return (key.size() * 7 + at(0) * 31 + at(key.size() / 2) * 5 + at(key.size() - 1)) % kSlots;
    }

    // Views, not copies: the key texts must outlive the table, as the string literals passed to
    // keyTable do.
    std::array<std::string_view, N> m_keys;
    std::array<int, kSlots> m_slots{};
};

// The values of an object under the keys of a table, found in one pass over its members: a key
// written twice counts with its last value, as in a decoded tree. Anything but an object has none.
template <const auto &Table>
class Fields {
public:
    // A key of the table, checked when the reader is compiled.
    struct Key {
        // Left implicit so that f["Name"] turns the literal into a position during compilation. At
        // run time a field access is a plain array index, with no hashing or comparing.
        consteval Key(const char *name) : index(Table.positionOf(name)) {}
        std::size_t index;
    };

    explicit Fields(JsonView object)
    {
        // Members whose key is not in the table are passed over. The stored values are views, so
        // the object's document or tree must stay alive while the fields are read.
        for (const JsonView::Member member : object.members()) {
            const int index = Table.indexOf(member.key);
            if (index >= 0)
                m_values[std::size_t(index)] = member.value;
        }
    }

    // The value under the key; null when the object has none.
    JsonView operator[](Key key) const { return m_values[key.index]; }

private:
    std::array<JsonView, Table.size()> m_values;
};

// Deduces the table size from the number of arguments, so adding a key needs no count to be
// updated.
template <class... Keys>
constexpr auto keyTable(Keys... keys)
{
    return KeyTable<sizeof...(Keys)>({std::string_view(keys)...});
}

QString fromUtf8(std::string_view text)
{
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Accepts more than texts: an id sent as the number 42 becomes "42" and true becomes "true". Only
// a null, which also stands for a missing key, gives none; an empty text stays an empty string.
std::optional<QString> _str(JsonView value)
{
    switch (value.kind()) {
    case Kind::Null:
        return std::nullopt;
    case Kind::Text:
        return fromUtf8(value.text());
    // The replace handler matters: with the default strict one, dump throws on invalid UTF-8, and
    // the readers promise not to throw.
    default:
        // Numbers in decimal (reals in their shortest form), booleans as true/false, lists and
        // objects as their JSON text.
        return QString::fromStdString(value.toTree().dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Reads whole numbers from integers, reals and texts. Reals lose their fraction towards zero, so
// 3.9 gives 3 and -3.9 gives -3, while the text "3.9" gives none because texts must be whole
// already.
std::optional<qint64> _int(JsonView value)
{
    switch (value.kind()) {
    case Kind::Integer:
        return value.integer();
    case Kind::Real: {
        // The range is tested before the cast, as converting a double that does not fit into
        // qint64 is undefined behaviour. The lower bound -2^63 is itself a valid qint64, hence <
        // there and >= at the top.
        const double d = std::trunc(value.real());
        // 2^63 is the first double outside the range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    case Kind::Text: {
        static const QRegularExpression whole(QStringLiteral(R"(^\s*[+-]?[0-9]+\s*$)"));
        const QString text = fromUtf8(value.text());
        if (!whole.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        QString trimmed = text.trimmed();
        // The pattern lets one sign through. A plus is dropped before the conversion, a minus
        // stays, so " +42 " reads as 42.
        if (trimmed.startsWith(u'+'))
            trimmed.remove(0, 1);
        const qint64 number = trimmed.toLongLong(&ok);
        if (!ok)
            return std::nullopt; // out of range
        return number;
    }
    default: // above the 64-bit range, or no number
        return std::nullopt;
    }
}

// More lenient than _int on texts, where "1e3" gives 1000, and on unsigned integers, which _int
// turns into none. Integers beyond 2^53 may be rounded to the nearest double.
std::optional<double> _double(JsonView value)
{
    switch (value.kind()) {
    case Kind::Real:
        return value.real();
    case Kind::Unsigned:
        return double(value.unsignedInteger());
    case Kind::Integer:
        return double(value.integer());
    case Kind::Text: {
        // Decimal numbers only: "0.667", "-2", ".5", "1e3"; no words, no "nan" or "inf", no hex.
        static const QRegularExpression decimal(
            QStringLiteral(R"(^\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*$)"));
        const QString text = fromUtf8(value.text());
        if (!decimal.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        // A text can match the pattern and still have no finite value, such as "1e999".
        if (!ok || !std::isfinite(number))
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

// Times are brought to UTC whatever offset the text carried, so the records hold one time base. A
// number is not taken as a timestamp.
std::optional<DateTime> _dt(JsonView value)
{
    if (!value.isText())
        return std::nullopt;
    const auto parsed = DateTime::parseIso8601(fromUtf8(value.text()));
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

bool _flag(JsonView value)
{
    return value.boolean();
}

// Elements that are not texts are dropped rather than converted as _str would do: ["a", 3, "b"]
// gives "a", "b". Positions in the result therefore need not match positions in the JSON list.
QStringList _strList(JsonView value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    out.reserve(qsizetype(value.size()));
    for (const JsonView element : value.elements()) {
        if (element.isText())
            out.append(fromUtf8(element.text()));
    }
    return out;
}

// Names of a list of objects: each element's "Name" when it is a text.
QStringList _stringList(JsonView value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const JsonView element : value.elements()) {
        const JsonView name = element.member("Name");
        if (name.isText())
            out.append(fromUtf8(name.text()));
    }
    return out;
}

// Applies a record reader to the objects of a list, in order, and takes the element type from what
// the reader returns. Other elements are left out silently; readPage works out their number from
// the difference in size.
template <class Reader>
auto _objList(JsonView value, Reader reader)
{
    std::vector<std::invoke_result_t<Reader &, JsonView>> out;
    if (!value.isArray())
        return out;
    out.reserve(value.size());
    for (const JsonView element : value.elements()) {
        if (element.isObject())
            out.push_back(reader(element));
    }
    return out;
}

// An object's members as a decoded tree holds them: a key written twice stays in its first place
// with its last value. Objects read this way are small (image kinds, hashes).
using UniqueMembers = QVarLengthArray<JsonView::Member, 16>;

// For example {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
UniqueMembers uniqueMembers(JsonView object)
{
    UniqueMembers out;
    for (const JsonView::Member member : object.members()) {
        // A linear search for every member makes the cost grow with the square of the member
        // count, so this is not meant for large objects.
        auto same = std::find_if(out.begin(), out.end(), [&member](const auto &m) { return m.key == member.key; });
        if (same == out.end())
            out.append(member);
        else
            same->value = member.value;
    }
    return out;
}

JellyfinTextMap _stringMap(JsonView value)
{
    JellyfinTextMap out;
    if (!value.isObject())
        return out;
    // Duplicates are settled before the kind is tested: for {"Primary":"x","Primary":null} the
    // last value counts, and the map gets no entry.
    for (const JsonView::Member &entry : uniqueMembers(value)) {
        if (entry.value.isText())
            out.entries.emplace_back(fromUtf8(entry.key), fromUtf8(entry.value.text()));
    }
    return out;
}

// Image kind → the first text of its inner object (kind → hash id → hash).
JellyfinTextMap _flattenBlurHashes(JsonView value)
{
    JellyfinTextMap out;
    if (!value.isObject())
        return out;
    for (const JsonView::Member &kind : uniqueMembers(value)) {
        if (!kind.value.isObject())
            continue;
        // Only the first text is kept, so {"Primary":{"t1":"h1","t2":"h2"}} gives Primary → h1 and
        // the inner ids are lost. A kind without a text inside gets no entry.
        for (const JsonView::Member &hash : uniqueMembers(kind.value)) {
            if (hash.value.isText()) {
                out.entries.emplace_back(fromUtf8(kind.key), fromUtf8(hash.value.text()));
                break;
            }
        }
    }
    return out;
}

// The object itself as the record's raw object: a view into the answer when there is one, else a
// copy; the empty object for anything but an object.
RawJson rawOf(JsonView json, const Answer &answer)
{
    if (!json.isObject())
        return RawJson();
    if (answer)
        return RawJson(answer, json);
    // Without an owning document a view would dangle as soon as the caller's tree went away, so
    // the object is copied.
    return RawJson(json.toTree());
}

// ---- record readers

constexpr auto kUserDataKeys =
    keyTable("PlaybackPositionTicks", "PlayCount", "IsFavorite", "Likes", "LastPlayedDate", "Played", "Key");

JellyfinUserData readUserData(JsonView json)
{
    // The table named here must list each key read below, or the reader does not compile. Adding a
    // field means adding its key to the table and a line to the reader.
    const Fields<kUserDataKeys> f(json);
    JellyfinUserData d;
    d.playbackPositionTicks = _int(f["PlaybackPositionTicks"]);
    d.playCount = _int(f["PlayCount"]).value_or(0);
    d.isFavorite = _flag(f["IsFavorite"]);
    const JsonView likes = f["Likes"];
    // Keeps three states apart: true, false, and none when the server gave no boolean. A plain
    // _flag could not tell the last two apart.
    if (likes.isBoolean())
        d.likes = likes.boolean();
    d.lastPlayedDate = _dt(f["LastPlayedDate"]);
    d.played = _flag(f["Played"]);
    d.key = _str(f["Key"]);
    return d;
}

constexpr auto kStreamKeys = keyTable("Index", "Type", "Codec", "Language", "Channels", "SampleRate", "BitRate",
                                      "BitDepth", "Title", "IsDefault");

// Serves both the streams inside a media source and the streams listed directly on an item.
JellyfinMediaStream readStream(JsonView json)
{
    const Fields<kStreamKeys> f(json);
    JellyfinMediaStream s;
    s.index = _int(f["Index"]);
    s.type = _str(f["Type"]);
    s.codec = _str(f["Codec"]);
    s.language = _str(f["Language"]);
    s.channels = _int(f["Channels"]);
    s.sampleRate = _int(f["SampleRate"]);
    s.bitRate = _int(f["BitRate"]);
    s.bitDepth = _int(f["BitDepth"]);
    s.title = _str(f["Title"]);
    s.isDefault = _flag(f["IsDefault"]);
    return s;
}

constexpr auto kSourceKeys =
    keyTable("Id", "Path", "Container", "Bitrate", "Size", "RunTimeTicks", "SupportsDirectPlay", "SupportsDirectStream",
             "SupportsTranscoding", "TranscodingUrl", "TranscodingSubProtocol", "TranscodingContainer", "MediaStreams");

JellyfinMediaSource readSource(JsonView json)
{
    const Fields<kSourceKeys> f(json);
    JellyfinMediaSource s;
    // The id falls back to an empty string, so a missing id and an empty one look the same, unlike
    // the optional texts below.
    s.id = _str(f["Id"]).value_or(QString());
    s.path = _str(f["Path"]);
    s.container = _str(f["Container"]);
    s.bitrate = _int(f["Bitrate"]);
    s.size = _int(f["Size"]);
    s.runTimeTicks = _int(f["RunTimeTicks"]);
    s.supportsDirectPlay = _flag(f["SupportsDirectPlay"]);
    s.supportsDirectStream = _flag(f["SupportsDirectStream"]);
    s.supportsTranscoding = _flag(f["SupportsTranscoding"]);
    s.transcodingUrl = _str(f["TranscodingUrl"]);
    s.transcodingSubProtocol = _str(f["TranscodingSubProtocol"]);
    s.transcodingContainer = _str(f["TranscodingContainer"]);
    s.mediaStreams = _objList(f["MediaStreams"], &readStream);
    return s;
}

constexpr auto kArtistKeys = keyTable("Id", "Name");

JellyfinArtistRef readArtist(JsonView json)
{
    const Fields<kArtistKeys> f(json);
    // Positional initialisation: the order must follow the declaration in JellyfinArtistRef. Both
    // members have the same type, so a swap would still compile.
    return {_str(f["Id"]), _str(f["Name"])};
}

constexpr auto kItemKeys =
    keyTable("Id", "Name", "Type", "MediaType", "CollectionType", "SortName", "OriginalTitle", "Overview", "ParentId",
             "SeriesId", "SeriesName", "SeasonId", "SeasonName", "AlbumId", "Album", "AlbumArtist", "AlbumArtists",
             "Artists", "ArtistItems", "IndexNumber", "ParentIndexNumber", "ProductionYear", "PremiereDate",
             "DateCreated", "RunTimeTicks", "Container", "MediaSources", "MediaStreams", "IsFolder", "ChildCount",
             "HasLyrics", "Genres", "Tags", "ImageTags", "BackdropImageTags", "AlbumPrimaryImageTag", "ImageBlurHashes",
             "PrimaryImageAspectRatio", "UserData", "Width", "Height");

// The answer is the document that json lies in, or null when json is a view of a caller's tree. It
// serves only to build the raw object; the nested records do not need it.
JellyfinItem readItem(JsonView json, const Answer &answer)
{
    const Fields<kItemKeys> f(json);
    JellyfinItem i;
    i.id = _str(f["Id"]).value_or(QString());
    i.name = _str(f["Name"]).value_or(QString());
    i.type = _str(f["Type"]);
    i.mediaType = _str(f["MediaType"]);
    i.collectionType = _str(f["CollectionType"]);
    i.sortName = _str(f["SortName"]);
    i.originalTitle = _str(f["OriginalTitle"]);
    i.overview = _str(f["Overview"]);
    i.parentId = _str(f["ParentId"]);
    i.seriesId = _str(f["SeriesId"]);
    i.seriesName = _str(f["SeriesName"]);
    i.seasonId = _str(f["SeasonId"]);
    i.seasonName = _str(f["SeasonName"]);
    i.albumId = _str(f["AlbumId"]);
    i.album = _str(f["Album"]);
    i.albumArtist = _str(f["AlbumArtist"]);
    // Two shapes side by side: "AlbumArtists" is a list of objects of which the names are kept,
    // "Artists" is a list of plain texts. Each helper yields nothing useful for the other shape.
    i.albumArtists = _stringList(f["AlbumArtists"]);
    i.artists = _strList(f["Artists"]);
    i.artistItems = _objList(f["ArtistItems"], &readArtist);
    i.indexNumber = _int(f["IndexNumber"]);
    i.parentIndexNumber = _int(f["ParentIndexNumber"]);
    i.productionYear = _int(f["ProductionYear"]);
    i.premiereDate = _dt(f["PremiereDate"]);
    i.dateCreated = _dt(f["DateCreated"]);
    i.runTimeTicks = _int(f["RunTimeTicks"]);
    i.container = _str(f["Container"]);
    i.mediaSources = _objList(f["MediaSources"], &readSource);
    i.mediaStreams = _objList(f["MediaStreams"], &readStream);
    i.isFolder = _flag(f["IsFolder"]);
    i.childCount = _int(f["ChildCount"]);
    i.hasLyrics = _flag(f["HasLyrics"]);
    i.genres = _strList(f["Genres"]);
    i.tags = _strList(f["Tags"]);
    i.imageTags = _stringMap(f["ImageTags"]);
    i.backdropImageTags = _strList(f["BackdropImageTags"]);
    i.albumPrimaryImageTag = _str(f["AlbumPrimaryImageTag"]);
    i.imageBlurHashes = _flattenBlurHashes(f["ImageBlurHashes"]);
    i.primaryImageAspectRatio = _double(f["PrimaryImageAspectRatio"]);
    const JsonView userData = f["UserData"];
    // The test keeps a missing "UserData" as none. Without it, the reader would return a record of
    // defaults that looks like an item known to be unplayed.
    if (userData.isObject())
        i.userData = readUserData(userData);
    i.width = _int(f["Width"]);
    i.height = _int(f["Height"]);
    // Covers the entire object, including members that have no field in the record.
    i.raw = rawOf(json, answer);
    return i;
}

constexpr auto kViewKeys = keyTable("Id", "Name", "CollectionType", "ImageTags", "ServerId");

JellyfinView readView(JsonView json)
{
    const Fields<kViewKeys> f(json);
    JellyfinView v;
    v.id = _str(f["Id"]).value_or(QString());
    v.name = _str(f["Name"]).value_or(QString());
    v.collectionType = _str(f["CollectionType"]);
    // Of the image tags only the one for "Primary" is kept, and a view has no raw object from
    // which the others could be recovered.
    const JsonView imageTags = f["ImageTags"];
    if (imageTags.isObject())
        v.primaryImageTag = _str(imageTags.member("Primary"));
    v.serverId = _str(f["ServerId"]);
    return v;
}

// The reader of a page's items.
template <class T>
T readListed(JsonView json, const Answer &answer);
// These specialisations give the page reader one signature for its item types. The general
// template has no body, so a new type needs its own specialisation.
template <>
JellyfinItem readListed<JellyfinItem>(JsonView json, const Answer &answer)
{
    return readItem(json, answer);
}
// The answer goes unused because a view keeps no raw object.
template <>
JellyfinView readListed<JellyfinView>(JsonView json, const Answer &)
{
    return readView(json);
}

constexpr auto kPageKeys = keyTable("Items", "TotalRecordCount", "StartIndex");

// Turns an answer with "Items" into a page. With three elements, one of them a number, and no
// total, the page has two items, a total of 3 and skippedItems of 1.
template <class T, class Reader>
JellyfinQueryResult<T> readPage(JsonView json, Reader itemReader)
{
    const Fields<kPageKeys> f(json);
    JellyfinQueryResult<T> page;
    const JsonView items = f["Items"];
    page.items = _objList(items, itemReader);
    // Counts the elements before any are skipped, so that the fallback total and the skipped count
    // refer to what the server sent.
    const qint64 elements = items.isArray() ? qint64(items.size()) : 0;
    const auto total = _int(f["TotalRecordCount"]);
    // A total that cannot be read falls back to the element count, while a negative one such as -1
    // becomes none. That none is assigned explicitly because the field starts out as 0.
    if (!total)
        page.totalRecordCount = elements;
    else if (*total >= 0 && *total <= std::numeric_limits<qint32>::max())
        page.totalRecordCount = *total;
    else
        page.totalRecordCount = std::nullopt;
    page.startIndex = _int(f["StartIndex"]);
    page.skippedItems = elements - qint64(page.items.size());
    return page;
}

constexpr auto kUserKeys = keyTable("Id", "Name", "ServerId", "PrimaryImageTag", "HasPassword", "HasConfiguredPassword",
                                    "HasConfiguredEasyPassword", "LastLoginDate", "LastActivityDate");

JellyfinUser readUser(JsonView json, const Answer &answer)
{
    const Fields<kUserKeys> f(json);
    JellyfinUser u;
    u.id = _str(f["Id"]).value_or(QString());
    u.name = _str(f["Name"]).value_or(QString());
    u.serverId = _str(f["ServerId"]);
    u.primaryImageTag = _str(f["PrimaryImageTag"]);
    u.hasPassword = _flag(f["HasPassword"]);
    u.hasConfiguredPassword = _flag(f["HasConfiguredPassword"]);
    u.hasConfiguredEasyPassword = _flag(f["HasConfiguredEasyPassword"]);
    u.lastLoginDate = _dt(f["LastLoginDate"]);
    u.lastActivityDate = _dt(f["LastActivityDate"]);
    u.raw = rawOf(json, answer);
    return u;
}

constexpr auto kAuthKeys = keyTable("User", "AccessToken", "ServerId");

// The user's raw object and the result's own raw object share one document when read from an
// answer, and are two separate copies when read from a tree. The result's raw object includes the
// "AccessToken" member.
JellyfinAuthResult readAuthResult(JsonView json, const Answer &answer)
{
    const Fields<kAuthKeys> f(json);
    JellyfinAuthResult r;
    const JsonView user = f["User"];
    r.user = user.isObject() ? readUser(user, answer) : JellyfinUser{};
    r.accessToken = _str(f["AccessToken"]).value_or(QString());
    r.serverId = _str(f["ServerId"]).value_or(QString());
    r.raw = rawOf(json, answer);
    return r;
}

constexpr auto kQuickConnectKeys =
    keyTable("Authenticated", "Secret", "Code", "DeviceId", "DeviceName", "AppName", "AppVersion", "DateAdded");

// Secret and code become empty strings when missing, so callers have to test for emptiness rather
// than for none.
JellyfinQuickConnectState readQuickConnectState(JsonView json)
{
    const Fields<kQuickConnectKeys> f(json);
    JellyfinQuickConnectState s;
    s.authenticated = _flag(f["Authenticated"]);
    s.secret = _str(f["Secret"]).value_or(QString());
    s.code = _str(f["Code"]).value_or(QString());
    s.deviceId = _str(f["DeviceId"]);
    s.deviceName = _str(f["DeviceName"]);
    s.appName = _str(f["AppName"]);
    s.appVersion = _str(f["AppVersion"]);
    s.dateAdded = _dt(f["DateAdded"]);
    return s;
}

constexpr auto kSystemInfoKeys = keyTable("Id", "ServerName", "Version", "ProductName", "OperatingSystem");

JellyfinSystemInfo readSystemInfo(JsonView json)
{
    const Fields<kSystemInfoKeys> f(json);
    // The order must match the members of JellyfinSystemInfo. All five are optional strings, so
    // the compiler would not notice a mix-up.
    return {_str(f["Id"]), _str(f["ServerName"]), _str(f["Version"]), _str(f["ProductName"]),
            _str(f["OperatingSystem"])};
}

constexpr auto kPlaybackInfoKeys = keyTable("MediaSources", "PlaySessionId", "ErrorCode");

JellyfinPlaybackInfo readPlaybackInfo(JsonView json)
{
    const Fields<kPlaybackInfoKeys> f(json);
    JellyfinPlaybackInfo p;
    p.mediaSources = _objList(f["MediaSources"], &readSource);
    p.playSessionId = _str(f["PlaySessionId"]);
    p.errorCode = _str(f["ErrorCode"]);
    return p;
}

} // namespace

// ---- RawJson

struct RawJson::Shared {
    // Owns the document that value points into; the two must be set as a pair.
    Answer answer;
    JsonView value;
    // Mutable because the shared state is held as const, yet the tree is filled in on first use.
    // The flag belongs to the shared state, so copies of a RawJson build the tree once between
    // them.
    mutable std::once_flag treeBuilt;
    mutable std::optional<Json> tree;
};

std::shared_ptr<const RawJson::Shared> RawJson::sharedTree(Json json)
{
    auto answer = std::make_shared<const http::JsonDocument>(std::move(json));
    auto shared = std::make_shared<RawJson::Shared>();
    // The root has to be taken before the next line moves the pointer away and leaves the local
    // one null.
    shared->value = answer->root();
    shared->answer = std::move(answer);
    return shared;
}

RawJson::RawJson()
{
    // One empty object serves each default-constructed RawJson, so creating a record with a raw
    // member costs no new document. The initialisation of a local static is thread-safe.
    static const std::shared_ptr<const Shared> empty = sharedTree(Json::object());
    m_shared = empty;
}

RawJson::RawJson(Json json) : m_shared(sharedTree(std::move(json))) {}

// The value must lie inside the given answer; otherwise holding the answer would not keep the
// viewed data alive.
RawJson::RawJson(std::shared_ptr<const http::JsonDocument> answer, JsonView value)
{
    auto shared = std::make_shared<Shared>();
    shared->answer = std::move(answer);
    shared->value = value;
    m_shared = std::move(shared);
}

// Each constructor sets the shared state, so there is no null check. A moved-from RawJson has lost
// it and may only be assigned to or destroyed.
JsonView RawJson::view() const
{
    return m_shared->value;
}

const Json &RawJson::operator*() const
{
    // A value that already is a tree node is returned directly, without a copy. The reference
    // stays valid while some RawJson still shares the state.
    if (const Json *node = m_shared->value.treeNode())
        return *node;
    const Shared &shared = *m_shared;
    // Threads reading copies of the same object may arrive here together: one builds the tree and
    // the others wait for it. If building throws, the flag stays unset and the next call tries
    // again.
    std::call_once(shared.treeBuilt, [&shared] { shared.tree.emplace(shared.value.toTree()); });
    return *shared.tree;
}

bool RawJson::operator==(const RawJson &other) const
{
    // The cheap tests come first, since the comparison below may have to build a tree for each
    // side. That comparison heeds member order, as ordered_json does: {"a":1,"b":2} is not equal
    // to {"b":2,"a":1}.
    if (m_shared == other.m_shared || m_shared->value.isSameValue(other.m_shared->value))
        return true;
    return **this == *other;
}

// ---- JellyfinTextMap

std::optional<QString> JellyfinTextMap::value(const QString &key) const
{
    // A linear search in which the first match wins and case counts. It returns a copy, so the
    // result does not depend on the map.
    for (const auto &[k, v] : entries) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

QStringList JellyfinTextMap::keys() const
{
    QStringList out;
    for (const auto &entry : entries)
        out.append(entry.first);
    return out;
}

// ---- readers of trees and answers

JellyfinUserData JellyfinUserData::fromJson(const Json &json)
{
    return readUserData(JsonView(json));
}

JellyfinUserData JellyfinUserData::fromJson(const http::JsonBody &answer)
{
    return readUserData(answer.view());
}

JellyfinMediaStream JellyfinMediaStream::fromJson(const Json &json)
{
    return readStream(JsonView(json));
}

JellyfinMediaSource JellyfinMediaSource::fromJson(const Json &json)
{
    return readSource(JsonView(json));
}

JellyfinArtistRef JellyfinArtistRef::fromJson(const Json &json)
{
    return readArtist(JsonView(json));
}

JellyfinItem JellyfinItem::fromJson(const Json &json)
{
    // The null answer makes the record's raw object a copy, so the caller may change or drop the
    // tree afterwards.
    return readItem(JsonView(json), nullptr);
}

JellyfinItem JellyfinItem::fromJson(const http::JsonBody &answer)
{
    return readItem(answer.view(), answer.document());
}

std::vector<JellyfinItem> JellyfinItem::listFromJson(const http::JsonBody &answer)
{
    // The lambda captures this by reference, which is fine as _objList calls it only before
    // returning.
    const Answer &document = answer.document();
    // Anything but a list gives an empty vector, and skipped elements are not counted here, unlike
    // in a page.
    return _objList(answer.view(), [&document](JsonView item) { return readItem(item, document); });
}

JellyfinView JellyfinView::fromJson(const Json &json)
{
    return readView(JsonView(json));
}

// Each element is handed to the caller's function as a tree node. The pointer is called without a
// check, so it must not be null if the list holds an object.
template <class T>
JellyfinQueryResult<T> JellyfinQueryResult<T>::fromJson(const Json &json, T (*itemReader)(const Json &))
{
    // A tree's elements are its own nodes.
    return readPage<T>(JsonView(json), [itemReader](JsonView item) { return itemReader(*item.treeNode()); });
}

template <class T>
JellyfinQueryResult<T> JellyfinQueryResult<T>::fromJson(const http::JsonBody &answer)
{
    const Answer &document = answer.document();
    return readPage<T>(answer.view(), [&document](JsonView item) { return readListed<T>(item, document); });
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here. A further type needs a line here and a readListed specialisation.
template struct JellyfinQueryResult<JellyfinItem>;
template struct JellyfinQueryResult<JellyfinView>;

JellyfinUser JellyfinUser::fromJson(const Json &json)
{
    return readUser(JsonView(json), nullptr);
}

JellyfinUser JellyfinUser::fromJson(const http::JsonBody &answer)
{
    return readUser(answer.view(), answer.document());
}

JellyfinAuthResult JellyfinAuthResult::fromJson(const Json &json)
{
    return readAuthResult(JsonView(json), nullptr);
}

JellyfinAuthResult JellyfinAuthResult::fromJson(const http::JsonBody &answer)
{
    return readAuthResult(answer.view(), answer.document());
}

JellyfinQuickConnectState JellyfinQuickConnectState::fromJson(const Json &json)
{
    return readQuickConnectState(JsonView(json));
}

JellyfinQuickConnectState JellyfinQuickConnectState::fromJson(const http::JsonBody &answer)
{
    // This record keeps no raw object, so it does not hold the answer's document in memory.
    return readQuickConnectState(answer.view());
}

JellyfinSystemInfo JellyfinSystemInfo::fromJson(const Json &json)
{
    return readSystemInfo(JsonView(json));
}

JellyfinSystemInfo JellyfinSystemInfo::fromJson(const http::JsonBody &answer)
{
    return readSystemInfo(answer.view());
}

JellyfinPlaybackInfo JellyfinPlaybackInfo::fromJson(const Json &json)
{
    return readPlaybackInfo(JsonView(json));
}

JellyfinPlaybackInfo JellyfinPlaybackInfo::fromJson(const http::JsonBody &answer)
{
    // As with the tree version, the sources and their streams are copied out, and the record
    // stands alone once this returns.
    return readPlaybackInfo(answer.view());
}

} // namespace velmo::jellyfin
