/*
 * The route table, the redirect rule and the router that joins them. buildRouter keeps one shared
 * copy of the sign-in state: the session listener writes it and the redirect callback reads it
 * through redirectFor, so a session change takes effect when the listener refreshes the router.
 * Navigation begins at the splash route, and redirectFor decides from there whether login or home
 * follows.
 */
#include "app/core/router/app_router.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/router/route_extras.h"

namespace velmo::core {

namespace routes {
// A slash inside the id must not start a new segment: "a/b" becomes "/detail/a%2Fb", which still
// fits "/detail/:itemId".
QString detailOf(const QString &itemId)
{
    return QStringLiteral("/detail/") + router::encodeComponent(itemId);
}
QString libraryOf(const QString &libraryId)
{
    return QStringLiteral("/library/") + router::encodeComponent(libraryId);
}
QString playerOf(const QString &itemId)
{
    return QStringLiteral("/player/") + router::encodeComponent(itemId);
}
QUrl settingsScreenUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmo/Settings/SettingsScreen.qml"));
}
} // namespace routes

// The answers settle instead of looping. Signed out, "/home" gives "/login", and "/login" then
// gives none; signed in, "/login" gives "/home", and "/home" gives none.
std::optional<QString> redirectFor(const sources::SignInState &auth, const QString &location)
{
    const bool firstLoad = auth.isFirstLoad();
    // A reload after a change of what the sign-in depends on, or a failure, is not signed in
    // even when it still carries an earlier value.
    const bool signedIn = auth.form() == sources::SignInState::Form::Data && auth.value() && auth.value()->has_value();
    const bool loading = auth.isLoading();
    const bool onLogin = location == routes::login;
    const bool onSplash = location == routes::splash;

    // Tested before the sign-in rules, because a first load does not count as signed in and
    // "/home" would otherwise go to "/login" before the session is known.
    if (firstLoad)
        return onSplash ? std::nullopt : std::optional<QString>(routes::splash);
    if (!signedIn && !onLogin && !onSplash)
        return routes::login;
    if (signedIn && (onLogin || onSplash))
        return routes::home;
    // A signed-out state that is still loading stays on the splash; once loading ends, with a
    // failure or without a session, it moves to login.
    if (onSplash && !signedIn && !loading)
        return routes::login;
    return std::nullopt;
}

router::NavigatorKey &rootNavigatorKey = router::NavigatorKey::root();

namespace {
// screen("Auth", "LoginScreen.qml") gives "qrc:/qt/qml/Velmo/Auth/LoginScreen.qml"; the module
// name must match the folder in the resources.
QUrl screen(const char *module, const char *file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmo/") + QLatin1String(module) + QLatin1Char('/') + QLatin1String(file));
}
} // namespace

std::vector<router::RouteDefinition> appRoutes(std::function<void(const router::RoutePage &)> onLeavePlayer)
{
    using router::RoutePayload;
    return {
        {routes::splash, screen("Auth", "SplashScreen.qml"), {}, {}},
        {routes::login, screen("Auth", "LoginScreen.qml"), {}, {}},
        {routes::home, screen("Library", "MainShell.qml"), {}, {}},
        {routes::downloads, screen("Downloads", "DownloadsScreen.qml"), {}, {}},
        {routes::manageLibraries, screen("Settings", "LibraryManagementScreen.qml"), {}, {}},
        {routes::detail, screen("Library", "MediaDetailScreen.qml"), {}, {}},
        {routes::library, screen("Library", "LibraryDetailScreen.qml"), RoutePayload::of(&readLibraryRouteArgs), {}},
        {routes::player, screen("Player", "VideoPlayerScreen.qml"), RoutePayload::of(&readPlayerScreenArgs),
         std::move(onLeavePlayer)},
    };
}

QUrl notFoundScreen()
{
    return screen("App", "NotFoundScreen.qml");
}

namespace {

std::shared_ptr<router::Router> buildRouter(state::Ref &ref)
{
    // The change signal: the sign-in state as the redirect last saw it.
    auto signIn = std::make_shared<sources::SignInState>(ref.read(sources::sessionProvider));
    // What was played may have moved on: the offline catalogue reads the kept positions again.
    auto *container = &ref.container();
    // This callback runs after buildRouter has returned, so it holds the container by pointer; the
    // container must outlive the router.
    auto leavePlayer = [container](const router::RoutePage &) {
        container->invalidate(library::offlineCatalogProvider);
    };
    auto router = std::make_shared<router::Router>(
        appRoutes(std::move(leavePlayer)), notFoundScreen(),
        [signIn](const QString &location) { return redirectFor(*signIn, location); }, &rootNavigatorKey);
    // The listener holds the router weakly, so the subscription does not keep it alive.
    std::weak_ptr<router::Router> weakRouter = router;
    ref.listen(sources::sessionProvider, [signIn, weakRouter](const sources::SignInState &next) {
        // An equal state changes no redirect, so the refresh is skipped.
        if (next == *signIn)
            return;
        *signIn = next;
        // The copy is updated before this refresh because the redirect reads it; the other order
        // would judge the location by the old state.
        if (auto r = weakRouter.lock())
            r->refresh();
    });
    // Done last, with the listener already in place, so a session change from here on reaches the
    // router.
    router->go(routes::splash);
    return router;
}

} // namespace

const state::Provider<std::shared_ptr<router::Router>> routerProvider =
    state::provider<std::shared_ptr<router::Router>>(QStringLiteral("routerProvider"), &buildRouter).autoDispose();

} // namespace velmo::core
