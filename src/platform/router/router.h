#pragma once

#include "platform/result/completion.h"
#include "platform/router/location.h"
#include "platform/router/navigator_key.h"
#include "platform/router/route_extra.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>
#include <vector>

namespace velmo::router {

class RoutePage;

// What a route's screen is built with: a value of the type T the route declares, read from the
// page's path parameters and extra when the page is made (RoutePayload::of(&readT)). A type
// error fails the build of the screen. T is a Q_GADGET when QML screens read it
// (RoutePage.payload); C++ reads it with RoutePage::payloadAs<T>().
struct RoutePayload {
    std::function<ExtraResult<QVariant>(const RouteMatch &, const Extra &)> read;

    template <class T>
    static RoutePayload of(ExtraResult<T> (*read)(const RouteMatch &, const Extra &))
    {
        return {[read](const RouteMatch &match, const Extra &extra) -> ExtraResult<QVariant> {
            auto value = read(match, extra);
            if (!value)
                return std::unexpected(std::move(value.error()));
            return QVariant::fromValue(std::move(*value));
        }};
    }
};

// One entry of the route table: a location pattern, the QML screen it shows and, for routes that
// take an extra, their payload (routes without one ignore any extra).
struct RouteDefinition {
    QString pattern;
    QUrl screen;
    RoutePayload payload;
    // Runs whenever a page of this route leaves the stack (popped or replaced).
    std::function<void(const RoutePage &)> onExit;
};

// One page on the navigation stack: the screen's location, its decoded path parameters, the
// extra passed with the navigation and the payload the route built from them. QML screens get it
// as their `routePage` property.
class RoutePage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString location READ location CONSTANT)
    Q_PROPERTY(QString pattern READ pattern CONSTANT)
    Q_PROPERTY(QUrl screen READ screen CONSTANT)
    Q_PROPERTY(QVariantMap params READ paramsMap CONSTANT)
    Q_PROPERTY(QVariant payload READ payload CONSTANT)
    Q_PROPERTY(QString buildError READ buildError CONSTANT)

public:
    RoutePage(RouteMatch match, QUrl screen, Extra extra, QObject *parent);

    QString location() const { return m_match.location; }
    QString pattern() const { return m_match.pattern; }
    QUrl screen() const { return m_screen; }
    QVariantMap paramsMap() const;
    Q_INVOKABLE QString param(const QString &name) const { return m_match.params.value(name); }
    const Extra &extra() const { return m_extra; }

    // The route's payload; invalid for routes without one and when the build failed.
    QVariant payload() const { return m_payload; }
    template <class T>
    const T *payloadAs() const
    {
        return m_payload.metaType() == QMetaType::fromType<T>() ? static_cast<const T *>(m_payload.constData())
                                                                : nullptr;
    }
    // Why the screen cannot be built (an extra of the wrong kind), or empty.
    QString buildError() const { return m_buildError; }
    void setPayload(ExtraResult<QVariant> payload);

    // Completes with the pop result when the page leaves the stack.
    QCoro::Task<std::any> whenClosed() const { return m_closed.wait(); }
    void markClosed(std::any result) { m_closed.complete(std::move(result)); }

private:
    RouteMatch m_match;
    QUrl m_screen;
    Extra m_extra;
    QVariant m_payload;
    QString m_buildError;
    Completion<std::any> m_closed;
};

// A path-based router over a stack of pages.
//
// go() replaces the whole stack with the page of a location, push() puts one on top and
// completes when it is popped again, pop() closes the top page. Before every navigation, and
// on refresh() (the app calls it when what the redirect depends on changes), the redirect
// function may send the location elsewhere; a navigation it redirects replaces the whole stack
// (or leaves it alone when it shows only that location already), so no page the user was kept
// out of is left below. A location that matches no route shows the not-found screen. The QML
// host (a StackView) follows the signals.
//
// Extras: C++ passes a std::any (`go(location, std::any(90s))`), QML a JS value
// (`router.push("/player/" + id, { startPosition: 90000 })`, numbers of milliseconds for
// durations). C++ calls with a QVariant take the QML path; a bare QString or QVariantMap is
// ambiguous and does not compile, so wrap it in std::any.
class Router : public QObject {
    Q_OBJECT
    // Known to QML tooling as the type of the root view's router; made in C++ only.
    QML_ANONYMOUS
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int depth READ depth NOTIFY locationChanged)
    Q_PROPERTY(velmo::router::RoutePage *currentPage READ currentPage NOTIFY locationChanged)
    Q_PROPERTY(velmo::router::NavigatorKey *navigatorKey READ navigatorKey CONSTANT)

public:
    // Returns the location to go to instead, or nothing to stay.
    using Redirect = std::function<std::optional<QString>(const QString &location)>;

    // `navigatorKey` (not owned, may be null) is handed the window of the host that shows the pages.
    Router(std::vector<RouteDefinition> routes, QUrl notFoundScreen, Redirect redirect,
           NavigatorKey *navigatorKey = nullptr, QObject *parent = nullptr);
    ~Router() override;

    void go(const QString &location, std::any extra);
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    // Completes with the pop result, or at once with nothing when the redirect sent it elsewhere.
    QCoro::Task<std::any> push(const QString &location, std::any extra);
    // QML's push (and C++'s without an extra), which does not wait.
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    bool pop(std::any result);
    Q_INVOKABLE bool pop() { return pop(std::any()); }
    Q_INVOKABLE bool canPop() const { return m_pages.size() > 1; }
    // Runs the redirect again on the current location.
    Q_INVOKABLE void refresh();

    QString location() const;
    int depth() const { return static_cast<int>(m_pages.size()); }
    RoutePage *currentPage() const;
    QList<RoutePage *> pages() const;
    NavigatorKey *navigatorKey() const { return m_navigatorKey; }

Q_SIGNALS:
    // The stack now holds `page` only.
    void replaced(velmo::router::RoutePage *page);
    void pushed(velmo::router::RoutePage *page);
    void popped();
    void locationChanged();

private:
    QString redirected(const QString &location) const;
    RoutePage *makePage(const QString &location, Extra extra);
    void closePage(RoutePage *page, std::any result);
    void navigate(const QString &location, Extra extra);
    QCoro::Task<std::any> pushPage(const QString &location, Extra extra);
    void replaceStack(const QString &location, Extra extra);
    void settleRedirect(const QString &target);

    std::vector<RouteDefinition> m_routes;
    QUrl m_notFoundScreen;
    Redirect m_redirect;
    QPointer<NavigatorKey> m_navigatorKey;
    std::vector<QPointer<RoutePage>> m_pages;
};

} // namespace velmo::router
