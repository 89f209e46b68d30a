#include "app/core/catalog/jellyfin_mapper.h"

#include "platform/result/failure.h"

#include <cmath>
#include <limits>

namespace velmo::catalog {

using Json = nlohmann::ordered_json;
using namespace media;

namespace {

const Json *rawValue(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    throw FormatError(QStringLiteral("Item: \"") + QLatin1String(key) + QStringLiteral("\" is not ")
                      + QLatin1String(expected));
}

std::optional<double> communityRating(const Json &raw)
{
    const Json *value = rawValue(raw, "CommunityRating");
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongKind("CommunityRating", "a number");
    return value->get<double>();
}

std::optional<QList<MediaPerson>> people(const Json &raw)
{
    const Json *value = rawValue(raw, "People");
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        wrongKind("People", "a list");
    QList<MediaPerson> out;
    out.reserve(qsizetype(value->size()));
    for (const auto &element : *value) {
        if (!element.is_object())
            wrongKind("People", "a list of objects");
        out.append(MediaPerson::fromJson(element));
    }
    return out;
}

std::optional<qint64> unplayedItemCount(const Json &raw)
{
    const Json *userData = rawValue(raw, "UserData");
    if (!userData)
        return std::nullopt;
    const Json *value = rawValue(*userData, "UnplayedItemCount");
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongKind("UnplayedItemCount", "a number");
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongKind("UnplayedItemCount", "a 64-bit number");
        return qint64(u);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    const double whole = std::trunc(value->get<double>());
    if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        wrongKind("UnplayedItemCount", "a 64-bit number");
    return qint64(whole);
}

OrderedMap<QString> textMap(const jellyfin::JellyfinTextMap &map)
{
    OrderedMap<QString> out;
    for (const auto &[key, value] : map.entries)
        out.insert(key, value);
    return out;
}

} // namespace

MediaItem JellyfinItemMapper::toDomain(const jellyfin::JellyfinItem &item)
{
    const Json &raw = *item.raw;
    MediaItem out;
    out.id = item.id;
    out.name = item.name;
    out.type = item.type;
    out.runTimeTicks = item.runTimeTicks;
    out.imageTags = textMap(item.imageTags);
    out.overview = item.overview;
    out.productionYear = item.productionYear;
    out.collectionType = item.collectionType;
    out.primaryImageAspectRatio = item.primaryImageAspectRatio;
    out.premiereDate = item.premiereDate;
    out.dateCreated = item.dateCreated;
    out.communityRating = communityRating(raw);
    QList<MediaSource> sources;
    sources.reserve(qsizetype(item.mediaSources.size()));
    for (const auto &source : item.mediaSources)
        sources.append(JellyfinMediaSourceMapper::toDomain(source));
    out.mediaSources = sources;
    out.backdropImageTags = item.backdropImageTags;
    out.people = people(raw);
    out.indexNumber = item.indexNumber;
    out.parentIndexNumber = item.parentIndexNumber;
    out.seriesId = item.seriesId;
    out.seriesName = item.seriesName;
    out.parentId = item.parentId;
    if (item.userData) {
        out.userData = JellyfinUserDataMapper::toDomain(*item.userData);
        out.userData->unplayedItemCount = unplayedItemCount(raw);
    }
    // Only the first source counts, even when a later one knows its size.
    if (!item.mediaSources.empty())
        out.size = item.mediaSources.front().size;
    return out;
}

QList<MediaItem> JellyfinItemMapper::toDomain(const std::vector<jellyfin::JellyfinItem> &items)
{
    QList<MediaItem> out;
    out.reserve(qsizetype(items.size()));
    for (const auto &item : items)
        out.append(toDomain(item));
    return out;
}

UserData JellyfinUserDataMapper::toDomain(const jellyfin::JellyfinUserData &data)
{
    UserData out;
    out.playbackPositionTicks = data.playbackPositionTicks;
    out.playCount = data.playCount;
    out.isFavorite = data.isFavorite;
    out.played = data.played;
    out.key = data.key;
    out.lastPlayedDate = data.lastPlayedDate;
    if (data.likes)
        out.rating = *data.likes ? 1.0 : -1.0;
    return out;
}

MediaSource JellyfinMediaSourceMapper::toDomain(const jellyfin::JellyfinMediaSource &source)
{
    MediaSource out;
    out.id = source.id;
    out.container = source.container;
    QList<MediaStream> streams;
    streams.reserve(qsizetype(source.mediaStreams.size()));
    for (const auto &stream : source.mediaStreams)
        streams.append(JellyfinMediaStreamMapper::toDomain(stream));
    out.mediaStreams = streams;
    out.transcodingUrl = source.transcodingUrl;
    out.transcodingSubProtocol = source.transcodingSubProtocol;
    out.transcodingContainer = source.transcodingContainer;
    out.supportsDirectStream = source.supportsDirectStream;
    out.supportsDirectPlay = source.supportsDirectPlay;
    out.supportsTranscoding = source.supportsTranscoding;
    out.bitrate = source.bitrate;
    out.size = source.size;
    return out;
}

MediaStream JellyfinMediaStreamMapper::toDomain(const jellyfin::JellyfinMediaStream &stream)
{
    MediaStream out;
    out.index = stream.index;
    out.codec = stream.codec;
    out.language = stream.language;
    out.type = stream.type;
    // The server's "Title", not its "DisplayTitle".
    out.displayTitle = stream.title;
    out.isDefault = stream.isDefault;
    return out;
}

MediaItem JellyfinViewMapper::toDomain(const jellyfin::JellyfinView &view)
{
    MediaItem out;
    out.id = view.id;
    out.name = view.name;
    out.type = QStringLiteral("CollectionFolder");
    out.collectionType = view.collectionType;
    OrderedMap<QString> tags;
    if (view.primaryImageTag)
        tags.insert(QStringLiteral("Primary"), *view.primaryImageTag);
    out.imageTags = tags;
    return out;
}

PlaybackInfo JellyfinPlaybackInfoMapper::toDomain(const jellyfin::JellyfinPlaybackInfo &info)
{
    PlaybackInfo out;
    out.mediaSources.reserve(qsizetype(info.mediaSources.size()));
    for (const auto &source : info.mediaSources)
        out.mediaSources.append(JellyfinMediaSourceMapper::toDomain(source));
    out.playSessionId = info.playSessionId;
    out.errorCode = info.errorCode;
    return out;
}

} // namespace velmo::catalog
