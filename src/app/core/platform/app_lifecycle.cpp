/*
 * Turns the show, hide and state events of windows into one signal for a return to the foreground.
 * A filter on the application object sees them, windowAway notes a window that goes, and
 * windowBack signals only for a window noted before, so a window's first show is silent.
 */
#include "app/core/platform/app_lifecycle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace velmo::core {

AppLifecycle::AppLifecycle(bool watchWindows) : m_watching(watchWindows && QCoreApplication::instance())
{
    if (m_watching)
        QCoreApplication::instance()->installEventFilter(this);
}

AppLifecycle::~AppLifecycle()
{
    // The application object may be gone before this one, and then there is no filter to remove.
    if (m_watching && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Hide:
    case QEvent::Show:
        break;
    default:
        return false;
    }
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window)
        return false;
    if (event->type() == QEvent::Hide)
        windowAway(window);
    else if (window->windowStates() & Qt::WindowMinimized)
        windowAway(window);
    else if (window->isVisible())
        windowBack(window);
    return false;
}

void AppLifecycle::windowAway(QWindow *window)
{
    // The pointer value turns null when the window is destroyed, while the raw key stays.
    m_away.insert(window, window);
}

void AppLifecycle::windowBack(QWindow *window)
{
    const auto found = m_away.find(window);
    if (found == m_away.end())
        return;
    const bool same = !found.value().isNull(); // not another window at a freed address
    // Erased before the signal, so when one restore brings both a state change and a show, only
    // the first of them signals.
    m_away.erase(found);
    if (same)
        Q_EMIT returnedToForeground();
}

const state::Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider =
    state::provider<std::shared_ptr<AppLifecycle>>(QStringLiteral("appLifecycleProvider"),
                                                   [](state::Ref &) { return std::make_shared<AppLifecycle>(); });

} // namespace velmo::core
