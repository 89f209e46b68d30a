#include "app/jellyfin_api/jellyfin_models.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velmo::jellyfin {

using Json = nlohmann::ordered_json;

namespace {

const Json &nullJson()
{
    static const Json value;
    return value;
}

// The value under key, or null when the object has none (or is no object).
const Json &_field(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<QString> _str(const Json &value)
{
    if (value.is_null() || value.is_discarded())
        return std::nullopt;
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    // Numbers in decimal (reals in their shortest form), booleans as true/false, lists and
    // objects as their JSON text.
    return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> _int(const Json &value)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is the first double outside the range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    if (value.is_string()) {
        static const QRegularExpression whole(QStringLiteral(R"(^\s*[+-]?[0-9]+\s*$)"));
        const QString text = fromStd(value.get_ref<const std::string &>());
        if (!whole.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        QString trimmed = text.trimmed();
        if (trimmed.startsWith(u'+'))
            trimmed.remove(0, 1);
        const qint64 number = trimmed.toLongLong(&ok);
        if (!ok)
            return std::nullopt; // out of range
        return number;
    }
    return std::nullopt;
}

std::optional<double> _double(const Json &value)
{
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_unsigned())
        return double(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return double(value.get<qint64>());
    if (value.is_string()) {
        // Decimal numbers only: "0.667", "-2", ".5", "1e3"; no words, no "nan" or "inf", no hex.
        static const QRegularExpression decimal(
            QStringLiteral(R"(^\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*$)"));
        const QString text = fromStd(value.get_ref<const std::string &>());
        if (!decimal.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

std::optional<DateTime> _dt(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto parsed = DateTime::parseIso8601(fromStd(value.get_ref<const std::string &>()));
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

bool _flag(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

QStringList _strList(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const auto &element : value) {
        if (element.is_string())
            out.append(fromStd(element.get_ref<const std::string &>()));
    }
    return out;
}

// Names of a list of objects: each element's "Name" when it is a text.
QStringList _stringList(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const auto &element : value) {
        const Json &name = _field(element, "Name");
        if (name.is_string())
            out.append(fromStd(name.get_ref<const std::string &>()));
    }
    return out;
}

template <class T>
std::vector<T> _objList(const Json &value, T (*reader)(const Json &))
{
    std::vector<T> out;
    if (!value.is_array())
        return out;
    for (const auto &element : value) {
        if (element.is_object())
            out.push_back(reader(element));
    }
    return out;
}

JellyfinTextMap _stringMap(const Json &value)
{
    JellyfinTextMap out;
    if (!value.is_object())
        return out;
    for (const auto &[key, entry] : value.items()) {
        if (entry.is_string())
            out.entries.emplace_back(fromStd(key), fromStd(entry.get_ref<const std::string &>()));
    }
    return out;
}

// Image kind → the first text of its inner object (kind → hash id → hash).
JellyfinTextMap _flattenBlurHashes(const Json &value)
{
    JellyfinTextMap out;
    if (!value.is_object())
        return out;
    for (const auto &[kind, inner] : value.items()) {
        if (!inner.is_object())
            continue;
        for (const auto &[hashKey, hash] : inner.items()) {
            if (hash.is_string()) {
                out.entries.emplace_back(fromStd(kind), fromStd(hash.get_ref<const std::string &>()));
                break;
            }
        }
    }
    return out;
}

const Json &asObject(const Json &json)
{
    static const Json empty = Json::object();
    return json.is_object() ? json : empty;
}

} // namespace

RawJson::RawJson() : m_json(std::make_shared<const Json>(Json::object())) {}

RawJson::RawJson(Json json) : m_json(std::make_shared<const Json>(std::move(json))) {}

std::optional<QString> JellyfinTextMap::value(const QString &key) const
{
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

JellyfinUserData JellyfinUserData::fromJson(const Json &json)
{
    JellyfinUserData d;
    d.playbackPositionTicks = _int(_field(json, "PlaybackPositionTicks"));
    d.playCount = _int(_field(json, "PlayCount")).value_or(0);
    d.isFavorite = _flag(_field(json, "IsFavorite"));
    const Json &likes = _field(json, "Likes");
    if (likes.is_boolean())
        d.likes = likes.get<bool>();
    d.lastPlayedDate = _dt(_field(json, "LastPlayedDate"));
    d.played = _flag(_field(json, "Played"));
    d.key = _str(_field(json, "Key"));
    return d;
}

JellyfinMediaStream JellyfinMediaStream::fromJson(const Json &json)
{
    JellyfinMediaStream s;
    s.index = _int(_field(json, "Index"));
    s.type = _str(_field(json, "Type"));
    s.codec = _str(_field(json, "Codec"));
    s.language = _str(_field(json, "Language"));
    s.channels = _int(_field(json, "Channels"));
    s.sampleRate = _int(_field(json, "SampleRate"));
    s.bitRate = _int(_field(json, "BitRate"));
    s.bitDepth = _int(_field(json, "BitDepth"));
    s.title = _str(_field(json, "Title"));
    s.isDefault = _flag(_field(json, "IsDefault"));
    return s;
}

JellyfinMediaSource JellyfinMediaSource::fromJson(const Json &json)
{
    JellyfinMediaSource s;
    s.id = _str(_field(json, "Id")).value_or(QString());
    s.path = _str(_field(json, "Path"));
    s.container = _str(_field(json, "Container"));
    s.bitrate = _int(_field(json, "Bitrate"));
    s.size = _int(_field(json, "Size"));
    s.runTimeTicks = _int(_field(json, "RunTimeTicks"));
    s.supportsDirectPlay = _flag(_field(json, "SupportsDirectPlay"));
    s.supportsDirectStream = _flag(_field(json, "SupportsDirectStream"));
    s.supportsTranscoding = _flag(_field(json, "SupportsTranscoding"));
    s.transcodingUrl = _str(_field(json, "TranscodingUrl"));
    s.transcodingSubProtocol = _str(_field(json, "TranscodingSubProtocol"));
    s.transcodingContainer = _str(_field(json, "TranscodingContainer"));
    s.mediaStreams = _objList(_field(json, "MediaStreams"), &JellyfinMediaStream::fromJson);
    return s;
}

JellyfinArtistRef JellyfinArtistRef::fromJson(const Json &json)
{
    return {_str(_field(json, "Id")), _str(_field(json, "Name"))};
}

JellyfinItem JellyfinItem::fromJson(const Json &json)
{
    JellyfinItem i;
    i.id = _str(_field(json, "Id")).value_or(QString());
    i.name = _str(_field(json, "Name")).value_or(QString());
    i.type = _str(_field(json, "Type"));
    i.mediaType = _str(_field(json, "MediaType"));
    i.collectionType = _str(_field(json, "CollectionType"));
    i.sortName = _str(_field(json, "SortName"));
    i.originalTitle = _str(_field(json, "OriginalTitle"));
    i.overview = _str(_field(json, "Overview"));
    i.parentId = _str(_field(json, "ParentId"));
    i.seriesId = _str(_field(json, "SeriesId"));
    i.seriesName = _str(_field(json, "SeriesName"));
    i.seasonId = _str(_field(json, "SeasonId"));
    i.seasonName = _str(_field(json, "SeasonName"));
    i.albumId = _str(_field(json, "AlbumId"));
    i.album = _str(_field(json, "Album"));
    i.albumArtist = _str(_field(json, "AlbumArtist"));
    i.albumArtists = _stringList(_field(json, "AlbumArtists"));
    i.artists = _strList(_field(json, "Artists"));
    i.artistItems = _objList(_field(json, "ArtistItems"), &JellyfinArtistRef::fromJson);
    i.indexNumber = _int(_field(json, "IndexNumber"));
    i.parentIndexNumber = _int(_field(json, "ParentIndexNumber"));
    i.productionYear = _int(_field(json, "ProductionYear"));
    i.premiereDate = _dt(_field(json, "PremiereDate"));
    i.dateCreated = _dt(_field(json, "DateCreated"));
    i.runTimeTicks = _int(_field(json, "RunTimeTicks"));
    i.container = _str(_field(json, "Container"));
    i.mediaSources = _objList(_field(json, "MediaSources"), &JellyfinMediaSource::fromJson);
    i.mediaStreams = _objList(_field(json, "MediaStreams"), &JellyfinMediaStream::fromJson);
    i.isFolder = _flag(_field(json, "IsFolder"));
    i.childCount = _int(_field(json, "ChildCount"));
    i.hasLyrics = _flag(_field(json, "HasLyrics"));
    i.genres = _strList(_field(json, "Genres"));
    i.tags = _strList(_field(json, "Tags"));
    i.imageTags = _stringMap(_field(json, "ImageTags"));
    i.backdropImageTags = _strList(_field(json, "BackdropImageTags"));
    i.albumPrimaryImageTag = _str(_field(json, "AlbumPrimaryImageTag"));
    i.imageBlurHashes = _flattenBlurHashes(_field(json, "ImageBlurHashes"));
    i.primaryImageAspectRatio = _double(_field(json, "PrimaryImageAspectRatio"));
    const Json &userData = _field(json, "UserData");
    if (userData.is_object())
        i.userData = JellyfinUserData::fromJson(userData);
    i.width = _int(_field(json, "Width"));
    i.height = _int(_field(json, "Height"));
    i.raw = RawJson(asObject(json));
    return i;
}

JellyfinView JellyfinView::fromJson(const Json &json)
{
    JellyfinView v;
    v.id = _str(_field(json, "Id")).value_or(QString());
    v.name = _str(_field(json, "Name")).value_or(QString());
    v.collectionType = _str(_field(json, "CollectionType"));
    const Json &imageTags = _field(json, "ImageTags");
    if (imageTags.is_object())
        v.primaryImageTag = _str(_field(imageTags, "Primary"));
    v.serverId = _str(_field(json, "ServerId"));
    return v;
}

template <class T>
JellyfinQueryResult<T> JellyfinQueryResult<T>::fromJson(const Json &json, T (*itemReader)(const Json &))
{
    JellyfinQueryResult<T> page;
    const Json &items = _field(json, "Items");
    page.items = _objList(items, itemReader);
    page.totalRecordCount =
        _int(_field(json, "TotalRecordCount")).value_or(items.is_array() ? qint64(items.size()) : 0);
    page.startIndex = _int(_field(json, "StartIndex"));
    return page;
}

template struct JellyfinQueryResult<JellyfinItem>;
template struct JellyfinQueryResult<JellyfinView>;

JellyfinUser JellyfinUser::fromJson(const Json &json)
{
    JellyfinUser u;
    u.id = _str(_field(json, "Id")).value_or(QString());
    u.name = _str(_field(json, "Name")).value_or(QString());
    u.serverId = _str(_field(json, "ServerId"));
    u.primaryImageTag = _str(_field(json, "PrimaryImageTag"));
    u.hasPassword = _flag(_field(json, "HasPassword"));
    u.hasConfiguredPassword = _flag(_field(json, "HasConfiguredPassword"));
    u.hasConfiguredEasyPassword = _flag(_field(json, "HasConfiguredEasyPassword"));
    u.lastLoginDate = _dt(_field(json, "LastLoginDate"));
    u.lastActivityDate = _dt(_field(json, "LastActivityDate"));
    u.raw = RawJson(asObject(json));
    return u;
}

JellyfinAuthResult JellyfinAuthResult::fromJson(const Json &json)
{
    JellyfinAuthResult r;
    const Json &user = _field(json, "User");
    r.user = user.is_object() ? JellyfinUser::fromJson(user) : JellyfinUser{};
    r.accessToken = _str(_field(json, "AccessToken")).value_or(QString());
    r.serverId = _str(_field(json, "ServerId")).value_or(QString());
    r.raw = RawJson(asObject(json));
    return r;
}

JellyfinQuickConnectState JellyfinQuickConnectState::fromJson(const Json &json)
{
    JellyfinQuickConnectState s;
    s.authenticated = _flag(_field(json, "Authenticated"));
    s.secret = _str(_field(json, "Secret")).value_or(QString());
    s.code = _str(_field(json, "Code")).value_or(QString());
    s.deviceId = _str(_field(json, "DeviceId"));
    s.deviceName = _str(_field(json, "DeviceName"));
    s.appName = _str(_field(json, "AppName"));
    s.appVersion = _str(_field(json, "AppVersion"));
    s.dateAdded = _dt(_field(json, "DateAdded"));
    return s;
}

JellyfinSystemInfo JellyfinSystemInfo::fromJson(const Json &json)
{
    return {_str(_field(json, "Id")), _str(_field(json, "ServerName")), _str(_field(json, "Version")),
            _str(_field(json, "ProductName")), _str(_field(json, "OperatingSystem"))};
}

JellyfinPlaybackInfo JellyfinPlaybackInfo::fromJson(const Json &json)
{
    JellyfinPlaybackInfo p;
    p.mediaSources = _objList(_field(json, "MediaSources"), &JellyfinMediaSource::fromJson);
    p.playSessionId = _str(_field(json, "PlaySessionId"));
    p.errorCode = _str(_field(json, "ErrorCode"));
    return p;
}

} // namespace velmo::jellyfin
