#pragma once

#include "app/core/sources/models/user_dto.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::jellyfin {
struct JellyfinAuthResult;
}

namespace velmo::sources {

// The value of the sign-in state: who is signed in to which source. FTP and SFTP sources carry an
// empty access token and still count as signed in.
struct AuthResponse {
    UserDto user;
    QString accessToken;
    QString serverId;
    // The whole answer of the server, when the response came from one.
    std::optional<nlohmann::ordered_json> sessionInfo;

    // Keys "User", "AccessToken", "ServerId", "SessionInfo". Never stored or sent.
    nlohmann::ordered_json toJson() const;

    bool operator==(const AuthResponse &) const = default;
};

// JellyfinAuthResultMapper.toResponse
AuthResponse authResponseFromClient(const jellyfin::JellyfinAuthResult &result);

} // namespace velmo::sources
