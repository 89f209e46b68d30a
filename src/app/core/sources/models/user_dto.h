#pragma once

#include "platform/time/date_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::jellyfin {
struct JellyfinUser;
}

namespace velmo::sources {

// The signed-in user.
struct UserDto {
    QString name;
    std::optional<QString> serverId;
    std::optional<QString> serverName;
    QString id;
    std::optional<QString> primaryImageTag;
    bool hasPassword = false;
    bool hasConfiguredPassword = false;
    std::optional<bool> enableAutoLogin;
    std::optional<DateTime> lastLoginDate;
    std::optional<DateTime> lastActivityDate;
    std::optional<double> primaryImageAspectRatio;

    // Keys "Name", "ServerId", "ServerName", "Id", "PrimaryImageTag", "HasPassword",
    // "HasConfiguredPassword", "EnableAutoLogin", "LastLoginDate", "LastActivityDate",
    // "PrimaryImageAspectRatio", in this order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const UserDto &) const = default;
};

// JellyfinUserMapper.toDto
UserDto userDtoFromClient(const jellyfin::JellyfinUser &user);

} // namespace velmo::sources
