#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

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

} // namespace velmo::test
