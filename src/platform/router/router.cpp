/*
 * Keeps the page stack and turns navigation requests into changes of it. A requested location
 * first passes through the redirect: if it comes back unchanged a page is built for it, otherwise
 * the stack is settled on the redirect's target. During navigation m_pages changes before the
 * signals go out, and pages that left are closed after them, so slots, exit hooks and resumed
 * push() callers find the new stack in place.
 */
#include "platform/router/router.h"

#include "platform/logging/log_category.h"

namespace velmo::router {

namespace {
const LogCategory kLog{QStringLiteral("Router")};
} // namespace

namespace {
// Redirects that keep sending the user elsewhere stop here.
constexpr int kMaxRedirects = 5;

// A redirected push never opens its page: its caller gets nothing back at once.
QCoro::Task<std::any> nothingReturned()
{
    co_return std::any();
}
} // namespace

RoutePage::RoutePage(RouteMatch match, QUrl screen, Extra extra, QObject *parent)
    : QObject(parent), m_match(std::move(match)), m_screen(std::move(screen)), m_extra(std::move(extra))
{}

// Sets either the payload or the error text; after an error the payload stays an invalid QVariant.
void RoutePage::setPayload(ExtraResult<QVariant> payload)
{
    if (payload)
        m_payload = std::move(*payload);
    else
        m_buildError = payload.error().message();
}

QVariantMap RoutePage::paramsMap() const
{
    QVariantMap map;
    for (auto it = m_match.params.cbegin(); it != m_match.params.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

Router::Router(std::vector<RouteDefinition> routes, QUrl notFoundScreen, Redirect redirect, NavigatorKey *navigatorKey,
               QObject *parent)
    : QObject(parent), m_routes(std::move(routes)), m_notFoundScreen(std::move(notFoundScreen)),
      m_redirect(std::move(redirect)), m_navigatorKey(navigatorKey)
{}

// Completes the pages still open with an empty result, so that coroutines awaiting a push() resume
// instead of waiting forever. Exit hooks do not run here.
Router::~Router()
{
    for (auto &page : m_pages) {
        if (page)
            page->markClosed({});
    }
}

// Follows redirects until one gives nothing or the same location. If A and B redirect to each
// other, a start at A goes B, A, B, A, B and ends at B with a warning.
QString Router::redirected(const QString &location) const
{
    if (!m_redirect)
        return location;
    QString current = location;
    for (int i = 0; i < kMaxRedirects; ++i) {
        const auto next = m_redirect(current);
        if (!next || *next == current)
            return current;
        current = *next;
    }
    kLog.warning(QStringLiteral("Too many redirects from ") + location);
    return current;
}

RoutePage *Router::makePage(const QString &location, Extra extra)
{
    // The first matching pattern wins, so a specific route must stand before a general one that
    // also matches.
    for (const auto &route : m_routes) {
        auto match = matchPattern(route.pattern, location);
        if (!match)
            continue;
        auto *page = new RoutePage(*match, route.screen, std::move(extra), this);
        if (route.payload.read) {
            // The extra has been moved into the page by now, so the reader must take it from
            // there. A failed read still yields a page, which carries the error text.
            auto payload = route.payload.read(*match, page->extra());
            if (!payload)
                kLog.warning(QStringLiteral("Cannot build the screen of ") + route.pattern + QStringLiteral(": ")
                             + payload.error().message());
            page->setPayload(std::move(payload));
        }
        return page;
    }
    return new RoutePage(RouteMatch{QString(), location, {}}, m_notFoundScreen, std::move(extra), this);
}

void Router::closePage(RoutePage *page, std::any result)
{
    if (!page)
        return;
    // The hook runs before the page is completed, because markClosed() resumes the waiting
    // coroutines inside the call.
    for (const auto &route : m_routes) {
        if (route.pattern == page->pattern() && route.onExit) {
            route.onExit(*page);
            break;
        }
    }
    page->markClosed(std::move(result));
    page->deleteLater(); // the QML page may still be animating out
}

void Router::go(const QString &location, std::any extra)
{
    navigate(location, Extra(std::move(extra)));
}

void Router::go(const QString &location, const QVariant &extra)
{
    navigate(location, Extra::fromQml(extra));
}

QCoro::Task<std::any> Router::push(const QString &location, std::any extra)
{
    return pushPage(location, Extra(std::move(extra)));
}

void Router::push(const QString &location, const QVariant &extra)
{
    // Nobody waits for this page; the completion simply goes unused.
    auto ignored = pushPage(location, Extra::fromQml(extra));
    Q_UNUSED(ignored);
}

void Router::navigate(const QString &location, Extra extra)
{
    const auto target = redirected(location);
    // A redirected navigation drops its extra.
    if (target != location)
        settleRedirect(target);
    else
        replaceStack(target, std::move(extra));
}

QCoro::Task<std::any> Router::pushPage(const QString &location, Extra extra)
{
    const auto target = redirected(location);
    if (target != location) {
        // Pushing the login over the page the user asked for would let them go back to it.
        settleRedirect(target);
        return nothingReturned();
    }
    auto *page = makePage(target, std::move(extra));
    m_pages.push_back(page);
    Q_EMIT pushed(page);
    Q_EMIT locationChanged();
    // A slot of the signals above may already have popped the page. Its completion then holds the
    // result, and the task returned here finishes at once.
    return page->whenClosed();
}

// The extra was meant for the location asked for, not for the one the redirect chose.
void Router::settleRedirect(const QString &target)
{
    // Already there alone: keep the page (and whatever the user has typed into it).
    if (m_pages.size() == 1 && location() == target)
        return;
    replaceStack(target, Extra());
}

void Router::replaceStack(const QString &location, Extra extra)
{
    auto *page = makePage(location, std::move(extra));
    // The old pages are taken out before anything is emitted, then closed from the top down once
    // the host has been told of the new page.
    auto old = std::exchange(m_pages, {});
    m_pages.push_back(page);
    Q_EMIT replaced(page);
    Q_EMIT locationChanged();
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        closePage(*it, {});
}

bool Router::pop(std::any result)
{
    // The last page cannot be popped; the result is then discarded and false returned.
    if (m_pages.size() <= 1)
        return false;
    // This copy is a QPointer, so if a slot deletes the page during the signals, closePage()
    // receives null and does nothing.
    auto page = m_pages.back();
    m_pages.pop_back();
    Q_EMIT popped();
    Q_EMIT locationChanged();
    closePage(page, std::move(result));
    return true;
}

void Router::refresh()
{
    const auto current = location();
    // There is no location to check while the stack is empty.
    if (current.isEmpty())
        return;
    const auto target = redirected(current);
    if (target != current)
        settleRedirect(target);
}

QString Router::location() const
{
    auto *page = currentPage();
    return page ? page->location() : QString();
}

RoutePage *Router::currentPage() const
{
    return m_pages.empty() ? nullptr : m_pages.back().data();
}

QList<RoutePage *> Router::pages() const
{
    QList<RoutePage *> list;
    // Pages are listed from bottom to top; one deleted elsewhere appears as null.
    for (const auto &page : m_pages)
        list << page.data();
    return list;
}

} // namespace velmo::router
