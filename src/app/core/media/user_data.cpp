/*
 * Converts the per-user state of an item between its optional fields and a JSON object, and gives
 * it a text form and a hash. Each function lists the fields by hand, while equality is defaulted,
 * so a new field is compared at once but has to be added to the four functions here.
 */
#include "app/core/media/user_data.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

UserData UserData::fromJson(const Json &json)
{
    const FieldReader in(json, "UserData");
    UserData d;
    // The key strings must match those in toJson() letter for letter, or a field is lost between
    // writing and reading.
    d.playbackPositionTicks = in.integer("PlaybackPositionTicks");
    d.playCount = in.integer("PlayCount");
    d.isFavorite = in.flag("IsFavorite");
    d.played = in.flag("Played");
    d.unplayedItemCount = in.integer("UnplayedItemCount");
    d.key = in.text("Key");
    d.lastPlayedDate = in.dateTime("LastPlayedDate");
    d.rating = in.real("Rating");
    return d;
}

Json UserData::toJson() const
{
    Json out = Json::object();
    // Absent and zero stay distinct: a play count of 0 is written as 0, an absent one as null.
    out["PlaybackPositionTicks"] = jsonOf(playbackPositionTicks);
    out["PlayCount"] = jsonOf(playCount);
    out["IsFavorite"] = jsonOf(isFavorite);
    out["Played"] = jsonOf(played);
    out["UnplayedItemCount"] = jsonOf(unplayedItemCount);
    out["Key"] = jsonOf(key);
    out["LastPlayedDate"] = jsonOf(lastPlayedDate);
    out["Rating"] = jsonOf(rating);
    return out;
}

QString UserData::toString() const
{
    return TextForm("UserData")
        .field("playbackPositionTicks", playbackPositionTicks)
        .field("playCount", playCount)
        .field("isFavorite", isFavorite)
        .field("played", played)
        .field("unplayedItemCount", unplayedItemCount)
        .field("key", key)
        .field("lastPlayedDate", lastPlayedDate)
        .field("rating", rating)
        .done();
}

size_t qHash(const UserData &d, size_t seed)
{
    return HashBuilder(seed)
        .add(d.playbackPositionTicks)
        .add(d.playCount)
        .add(d.isFavorite)
        .add(d.played)
        .add(d.unplayedItemCount)
        .add(d.key)
        .add(d.lastPlayedDate)
        .add(d.rating)
        .value();
}

} // namespace velmo::media
