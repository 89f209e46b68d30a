#pragma once

#include "platform/result/completion.h"
#include "platform/router/location.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>
#include <vector>

namespace velmo::router {

class RoutePage;

// One entry of the route table: a location pattern and the QML screen it shows.
struct RouteDefinition {
    QString pattern;
    QUrl screen;
    // Runs whenever a page of this route leaves the stack (popped or replaced).
    std::function<void(const RoutePage &)> onExit;
};

// One page on the navigation stack: the screen's location, its decoded path parameters and the
// extra value passed with the navigation. QML screens get it as their `routePage` property.
class RoutePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location CONSTANT)
    Q_PROPERTY(QString pattern READ pattern CONSTANT)
    Q_PROPERTY(QUrl screen READ screen CONSTANT)
    Q_PROPERTY(QVariantMap params READ paramsMap CONSTANT)

public:
    RoutePage(RouteMatch match, QUrl screen, std::any extra, QObject *parent);

    QString location() const { return m_match.location; }
    QString pattern() const { return m_match.pattern; }
    QUrl screen() const { return m_screen; }
    QVariantMap paramsMap() const;
    Q_INVOKABLE QString param(const QString &name) const { return m_match.params.value(name); }
    const std::any &extra() const { return m_extra; }
    template <class E>
    const E *extraAs() const
    {
        return std::any_cast<E>(&m_extra);
    }

    // Completes with the pop result when the page leaves the stack.
    QCoro::Task<std::any> whenClosed() const { return m_closed.wait(); }
    void markClosed(std::any result) { m_closed.complete(std::move(result)); }

private:
    RouteMatch m_match;
    QUrl m_screen;
    std::any m_extra;
    Completion<std::any> m_closed;
};

// A path-based router over a stack of pages.
//
// go() replaces the whole stack with the page of a location, push() puts one on top and
// completes when it is popped again, pop() closes the top page. Before every navigation, and
// on refresh() (the app calls it when what the redirect depends on changes), the redirect
// function may send the location elsewhere. A location that matches no route shows the
// not-found screen. The QML host (a StackView) follows the signals.
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int depth READ depth NOTIFY locationChanged)
    Q_PROPERTY(velmo::router::RoutePage *currentPage READ currentPage NOTIFY locationChanged)

public:
    // Returns the location to go to instead, or nothing to stay.
    using Redirect = std::function<std::optional<QString>(const QString &location)>;

    Router(std::vector<RouteDefinition> routes, QUrl notFoundScreen, Redirect redirect, QObject *parent = nullptr);
    ~Router() override;

    void go(const QString &location, std::any extra);
    Q_INVOKABLE void go(const QString &location) { go(location, std::any()); }
    QCoro::Task<std::any> push(const QString &location, std::any extra = {});
    // push() for QML, which does not wait.
    Q_INVOKABLE void pushLocation(const QString &location);
    bool pop(std::any result);
    Q_INVOKABLE bool pop() { return pop(std::any()); }
    Q_INVOKABLE bool canPop() const { return m_pages.size() > 1; }
    // Runs the redirect again on the current location.
    Q_INVOKABLE void refresh();

    QString location() const;
    int depth() const { return static_cast<int>(m_pages.size()); }
    RoutePage *currentPage() const;
    QList<RoutePage *> pages() const;

Q_SIGNALS:
    // The stack now holds `page` only.
    void replaced(velmo::router::RoutePage *page);
    void pushed(velmo::router::RoutePage *page);
    void popped();
    void locationChanged();

private:
    QString redirected(const QString &location) const;
    RoutePage *makePage(const QString &location, std::any extra);
    void closePage(RoutePage *page, std::any result);

    std::vector<RouteDefinition> m_routes;
    QUrl m_notFoundScreen;
    Redirect m_redirect;
    std::vector<QPointer<RoutePage>> m_pages;
};

} // namespace velmo::router
