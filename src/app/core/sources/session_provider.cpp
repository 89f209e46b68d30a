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

std::optional<QString> sessionProblemOf(const MediaServer &server)
{
    // A sign-in never stores a Jellyfin source without its token, so an empty one was lost.
    if (server.isJellyfin() && server.token.isEmpty()) {
        return QStringLiteral("No se pudo leer el inicio de sesión guardado de «") + server.name
            + QStringLiteral("» en el llavero del sistema. Vuelve a iniciar sesión en ese servidor.");
    }
    return std::nullopt;
}

namespace {

QCoro::Task<std::optional<AuthResponse>> buildSession(state::Ref ref)
{
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    if (!server || sessionProblemOf(*server))
        co_return std::nullopt;
    co_return sessionOf(*server);
}

QCoro::Task<std::optional<QString>> buildSessionProblem(state::Ref ref)
{
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    co_return server ? sessionProblemOf(*server) : std::nullopt;
}

} // namespace

const state::FutureProvider<std::optional<AuthResponse>> sessionProvider =
    state::futureProvider<std::optional<AuthResponse>>(QStringLiteral("sessionProvider"), &buildSession).autoDispose();

const state::FutureProvider<std::optional<QString>> sessionProblemProvider =
    state::futureProvider<std::optional<QString>>(QStringLiteral("sessionProblemProvider"), &buildSessionProblem)
        .autoDispose();

} // namespace velmo::sources
