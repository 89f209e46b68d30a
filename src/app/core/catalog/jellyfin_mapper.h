#pragma once

#include "app/core/media/media_item.h"
#include "app/core/media/playback_info.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <vector>

namespace velmo::catalog {

// The conversions of the media-server client's records into the catalogue's media records. Pure:
// they read only the record given. The client's readers have made its own fields safe; three
// values come from an item's raw object (the community rating, the cast and the unplayed count),
// read by the same lenient rule: a value of the wrong kind reads as absent.

namespace JellyfinItemMapper {
media::MediaItem toDomain(const jellyfin::JellyfinItem &item);
// Every item of a list, in order; one that cannot be converted is left out with a log line.
QList<media::MediaItem> toDomain(const std::vector<jellyfin::JellyfinItem> &items);
} // namespace JellyfinItemMapper

namespace JellyfinUserDataMapper {
// The unplayed count is left absent: the item conversion fills it from the raw object.
media::UserData toDomain(const jellyfin::JellyfinUserData &data);
} // namespace JellyfinUserDataMapper

namespace JellyfinMediaSourceMapper {
media::MediaSource toDomain(const jellyfin::JellyfinMediaSource &source);
} // namespace JellyfinMediaSourceMapper

namespace JellyfinMediaStreamMapper {
media::MediaStream toDomain(const jellyfin::JellyfinMediaStream &stream);
} // namespace JellyfinMediaStreamMapper

namespace JellyfinViewMapper {
// A library: type "CollectionFolder", its primary image as the one image tag.
media::MediaItem toDomain(const jellyfin::JellyfinView &view);
} // namespace JellyfinViewMapper

namespace JellyfinPlaybackInfoMapper {
media::PlaybackInfo toDomain(const jellyfin::JellyfinPlaybackInfo &info);
} // namespace JellyfinPlaybackInfoMapper

} // namespace velmo::catalog
