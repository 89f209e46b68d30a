/*
 * Derives the session, or the reason there is none, from the active source and the map of refused
 * tokens. Both asynchronous builders read the same two cells and leave the verdict to
 * sessionProblemOf, so for the same inputs a source yields either a session or a problem. refuse()
 * feeds the map, and the source itself is not changed by it.
 */
#include "app/core/sources/session_provider.h"

#include "app/core/sources/media_server_providers.h"
#include "platform/logging/logger.h"

namespace velmo::sources {

// The source's address stands in for the server id in both the user and the response; the source's
// own id is not carried over.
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

void RefusedSignIns::refuse(const QString &sourceId, const QString &token)
{
    // value() gives an empty text for an unknown id, which would equal an empty token, so
    // contains() is needed to tell the two apart. Returning here keeps repeated refusals of one
    // token from logging and setting the state again.
    if (state().value(sourceId) == token && state().contains(sourceId))
        return;
    logger().warning(QStringLiteral("[Sources] The server refused the saved sign-in of ") + sourceId
                     + QStringLiteral("; it must be renewed"));
    // The map is changed as a copy and set as a whole. insert() replaces an older token of the
    // same source, so one entry per source remains.
    auto refused = state();
    refused.insert(sourceId, token);
    setState(std::move(refused));
}

std::optional<SessionProblem> sessionProblemOf(const MediaServer &server, const QHash<QString, QString> &refused)
{
    // File shares stop here, so an FTP source without its password still gives no problem.
    if (!server.isJellyfin())
        return std::nullopt;
    // A sign-in never stores a Jellyfin source without its token, so an empty one was lost.
    if (server.token.isEmpty()) {
        return SessionProblem{
            QStringLiteral("No se pudo leer el inicio de sesión guardado de «") + server.name
                + QStringLiteral("» en el llavero del sistema. Vuelve a iniciar sesión en ese servidor."),
            server.url};
    }
    // The token is compared as well as the id: after refuse("a", "t1"), source "a" has a problem
    // with "t1" but none with "t2". The old entry therefore need not be removed after a new
    // sign-in.
    const auto found = refused.constFind(server.id);
    if (found != refused.constEnd() && *found == server.token) {
        return SessionProblem{QStringLiteral("El servidor ya no acepta el inicio de sesión de «") + server.name
                                  + QStringLiteral("»: se revocó o el servidor se restableció. Vuelve a iniciar sesión "
                                                   "en ese servidor."),
                              server.url};
    }
    return std::nullopt;
}

namespace {

QCoro::Task<std::optional<AuthResponse>> buildSession(state::Ref ref)
{
    const auto refused = ref.watch(refusedSignInsProvider);
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    if (!server || sessionProblemOf(*server, refused))
        co_return std::nullopt;
    co_return sessionOf(*server);
}

QCoro::Task<std::optional<SessionProblem>> buildSessionProblem(state::Ref ref)
{
    const auto refused = ref.watch(refusedSignInsProvider);
    const auto server = co_await ref.watchFuture(activeServerDetailsProvider);
    // No active source gives no problem either, which tells that case apart from a session
    // withheld because of one.
    co_return server ? sessionProblemOf(*server, refused) : std::nullopt;
}

} // namespace

// Not disposed automatically, unlike the two cells below: a rebuilt map starts empty, and a
// refused token would count again.
const state::NotifierProvider<RefusedSignIns> refusedSignInsProvider =
    state::notifierProvider<RefusedSignIns>(QStringLiteral("refusedSignInsProvider"));

const state::FutureProvider<std::optional<AuthResponse>> sessionProvider =
    state::futureProvider<std::optional<AuthResponse>>(QStringLiteral("sessionProvider"), &buildSession).autoDispose();

const state::FutureProvider<std::optional<SessionProblem>> sessionProblemProvider =
    state::futureProvider<std::optional<SessionProblem>>(QStringLiteral("sessionProblemProvider"), &buildSessionProblem)
        .autoDispose();

} // namespace velmo::sources
