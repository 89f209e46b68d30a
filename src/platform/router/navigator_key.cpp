/*
 * Holds the shared window and overlay as weak pointers, with one signal telling bindings to read
 * both again.
 */
#include "platform/router/navigator_key.h"

namespace velmo::router {

NavigatorKey &NavigatorKey::root()
{
    static NavigatorKey key;
    return key;
}

NavigatorKey *NavigatorKey::create(QQmlEngine *, QJSEngine *engine)
{
    auto *key = &root();
    // Every engine shares the one key; none of them may delete it.
    engine->setObjectOwnership(key, QJSEngine::CppOwnership);
    return key;
}

void NavigatorKey::attach(QQuickWindow *window, QQuickItem *overlay)
{
    if (window == m_window && overlay == m_overlay)
        return;
    // Without this, the end of a formerly attached window would still emit attachedChanged.
    disconnect(m_windowGone);
    m_window = window;
    m_overlay = overlay;
    // QPointers are cleared before destroyed is emitted, so bindings then read null.
    if (window)
        m_windowGone = connect(window, &QObject::destroyed, this, &NavigatorKey::attachedChanged);
    Q_EMIT attachedChanged();
}

void NavigatorKey::detach(QQuickWindow *window)
{
    if (window && window == m_window)
        attach(nullptr, nullptr);
}

} // namespace velmo::router
