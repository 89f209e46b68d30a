#pragma once

#include <QString>

#include <optional>

namespace velmo::auth {

// The signed-in user as the sign-in state carries it.
struct AuthUser {
    QString id;
    QString name;

    bool operator==(const AuthUser &) const = default;
};

// The value of the sign-in state: who is signed in to which source. FTP and SFTP sources carry an
// empty access token and still count as signed in.
struct AuthResponse {
    AuthUser user;
    QString accessToken;
    QString serverId;

    bool operator==(const AuthResponse &) const = default;
};

} // namespace velmo::auth
