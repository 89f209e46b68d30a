#pragma once

#include "app/core/sources/models/auth_response.h"
#include "app/core/sources/models/media_server.h"
#include "platform/state/container.h"

#include <optional>

namespace velmo::sources {

// Who is signed in where, as the active source says: none while no source is active.
using SignInState = state::AsyncValue<std::optional<AuthResponse>>;

// The signed-in picture of a configured source: its name, address and user id, and for a
// Jellyfin source its token (FTP and SFTP sources carry an empty one and still count as signed in).
AuthResponse sessionOf(const MediaServer &server);

// Why the active source cannot be used although it is configured, or none. Today: a Jellyfin
// source whose token is gone (the credential store could not be read, or lost the entry), whose
// every request would fail; its sign-in must be renewed.
std::optional<QString> sessionProblemOf(const MediaServer &server);

// The session of the active source, rebuilt whenever the active source changes. None while no
// source is active, and while the active one has a session problem. The sign-in controller's
// state is built from it, and the router follows it.
extern const state::FutureProvider<std::optional<AuthResponse>> sessionProvider;

// The session problem of the active source (sessionProblemOf), for the login screen to explain
// why the user is asked to sign in again.
extern const state::FutureProvider<std::optional<QString>> sessionProblemProvider;

} // namespace velmo::sources
