/*
 * Draws a one-colour icon through a scene graph image node whose texture is shared within the
 * window. The setters only store a value and call update(); updatePaintNode() later builds a key
 * from glyph, colour and pixel size and asks the window's IconTextures for the texture, which
 * requests the picture from the image provider on first use. Nothing is drawn until both the
 * provider and the window's textures are known, which componentComplete() and itemChange() see to.
 */
#include "app/shared/widgets/tinted_icon.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

namespace velmo {

// The textures of one window's icons, by picture and pixel size. Made and used on the window's
// render thread; given back when its scene graph goes.
class IconTextures final : public QObject {
public:
    explicit IconTextures(QQuickWindow *window) : QObject(window)
    {
        setObjectName(QStringLiteral("velmoIconTextures"));
        // The direct connection runs release() on the thread that emits the signal; a queued call
        // would run later, on this object's own thread.
        connect(window, &QQuickWindow::sceneGraphInvalidated, this, &IconTextures::release, Qt::DirectConnection);
    }
    ~IconTextures() override { release(); }

    static IconTextures *of(QQuickWindow *window)
    {
        // The cache is a named direct child of the window, so it is found by name and deleted
        // along with the window.
        if (auto *existing =
                window->findChild<IconTextures *>(QStringLiteral("velmoIconTextures"), Qt::FindDirectChildrenOnly))
            return existing;
        return new IconTextures(window);
    }

    // The texture of `key`, made from `make()` the first time; null when there is no picture.
    template <class Make>
    QSGTexture *texture(QQuickWindow *window, const QString &key, Make make)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_textures.constFind(key); found != m_textures.cend())
            return found.value();
        const QImage image = make();
        QSGTexture *made =
            image.isNull() ? nullptr : window->createTextureFromImage(image, QQuickWindow::TextureCanUseAtlas);
        // A null result is stored too, so a glyph without a picture is not requested again at
        // every paint.
        m_textures.insert(key, made);
        return made;
    }

private:
    void release()
    {
        QMutexLocker lock(&m_mutex);
        qDeleteAll(m_textures);
        m_textures.clear();
    }

    QMutex m_mutex;
    QHash<QString, QSGTexture *> m_textures;
};

TintedIcon::TintedIcon(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setImplicitSize(m_size, m_size);
}

void TintedIcon::setGlyph(const QString &glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    update();
    Q_EMIT glyphChanged();
}

void TintedIcon::setIconSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    Q_EMIT sizeChanged();
}

void TintedIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

QString TintedIcon::pictureId(const QString &glyph, const QColor &color)
{
    // As QML writes a colour: #rrggbb when opaque, #aarrggbb otherwise.
    const auto name = color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    // Drops the "#": glyph "home" in opaque red gives "home/ff0000", and with alpha 128
    // "home/80ff0000".
    return glyph + u'/' + QStringView(name).mid(1);
}

void TintedIcon::componentComplete()
{
    QQuickItem::componentComplete();
    findProvider();
}

void TintedIcon::findProvider()
{
    if (m_provider)
        return;
    // The cast gives null when no such provider is registered; the next call then tries again.
    if (auto *engine = qmlEngine(this))
        m_provider = dynamic_cast<QQuickImageProvider *>(engine->imageProvider(QStringLiteral("velmoicon")));
    update();
}

void TintedIcon::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange) {
        // Textures belong to one window, so an item that changes windows must switch to the new
        // window's set.
        m_textures = data.window ? IconTextures::of(data.window) : nullptr;
        if (data.window)
            findProvider();
    }
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickItem::itemChange(change, data);
}

void TintedIcon::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a new size changes the centring; a mere move needs no new node geometry.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *TintedIcon::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    QSGTexture *texture = nullptr;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Size 24 at ratio 1.5 asks for 36 pixels, so the key ends in "@36".
    const int pixels = int(std::lround(m_size * ratio));
    if (m_textures && m_provider && !m_glyph.isEmpty() && pixels > 0) {
        const QString id = pictureId(m_glyph, m_color);
        texture = m_textures->texture(window(), id + u'@' + QString::number(pixels), [&] {
            QSize made;
            QImage image = m_provider->requestImage(id, &made, QSize(pixels, pixels));
            image.setDevicePixelRatio(ratio);
            return image;
        });
    }
    if (!texture) {
        // Qt leaves the old node to the item when null is returned, so it is deleted here.
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // IconTextures owns the texture and other icons may be using it, so the node must not
        // delete it.
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(texture);
    // Drawn at its own size, centred on whole device pixels, as an image is padded.
    const QSizeF drawn = QSizeF(texture->textureSize()) / ratio;
    // Rounds to whole device pixels, since linear filtering would blur an icon placed between
    // them. A 24-wide icon in a 25-wide item has a margin of 0.5: at ratio 1 it becomes 1, at
    // ratio 2 it stays 0.5.
    const auto snap = [ratio](qreal v) { return std::round(v * ratio) / ratio; };
    node->setRect(QRectF(snap((width() - drawn.width()) / 2), snap((height() - drawn.height()) / 2), drawn.width(),
                         drawn.height()));
    // The source rectangle is in texture pixels, unlike the logical units of the target rectangle.
    node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
    return node;
}

} // namespace velmo
