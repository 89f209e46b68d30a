#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QtQuick/private/qquickimage_p.h>
#include <QtQuick/private/qquickitemchangelistener_p.h>

class QPropertyAnimation;

namespace velmo {

class CatalogStatus;

// One item's picture, centred in its parent item (the area it shows in). Online: `imageUrl`
// through the engine's disk-cached network (never while the active source does not allow network
// artwork), covering the area and faded in over 500 ms. Offline: the local file the offline
// catalogue records for the item, fitted whole, at once; no network request at all. Decoded off
// the UI thread at most `cacheWidth` pixels wide, a narrower picture at its own size: Qt's crop and
// fit modes would enlarge it to that width when decoding it, so the picture is stretched to the
// covering or fitting size here instead, and the area clips it only while it is larger (a clip
// puts the area in a draw call of its own, one for every card of a grid).
//
// Everything a QML picture would bind for this (the address, the decode width, the size, the
// fade) is worked out here once per change: a grid makes one for every cell it scrolls past.
class ArtworkImage : public QQuickImage, public QQuickItemChangeListener {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    // An address (a text converts); empty for none.
    Q_PROPERTY(QUrl imageUrl READ imageUrl WRITE setImageUrl NOTIFY imageUrlChanged)
    Q_PROPERTY(int cacheWidth READ cacheWidth WRITE setCacheWidth NOTIFY cacheWidthChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    static constexpr int kFadeMs = 500;

    explicit ArtworkImage(QQuickItem *parent = nullptr);
    ~ArtworkImage() override;

    QString itemId() const { return m_itemId; }
    void setItemId(const QString &itemId);
    QUrl imageUrl() const { return m_imageUrl; }
    void setImageUrl(const QUrl &url);
    int cacheWidth() const { return m_cacheWidth; }
    void setCacheWidth(int width);
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    void itemIdChanged();
    void imageUrlChanged();
    void cacheWidthChanged();
    void readyChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void itemGeometryChanged(QQuickItem *item, QQuickGeometryChange change, const QRectF &oldGeometry) override;
    void itemDestroyed(QQuickItem *item) override;

private:
    void followCatalogStatus();
    void updateSource();
    void onStatusChanged();
    // Size and place in the area, and the area's clip.
    void layOut();
    void setArea(QQuickItem *area);
    bool offline() const;

    QString m_itemId;
    QUrl m_imageUrl;
    int m_cacheWidth = 400;
    bool m_ready = false;
    QPointer<CatalogStatus> m_status;
    QQuickItem *m_area = nullptr;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace velmo
