#include "app/core/sources/session_provider.h"

#include "app/core/sources/media_server_providers.h"

namespace velmo::sources {

AuthResponse sessionOf(const MediaServer &server)
{
    AuthResponse response;
    response.user.name = server.name;
    response.user.serverId = server.url;
    response.user.id = server.userId;
    response.accessToken = server.isJellyfin() ? server.token : QString();
    response.serverId = server.url;
    return response;
}

namespace {

QCoro::Task<std::optional<AuthResponse>> buildSession(state::Ref ref)
{
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    if (!server)
        co_return std::nullopt;
    co_return sessionOf(*server);
}

} // namespace

const state::FutureProvider<std::optional<AuthResponse>> sessionProvider =
    state::futureProvider<std::optional<AuthResponse>>(QStringLiteral("sessionProvider"), &buildSession).autoDispose();

} // namespace velmo::sources
