/*
 * Writes the user record as JSON and fills it from the user the Jellyfin client returns. UserDto
 * is the only link between the two halves, so a field that the mapping leaves empty still appears
 * in the JSON, as null.
 */
#include "app/core/sources/models/user_dto.h"

#include "app/jellyfin_api/jellyfin_models.h"

namespace velmo::sources {

namespace {
using Json = nlohmann::ordered_json;
// Both branches are built as Json, so the conditional has one type and an absent value becomes
// null rather than an empty text.
Json optionalText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}
Json optionalDate(const std::optional<DateTime> &value)
{
    return value ? Json(value->toIso8601().toStdString()) : Json(nullptr);
}
} // namespace

Json UserDto::toJson() const
{
    // An ordered_json object keeps insertion order, so moving one of these assignments moves its
    // key in the output.
    Json json = Json::object();
    json["Name"] = name.toStdString();
    json["ServerId"] = optionalText(serverId);
    json["ServerName"] = optionalText(serverName);
    json["Id"] = id.toStdString();
    json["PrimaryImageTag"] = optionalText(primaryImageTag);
    json["HasPassword"] = hasPassword;
    json["HasConfiguredPassword"] = hasConfiguredPassword;
    json["EnableAutoLogin"] = enableAutoLogin ? Json(*enableAutoLogin) : Json(nullptr);
    json["LastLoginDate"] = optionalDate(lastLoginDate);
    json["LastActivityDate"] = optionalDate(lastActivityDate);
    json["PrimaryImageAspectRatio"] = primaryImageAspectRatio ? Json(*primaryImageAspectRatio) : Json(nullptr);
    return json;
}

// The server name, the auto-login flag and the image aspect ratio are not set here; they stay
// empty and toJson() writes null for them.
UserDto userDtoFromClient(const jellyfin::JellyfinUser &user)
{
    UserDto dto;
    dto.id = user.id;
    dto.name = user.name;
    dto.serverId = user.serverId;
    dto.primaryImageTag = user.primaryImageTag;
    dto.hasPassword = user.hasPassword;
    dto.hasConfiguredPassword = user.hasConfiguredPassword;
    dto.lastLoginDate = user.lastLoginDate;
    dto.lastActivityDate = user.lastActivityDate;
    return dto;
}

} // namespace velmo::sources
