#pragma once

// Shared by the facets: the user checks and the user-only query.

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_exception.h"

namespace velmo::jellyfin::detail {

// The connection's user id; throws the state error when there is none.
inline QString requireUser(const JellyfinConnection &connection)
{
    if (!connection.userId())
        throw JellyfinException(QStringLiteral("No user — call JellyfinClient.setSession() with a userId first."),
                                JellyfinErrorType::state);
    return *connection.userId();
}

// "userId" alone when the connection has one, else no query at all.
inline std::optional<http::QueryParameters> userQuery(const JellyfinConnection &connection)
{
    if (!connection.userId())
        return std::nullopt;
    return http::QueryParameters().set(QStringLiteral("userId"), *connection.userId());
}

} // namespace velmo::jellyfin::detail
