#include "app/core/catalog/jellyfin_mapper.h"

#include "platform/result/failure.h"

#include <cmath>

namespace velmo::catalog {

using http::JsonView;
using namespace media;

namespace {

// The value under key, or none when it is missing or null (or the object is no object).
std::optional<JsonView> rawValue(JsonView object, const char *key)
{
    const JsonView value = object.member(key);
    if (value.isNull())
        return std::nullopt;
    return value;
}

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    throw FormatError(QStringLiteral("Item: \"") + QLatin1String(key) + QStringLiteral("\" is not ")
                      + QLatin1String(expected));
}

std::optional<double> communityRating(JsonView raw)
{
    const auto value = rawValue(raw, "CommunityRating");
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case JsonView::Kind::Integer:
        return double(value->integer());
    case JsonView::Kind::Unsigned:
        return double(value->unsignedInteger());
    case JsonView::Kind::Real:
        return value->real();
    default:
        wrongKind("CommunityRating", "a number");
    }
}

std::optional<QList<MediaPerson>> people(JsonView raw)
{
    const auto value = rawValue(raw, "People");
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongKind("People", "a list");
    QList<MediaPerson> out;
    out.reserve(qsizetype(value->size()));
    for (const JsonView element : value->elements()) {
        if (!element.isObject())
            wrongKind("People", "a list of objects");
        // The cast is short; its strict reader takes a tree.
        out.append(MediaPerson::fromJson(element.toTree()));
    }
    return out;
}

std::optional<qint64> unplayedItemCount(JsonView raw)
{
    const auto userData = rawValue(raw, "UserData");
    if (!userData)
        return std::nullopt;
    const auto value = rawValue(*userData, "UnplayedItemCount");
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case JsonView::Kind::Integer:
        return value->integer();
    case JsonView::Kind::Unsigned:
        wrongKind("UnplayedItemCount", "a 64-bit number");
    case JsonView::Kind::Real: {
        const double whole = std::trunc(value->real());
        if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
            wrongKind("UnplayedItemCount", "a 64-bit number");
        return qint64(whole);
    }
    default:
        wrongKind("UnplayedItemCount", "a number");
    }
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
    const JsonView raw = item.raw.view();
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
