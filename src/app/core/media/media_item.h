#pragma once

#include "app/core/media/media_person.h"
#include "app/core/media/media_source.h"
#include "app/core/media/ordered_map.h"
#include "app/core/media/user_data.h"
#include "platform/time/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace velmo::media {

// One catalogue entry of any kind: library, folder, collection, movie, series, season, episode,
// video. Only `id` is required; every other field may be absent and no field has a default. Its
// JSON form (the media server's field names) is how items are kept on disk.
struct MediaItem {
    QString id;
    std::optional<QString> name;
    // The server's kind: "Movie", "Series", "Season", "Episode", "Video", "Folder", "CollectionFolder", ...
    std::optional<QString> type;
    std::optional<qint64> runTimeTicks;           // ticks of 100 ns
    std::optional<OrderedMap<QString>> imageTags; // image kind ("Primary", ...) → tag
    std::optional<QString> overview;
    std::optional<qint64> productionYear;
    std::optional<QString> collectionType; // "movies", "tvshows", ...
    std::optional<double> primaryImageAspectRatio;
    std::optional<DateTime> premiereDate;
    std::optional<DateTime> dateCreated;
    std::optional<double> communityRating;
    std::optional<QList<MediaSource>> mediaSources;
    std::optional<QStringList> backdropImageTags;
    std::optional<QList<MediaPerson>> people;
    std::optional<qint64> indexNumber;       // episode number; season number of a season
    std::optional<qint64> parentIndexNumber; // season number of an episode
    std::optional<QString> seriesId;
    std::optional<QString> seriesName;
    std::optional<QString> parentId; // the containing library, folder, series or season
    std::optional<UserData> userData;
    std::optional<qint64> size; // bytes

    // Throws FormatError when "Id" is missing or not a text, or a key holds a value of the wrong
    // kind (nested records included); unknown keys are ignored.
    static MediaItem fromJson(const nlohmann::ordered_json &json);
    // All 22 keys in declaration order, absent values as null.
    nlohmann::ordered_json toJson() const;
    // "MediaItem(id: ..., name: ..., ..., size: ...)"
    QString toString() const;

    // True when the type, in lower case, is "folder" ("CollectionFolder" is not).
    bool isFolder() const;

    // A copy with one field changed; std::nullopt makes it absent:
    //   item.with(&MediaItem::seriesId, series.id).with(&MediaItem::userData, std::nullopt)
    template <class T>
    MediaItem with(T MediaItem::*field, std::type_identity_t<T> value) const
    {
        MediaItem copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    bool operator==(const MediaItem &) const = default;
};

size_t qHash(const MediaItem &item, size_t seed = 0);

} // namespace velmo::media
