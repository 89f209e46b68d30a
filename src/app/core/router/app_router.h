#pragma once

#include "app/core/sources/session_provider.h"
#include "platform/router/navigator_key.h"
#include "platform/router/router.h"
#include "platform/state/container.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmo::core {

namespace routes {
inline const QString splash = QStringLiteral("/splash");
inline const QString login = QStringLiteral("/login");
inline const QString home = QStringLiteral("/home");
inline const QString downloads = QStringLiteral("/downloads");
// The library management screen, pushed over the settings.
inline const QString manageLibraries = QStringLiteral("/settings/libraries");
inline const QString detail = QStringLiteral("/detail/:itemId");
inline const QString library = QStringLiteral("/library/:libraryId");
inline const QString player = QStringLiteral("/player/:itemId");

// "/detail/<id>", "/library/<id>", "/player/<id>" with the id percent-encoded as one segment
// (ids of file shares are paths).
QString detailOf(const QString &itemId);
QString libraryOf(const QString &libraryId);
QString playerOf(const QString &itemId);

// The settings screen the main shell shows as a destination (not a route of its own), for
// features that cannot import the settings module.
QUrl settingsScreenUrl();
} // namespace routes

// Where the router sends `location` for the sign-in state `auth`, or none to stay:
// while the sign-in state first loads everything goes to "/splash"; signed out, everything but
// "/login" and "/splash" goes to "/login" (and "/splash" too once nothing is loading); signed in
// (an AuthResponse in the value form, whatever its token), "/login" and "/splash" go to "/home".
// Locations are compared as whole texts, query included.
std::optional<QString> redirectFor(const sources::SignInState &auth, const QString &location);

// The key of the root navigator, created once: the router is built with it and its host attaches
// the main window. Any part of the app shows dialogs over the whole window through it: C++ as
// `rootNavigatorKey.overlay()`, QML as the singleton RootNavigator of `import Velmo.Router`
// (`Dialog { parent: RootNavigator.overlay }`).
extern router::NavigatorKey &rootNavigatorKey;

// The route table, in order, with the QML screen of each route and the payload of the routes
// that take an extra (see route_extras.h).
std::vector<router::RouteDefinition> appRoutes(std::function<void(const router::RoutePage &)> onLeavePlayer);
QUrl notFoundScreen();

// The router of the run, following the session of the active source (the sign-in state is built
// from it, so both agree whenever neither is busy). Disposed when nothing watches it; the
// root view watches it for the whole run.
extern const state::Provider<std::shared_ptr<router::Router>> routerProvider;

} // namespace velmo::core
