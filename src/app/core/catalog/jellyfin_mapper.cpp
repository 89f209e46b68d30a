/*
 * Copies the media-server client's records field by field into the catalogue's records. An item
 * conversion runs the source and user data conversions for its nested records, and the source
 * conversion runs the stream one; playback info reuses the source conversion. The helpers at the
 * top read the values that the typed item record does not supply, straight from the raw JSON, and
 * answer none instead of throwing on a wrong kind. The list conversion catches failures per item,
 * while the other conversions let an exception pass to their caller.
 */
#include "app/core/catalog/jellyfin_mapper.h"

#include "platform/logging/logger.h"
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

// The three values read from the raw item follow the client's lenient rule: a value of the wrong
// kind reads as absent, so that one odd field never costs the rest of a page.

std::optional<double> communityRating(JsonView raw)
{
    const auto value = rawValue(raw, "CommunityRating");
    if (!value)
        return std::nullopt;
    // JSON may write a rating of 8 as an integer and 7.5 as a real, so the number kinds are
    // widened to double. A text such as "8" gives none.
    switch (value->kind()) {
    case JsonView::Kind::Integer:
        return double(value->integer());
    case JsonView::Kind::Unsigned:
        return double(value->unsignedInteger());
    case JsonView::Kind::Real:
        return value->real();
    default:
        return std::nullopt;
    }
}

// Missing, null and non-text values give none; an empty text still counts as a value.
std::optional<QString> personText(JsonView person, const char *key)
{
    const JsonView value = person.member(key);
    if (!value.isText())
        return std::nullopt;
    return QString::fromUtf8(value.text().data(), qsizetype(value.text().size()));
}

// Elements that are not objects are passed over, as the client's record lists do.
std::optional<QList<MediaPerson>> people(JsonView raw)
{
    // None means that there is no readable cast list; an empty array gives an empty list instead.
    const auto value = rawValue(raw, "People");
    if (!value || !value->isArray())
        return std::nullopt;
    QList<MediaPerson> out;
    out.reserve(qsizetype(value->size()));
    for (const JsonView element : value->elements()) {
        if (!element.isObject())
            continue;
        // An object without any of these four texts is still appended, so the result is shorter
        // than the array only by its non-object elements.
        MediaPerson person;
        person.name = personText(element, "Name");
        person.role = personText(element, "Role");
        person.primaryImageTag = personText(element, "PrimaryImageTag");
        person.id = personText(element, "Id");
        out.append(std::move(person));
    }
    return out;
}

// The count sits one level down, inside UserData. A UserData that is not an object gives none
// through the inner lookup.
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
    case JsonView::Kind::Real: {
        // Fractions are cut toward zero, so 3.9 gives 3. The range test must come before the cast,
        // because converting a double that does not fit in qint64 is undefined behaviour. The
        // upper bound is 2^63, one more than the greatest qint64, so it is itself refused (>=);
        // the lower bound, -2^63, still fits and is let through (<).
        const double whole = std::trunc(value->real());
        if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
            return std::nullopt;
        return qint64(whole);
    }
    default: // beyond 64 bits, or no number
        return std::nullopt;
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
    // Serves only the lenient reads of rating, cast and unplayed count; the other fields come from
    // the typed record.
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
    // Assigned even when the record has no sources, so such an item gets an empty list.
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
        // Must follow the assignment above, which replaces the whole user data. An item without a
        // typed userData gets no count, even if its raw object holds one.
        out.userData->unplayedItemCount = unplayedItemCount(raw);
    }
    // Only the first source counts, even when a later one knows its size.
    if (!item.mediaSources.empty())
        out.size = item.mediaSources.front().size;
    return out;
}

QList<MediaItem> JellyfinItemMapper::toDomain(const std::vector<jellyfin::JellyfinItem> &items)
{
    // The result can be shorter than the input: with one unreadable item among 50, 49 come back in
    // order. Positions in the two lists therefore need not match.
    QList<MediaItem> out;
    out.reserve(qsizetype(items.size()));
    for (const auto &item : items) {
        try {
            out.append(toDomain(item));
        } catch (const std::exception &) {
            // One item that cannot be read costs only itself.
            logger().warning(QStringLiteral("[MediaRepo] Skipped an item that could not be read: ") + item.id
                             + QStringLiteral(" (") + describeException(std::current_exception()) + u')');
        }
    }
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
    // A like becomes 1.0 and a dislike -1.0; when the server gives neither, the rating is left
    // untouched.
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
    // This address can carry an api_key, so a record that holds it has to go through
    // maskSecretTexts before it is kept on disk.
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
    // The index the server gave the stream, not one counted from its place in the list.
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
    // Set for every view, whatever the server sent, so that a library can be told from the items
    // inside it by its type.
    out.type = QStringLiteral("CollectionFolder");
    out.collectionType = view.collectionType;
    OrderedMap<QString> tags;
    // A view without a primary image ends with an empty tag map.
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
    // An error code is passed on as data and never thrown, so a normal return does not mean that
    // playback is possible; the caller has to look at this field.
    out.errorCode = info.errorCode;
    return out;
}

} // namespace velmo::catalog
