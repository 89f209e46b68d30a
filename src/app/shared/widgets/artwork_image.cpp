/*
 * Chooses an image address from the catalogue's status, then sizes and fades the picture as it
 * loads. Setters and status signals lead to updateSource(), which changes the source; the load
 * that follows reports back through onStatusChanged(), which sets the opacity and calls layOut().
 * The parent item is watched through a change listener, so a resize lays the picture out again.
 * Nothing is requested before componentComplete() has found the status object, and without that
 * object the source stays empty.
 */
#include "app/shared/widgets/artwork_image.h"

#include "app/shared/widgets/catalog_status.h"

#include <QPropertyAnimation>
#include <QtQuick/private/qquickitem_p.h>

#include <algorithm>

namespace velmo {

namespace {

// Adding and removing must use the same set, since Qt matches a listener together with its change
// types.
constexpr QQuickItemPrivate::ChangeTypes kAreaChanges = QQuickItemPrivate::Geometry | QQuickItemPrivate::Destroyed;

CatalogStatus *catalogStatusOf(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // Looked up once for the process, a failure included, so the module must be registered before
    // the first image completes.
    static const int typeId = qmlTypeId("Velmo.Widgets", 1, 0, "CatalogStatus");
    return typeId < 0 ? nullptr : engine->singletonInstance<CatalogStatus *>(typeId);
}

} // namespace

ArtworkImage::ArtworkImage(QQuickItem *parent) : QQuickImage(parent)
{
    setAsynchronous(true);
    setFillMode(Stretch);
    // Hidden until a picture is ready; onStatusChanged() raises it.
    setOpacity(0);
    connect(this, &QQuickImageBase::statusChanged, this, &ArtworkImage::onStatusChanged);
    connect(this, &QQuickItem::implicitWidthChanged, this, &ArtworkImage::layOut);
    connect(this, &QQuickItem::implicitHeightChanged, this, &ArtworkImage::layOut);
}

ArtworkImage::~ArtworkImage()
{
    // The area may outlive this image and must not keep a listener that is gone.
    setArea(nullptr);
}

void ArtworkImage::setItemId(const QString &itemId)
{
    if (itemId == m_itemId)
        return;
    m_itemId = itemId;
    updateSource();
    Q_EMIT itemIdChanged();
}

void ArtworkImage::setImageUrl(const QUrl &url)
{
    if (url == m_imageUrl)
        return;
    m_imageUrl = url;
    updateSource();
    Q_EMIT imageUrlChanged();
}

void ArtworkImage::setCacheWidth(int width)
{
    if (width == m_cacheWidth)
        return;
    m_cacheWidth = width;
    // Only the width: the height follows the picture's shape.
    setSourceSize(QSize(width, 0));
    Q_EMIT cacheWidthChanged();
}

void ArtworkImage::componentComplete()
{
    // Needed for the default width too: setCacheWidth() returns early when given 400, and is not
    // called when QML leaves it out.
    setSourceSize(QSize(m_cacheWidth, 0));
    followCatalogStatus();
    // Comes before the base class completes, so that Qt starts a single load with the final
    // address and width.
    updateSource();
    QQuickImage::componentComplete();
    // Parent changes before completion are ignored by itemChange(), so the area is first taken
    // here.
    setArea(parentItem());
    layOut();
}

void ArtworkImage::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickImage::itemChange(change, data);
    if (change == ItemParentHasChanged && isComponentComplete()) {
        setArea(data.item);
        layOut();
    }
}

void ArtworkImage::itemGeometryChanged(QQuickItem *item, QQuickGeometryChange change, const QRectF &)
{
    // A move of the area needs nothing, as the position is relative to it.
    if (item == m_area && change.sizeChange())
        layOut();
}

void ArtworkImage::itemDestroyed(QQuickItem *item)
{
    // The pointer is a plain one; clearing it keeps setArea() from touching a destroyed item.
    if (item == m_area)
        m_area = nullptr;
}

void ArtworkImage::followCatalogStatus()
{
    if (m_status)
        return;
    m_status = catalogStatusOf(qmlEngine(this));
    if (!m_status)
        return;
    connect(m_status, &CatalogStatus::offlineChanged, this, [this] {
        updateSource();
        // The scale rule changes with offline even when the address does not, and then no status
        // change would lay the picture out.
        layOut();
    });
    connect(m_status, &CatalogStatus::artworkAllowedChanged, this, &ArtworkImage::updateSource);
    connect(m_status, &CatalogStatus::offlineRevisionChanged, this, &ArtworkImage::updateSource);
}

bool ArtworkImage::offline() const
{
    return m_status && m_status->offline();
}

void ArtworkImage::updateSource()
{
    // Setters that run during creation stop here; the call from componentComplete() passes because
    // the status is already set.
    if (!isComponentComplete() && !m_status)
        return;
    QUrl wanted;
    if (offline())
        wanted = m_status->localArtwork(m_itemId);
    else if (m_status && m_status->artworkAllowed())
        wanted = m_imageUrl;
    if (wanted != source())
        setSource(wanted);
}

void ArtworkImage::onStatusChanged()
{
    const bool ready = status() == Ready;
    // A fade still running would overwrite the opacity set below.
    if (m_fade)
        m_fade->stop();
    if (ready && !offline()) {
        auto *fade = new QPropertyAnimation(this, "opacity", this);
        fade->setDuration(kFadeMs);
        // Starts from the current opacity, so an interrupted fade does not jump.
        fade->setStartValue(opacity());
        fade->setEndValue(1.0);
        m_fade = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setOpacity(ready ? 1 : 0);
    }
    // Done before readyChanged, so that its listeners see the final size.
    layOut();
    if (ready != m_ready) {
        m_ready = ready;
        Q_EMIT readyChanged();
    }
}

void ArtworkImage::setArea(QQuickItem *area)
{
    if (area == m_area)
        return;
    if (m_area)
        QQuickItemPrivate::get(m_area)->removeItemChangeListener(this, kAreaChanges);
    m_area = area;
    if (m_area)
        QQuickItemPrivate::get(m_area)->addItemChangeListener(this, kAreaChanges);
}

void ArtworkImage::layOut()
{
    if (!m_area)
        return;
    const qreal areaWidth = m_area->width();
    const qreal areaHeight = m_area->height();
    const qreal pictureWidth = implicitWidth();
    const qreal pictureHeight = implicitHeight();
    // Until both sizes are known the image fills the area, which also avoids dividing by zero.
    qreal width = areaWidth;
    qreal height = areaHeight;
    if (pictureWidth > 0 && pictureHeight > 0 && areaWidth > 0 && areaHeight > 0) {
        // For a 400x400 picture in a 200x300 area, across is 0.5 and down 0.75. Online gives
        // 300x300 at x -50, clipped; offline gives 200x200 at y 50, unclipped.
        const qreal across = areaWidth / pictureWidth;
        const qreal down = areaHeight / pictureHeight;
        // Offline the picture fits whole; online it covers the area.
        const qreal scale = offline() ? std::min(across, down) : std::max(across, down);
        width = pictureWidth * scale;
        height = pictureHeight * scale;
    }
    setSize(QSizeF(width, height));
    setPosition(QPointF((areaWidth - width) / 2, (areaHeight - height) / 2));
    // The margin keeps rounding errors from turning the clip on. This overwrites any clip set on
    // the area elsewhere.
    m_area->setClip(width > areaWidth + 0.01 || height > areaHeight + 0.01);
}

} // namespace velmo
