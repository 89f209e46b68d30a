/*
 * Turns the client's sign-in result into the value the sign-in state holds, and that value into
 * JSON.
 */
#include "app/core/sources/models/auth_response.h"

#include "app/jellyfin_api/jellyfin_models.h"

namespace velmo::sources {

nlohmann::ordered_json AuthResponse::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["User"] = user.toJson();
    json["AccessToken"] = accessToken.toStdString();
    json["ServerId"] = serverId.toStdString();
    // Without a server answer the key is written as null, not left out.
    json["SessionInfo"] = sessionInfo ? *sessionInfo : nlohmann::ordered_json(nullptr);
    return json;
}

AuthResponse authResponseFromClient(const jellyfin::JellyfinAuthResult &result)
{
    AuthResponse response;
    response.user = userDtoFromClient(result.user);
    response.accessToken = result.accessToken;
    response.serverId = result.serverId;
    // Needs a result whose raw answer is set. The answer is copied, so the response does not
    // depend on the result's lifetime.
    response.sessionInfo = *result.raw;
    return response;
}

} // namespace velmo::sources
