#pragma once

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

class QQuickImageProvider;

namespace velmo {

class IconTextures;

// One of the app's monochrome icons in one colour, drawn at `size` logical pixels and centred in
// the item. The picture comes from the "velmoicon" image provider once per glyph, colour and size;
// every icon of a window that shows it shares one texture, and making an icon loads nothing, which
// matters where a grid makes one per card.
class TintedIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY glyphChanged)
    Q_PROPERTY(int size READ iconSize WRITE setIconSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TintedIcon(QQuickItem *parent = nullptr);

    QString glyph() const { return m_glyph; }
    void setGlyph(const QString &glyph);
    int iconSize() const { return m_size; }
    void setIconSize(int size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The provider's name of the picture: "<glyph>/<rrggbb or aarrggbb>".
    static QString pictureId(const QString &glyph, const QColor &color);

Q_SIGNALS:
    void glyphChanged();
    void sizeChanged();
    void colorChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

private:
    void findProvider();

    QString m_glyph;
    int m_size = 24;
    QColor m_color = Qt::black;
    // Owned by the engine, which outlives its items.
    QQuickImageProvider *m_provider = nullptr;
    // The textures of the item's window, shared by all its icons.
    QPointer<IconTextures> m_textures;
};

} // namespace velmo
