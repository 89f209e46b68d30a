/*
 * QML navigates through this thin layer: the route names and location builders forward to the
 * routes namespace, while go, push and pop look up the router in the container on each call. No
 * router is kept here, so calls reach whichever one the provider currently holds.
 */
#include "app/core/router/navigation.h"

#include "app/core/router/app_router.h"
#include "platform/state/view_model.h"

namespace velmo::core {

namespace {

// Takes the builder as a function pointer so the three location methods share one rule. Without it
// an empty id would give "/detail/", a location with no item.
QString unlessEmpty(const QString &id, QString (*locationOf)(const QString &))
{
    return id.isEmpty() ? QString() : locationOf(id);
}

} // namespace

// The container is borrowed, not owned, and may be null; go and push then do nothing and pop
// returns false.
AppNavigation::AppNavigation(state::Container *container, QObject *parent) : QObject(parent), m_container(container) {}

// The object gets no parent, as the QML engine owns a singleton it obtains from create().
AppNavigation *AppNavigation::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new AppNavigation(state::containerOf(qmlEngine));
}

QString AppNavigation::splash() const
{
    return routes::splash;
}

QString AppNavigation::login() const
{
    return routes::login;
}

QString AppNavigation::home() const
{
    return routes::home;
}

QString AppNavigation::downloads() const
{
    return routes::downloads;
}

QString AppNavigation::manageLibraries() const
{
    return routes::manageLibraries;
}

QString AppNavigation::detailOf(const QString &itemId) const
{
    return unlessEmpty(itemId, &routes::detailOf);
}

QString AppNavigation::libraryOf(const QString &libraryId) const
{
    return unlessEmpty(libraryId, &routes::libraryOf);
}

QString AppNavigation::playerOf(const QString &itemId) const
{
    return unlessEmpty(itemId, &routes::playerOf);
}

void AppNavigation::go(const QString &location, const QVariant &extra)
{
    if (m_container && !location.isEmpty())
        m_container->read(routerProvider)->go(location, extra);
}

void AppNavigation::push(const QString &location, const QVariant &extra)
{
    if (m_container && !location.isEmpty())
        m_container->read(routerProvider)->push(location, extra);
}

bool AppNavigation::pop()
{
    return m_container && m_container->read(routerProvider)->pop();
}

} // namespace velmo::core
