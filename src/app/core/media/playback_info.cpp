/*
 * Writes, prints and hashes the result of playback negotiation, leaving each source in the list to
 * MediaSource's own functions.
 */
#include "app/core/media/playback_info.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

Json PlaybackInfo::toJson() const
{
    Json out = Json::object();
    // The list is a plain field, but the jsonOf template only matches an optional list, hence the
    // wrapping. An empty list is written as [], not null.
    out["MediaSources"] = jsonOf(std::optional<QList<MediaSource>>(mediaSources));
    out["PlaySessionId"] = jsonOf(playSessionId);
    out["ErrorCode"] = jsonOf(errorCode);
    return out;
}

QString PlaybackInfo::toString() const
{
    return TextForm("PlaybackInfo")
        .field("mediaSources", mediaSources)
        .field("playSessionId", playSessionId)
        .field("errorCode", errorCode)
        .done();
}

size_t qHash(const PlaybackInfo &p, size_t seed)
{
    return HashBuilder(seed).add(p.mediaSources).add(p.playSessionId).add(p.errorCode).value();
}

} // namespace velmo::media
