#pragma once

#include "app/core/sources/models/auth_response.h"
#include "app/core/sources/models/media_server.h"
#include "platform/state/container.h"

#include <QHash>

#include <optional>

namespace velmo::sources {

// Who is signed in where, as the active source says: none while no source is active.
using SignInState = state::AsyncValue<std::optional<AuthResponse>>;

// The signed-in picture of a configured source: its name, address and user id, and for a
// Jellyfin source its token (FTP and SFTP sources carry an empty one and still count as signed in).
AuthResponse sessionOf(const MediaServer &server);

// The sign-ins a server refused in this run (it answered 401 or 403 to a request that carried
// the source's token: the token was revoked, or the server reset): source id → the refused
// token. A new sign-in brings another token, which counts again. Held in memory only: the stored
// source, its secret and its downloads stay as they are. Lives for the whole run.
class RefusedSignIns : public state::Notifier<QHash<QString, QString>> {
public:
    QHash<QString, QString> build(state::Ref &) override { return {}; }
    void refuse(const QString &sourceId, const QString &token);
};

extern const state::NotifierProvider<RefusedSignIns> refusedSignInsProvider;

// Why the active source cannot be used although it is configured: the words for the user, and
// the source's address, where its sign-in can be renewed.
struct SessionProblem {
    QString message;
    QString serverUrl;

    bool operator==(const SessionProblem &) const = default;
};

// The session problem of a source, or none: a Jellyfin source whose token is gone (the
// credential store could not be read, or lost the entry), or whose token its server refused;
// every request of it would fail, so its sign-in must be renewed.
std::optional<SessionProblem> sessionProblemOf(const MediaServer &server, const QHash<QString, QString> &refused = {});

// The session of the active source, rebuilt whenever the active source changes or its sign-in is
// refused. None while no source is active, and while the active one has a session problem. The
// sign-in controller's state is built from it, and the router follows it.
extern const state::FutureProvider<std::optional<AuthResponse>> sessionProvider;

// The session problem of the active source (sessionProblemOf), for the login screen to explain
// why the user is asked to sign in again.
extern const state::FutureProvider<std::optional<SessionProblem>> sessionProblemProvider;

} // namespace velmo::sources
