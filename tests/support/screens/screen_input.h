#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>

namespace velmo::test {

// What a screen reader reads as the item's name.
inline QString accessibleName(QQuickItem *item)
{
    auto *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Presses an item the way a user does: a click at its centre, which must be on screen.
inline void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY2(item, "no such item");
    QVERIFY2(item->isVisible(), qPrintable(item->objectName() + QStringLiteral(" is hidden")));
    const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QVERIFY2(window->contentItem()->contains(centre),
             qPrintable(item->objectName() + QStringLiteral(" is off screen")));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

// The controls assistive tools can focus, as their bridge reads the window (every shown item,
// the parts inside a control included, open dialogs and menus too): those without a name or a
// role, by class and object name.
inline QStringList unnamedFocusables(QQuickWindow *window)
{
    QStringList found;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (auto *node = QAccessible::queryAccessibleInterface(item); node && node->isValid()) {
            const auto state = node->state();
            if (state.offscreen)
                return;
            if (state.focusable && (node->text(QAccessible::Name).isEmpty() || node->role() == QAccessible::NoRole))
                found << QLatin1String(item->metaObject()->className()) + u' ' + item->objectName();
        }
        for (auto *child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    return found;
}

} // namespace velmo::test
