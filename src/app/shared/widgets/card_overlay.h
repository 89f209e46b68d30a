#pragma once

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>

namespace velmo {

// What a card draws over its artwork, all in one item: the press and hover shade over the whole
// area, the progress bar along its bottom edge (a dark track, filled to the progress in the accent
// colour) and the focus ring around it. Each shows only while asked for; a grid makes a card for
// every cell it scrolls past, and a part of its own for each (an item, a loader, a component)
// would be made and dropped with it.
class CardOverlay : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // 0..1; 0 or less for no bar.
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY changed)
    // The opacity of the shade; 0 for none.
    Q_PROPERTY(qreal shade READ shade WRITE setShade NOTIFY changed)
    Q_PROPERTY(bool ringVisible READ ringVisible WRITE setRingVisible NOTIFY changed)
    // The corner radius of the area the ring goes round (the ring keeps 3 px outside it).
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(QColor shadeColor READ shadeColor WRITE setShadeColor NOTIFY changed)
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor NOTIFY changed)
    Q_PROPERTY(QColor ringColor READ ringColor WRITE setRingColor NOTIFY changed)

public:
    static constexpr qreal kBarHeight = 4;
    static constexpr qreal kRingGap = 3;
    static constexpr qreal kRingWidth = 2;

    explicit CardOverlay(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal shade() const { return m_shade; }
    void setShade(qreal shade);
    bool ringVisible() const { return m_ringVisible; }
    void setRingVisible(bool visible);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor shadeColor() const { return m_shadeColor; }
    void setShadeColor(const QColor &color);
    QColor barColor() const { return m_barColor; }
    void setBarColor(const QColor &color);
    QColor ringColor() const { return m_ringColor; }
    void setRingColor(const QColor &color);

Q_SIGNALS:
    void changed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

private:
    template <class T>
    void assign(T &field, const T &value);

    qreal m_progress = -1;
    qreal m_shade = 0;
    bool m_ringVisible = false;
    qreal m_cornerRadius = 8;
    QColor m_shadeColor = Qt::white;
    QColor m_barColor = Qt::cyan;
    QColor m_ringColor = Qt::white;
};

} // namespace velmo
