#include "app/shared/widgets/card_overlay.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qsgadaptationlayer_p.h>
#include <QtQuick/private/qsgcontext_p.h>

#include <algorithm>

namespace velmo {

namespace {

// The track under the bar: black at 60 %.
const QColor kTrackColor(0, 0, 0, 153);

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

} // namespace

CardOverlay::CardOverlay(QQuickItem *parent) : QQuickItem(parent) {}

template <class T>
void CardOverlay::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    // Nothing to draw, no node at all: most cards of a grid show none of these. The update goes
    // before the flag is taken away, or the scene graph would never hear that the node must go.
    const bool shows = m_progress > 0 || m_shade > 0 || m_ringVisible;
    if (shows)
        setFlag(ItemHasContents);
    if (flags().testFlag(ItemHasContents))
        update();
    if (!shows)
        setFlag(ItemHasContents, false);
    Q_EMIT changed();
}

void CardOverlay::setProgress(qreal progress)
{
    assign(m_progress, progress);
}

void CardOverlay::setShade(qreal shade)
{
    assign(m_shade, shade);
}

void CardOverlay::setRingVisible(bool visible)
{
    assign(m_ringVisible, visible);
}

void CardOverlay::setCornerRadius(qreal radius)
{
    assign(m_cornerRadius, radius);
}

void CardOverlay::setShadeColor(const QColor &color)
{
    assign(m_shadeColor, color);
}

void CardOverlay::setBarColor(const QColor &color)
{
    assign(m_barColor, color);
}

void CardOverlay::setRingColor(const QColor &color)
{
    assign(m_ringColor, color);
}

void CardOverlay::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size() && flags().testFlag(ItemHasContents))
        update();
}

QSGNode *CardOverlay::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Few cards show any of it, and seldom: the parts are made afresh when something changes.
    delete old;
    const QRectF area = boundingRect();
    if (area.isEmpty() || !(m_progress > 0 || m_shade > 0 || m_ringVisible))
        return nullptr;
    auto *root = new QSGNode;
    const auto addRect = [&](const QRectF &rect, const QColor &color) {
        QSGRectangleNode *node = window()->createRectangleNode();
        node->setRect(rect);
        node->setColor(color);
        root->appendChildNode(node);
    };
    if (m_shade > 0)
        addRect(area, withOpacity(m_shadeColor, m_shade));
    if (m_progress > 0) {
        const QRectF bar(area.left(), area.bottom() - kBarHeight, area.width(), kBarHeight);
        addRect(bar, kTrackColor);
        addRect(QRectF(bar.topLeft(), QSizeF(bar.width() * std::min<qreal>(m_progress, 1), bar.height())), m_barColor);
    }
    if (m_ringVisible) {
        QSGInternalRectangleNode *ring =
            QQuickItemPrivate::get(this)->sceneGraphContext()->createInternalRectangleNode();
        ring->setRect(area.adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap));
        ring->setColor(Qt::transparent);
        ring->setPenColor(m_ringColor);
        ring->setPenWidth(kRingWidth);
        ring->setRadius(m_cornerRadius + kRingGap);
        ring->setAntialiasing(true);
        ring->update();
        root->appendChildNode(ring);
    }
    return root;
}

} // namespace velmo
