#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmo::router {

// The handle on the window that shows the router's pages, so that any part of the app can show
// dialogs over the whole window. The router host attaches its window; the handle forgets it when
// the window goes away.
//
// QML: `import Velmo.Router` then `Dialog { parent: RootNavigator.overlay; anchors.centerIn: parent }`.
// C++: `NavigatorKey::root().overlay()` as the parent item of a dialog created from a component.
class NavigatorKey : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RootNavigator)
    QML_SINGLETON
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY attachedChanged)
    Q_PROPERTY(QQuickItem *overlay READ overlay NOTIFY attachedChanged)

public:
    // The one key of the run, created on first use; QML's RootNavigator is this same object.
    static NavigatorKey &root();
    static NavigatorKey *create(QQmlEngine *, QJSEngine *engine);

    QQuickWindow *window() const { return m_window; }
    // The window's overlay item (the layer popups open in), or nullptr while no window is attached.
    QQuickItem *overlay() const { return m_window ? m_overlay.data() : nullptr; }

    Q_INVOKABLE void attach(QQuickWindow *window, QQuickItem *overlay);
    // Forgets `window` if it is the one attached (another host may have attached since).
    Q_INVOKABLE void detach(QQuickWindow *window);

Q_SIGNALS:
    void attachedChanged();

private:
    // Private: QML would build a second key with a public default constructor instead of create().
    NavigatorKey() = default;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_overlay;
    QMetaObject::Connection m_windowGone;
};

} // namespace velmo::router
