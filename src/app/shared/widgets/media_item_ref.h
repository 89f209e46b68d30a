#pragma once

#include "app/core/media/media_item.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace velmo {

// One catalogue item as QML holds it: a cheap handle on a shared, immutable MediaItem, handed
// back to C++ unchanged (to open its library, to act on it from its card). QML reads the few
// fields the screens show; absent texts read as "", absent numbers as null.
class MediaItemRef {
    Q_GADGET
    Q_PROPERTY(bool valid READ valid)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString type READ type)
    Q_PROPERTY(QVariant productionYear READ productionYear)
    Q_PROPERTY(QString collectionType READ collectionType)
    Q_PROPERTY(QString seriesName READ seriesName)

public:
    MediaItemRef() = default;
    explicit MediaItemRef(media::MediaItem item);
    explicit MediaItemRef(std::shared_ptr<const media::MediaItem> item) : m_item(std::move(item)) {}

    bool valid() const { return m_item != nullptr; }
    QString id() const;
    QString name() const;
    QString type() const;
    QVariant productionYear() const;
    QString collectionType() const;
    QString seriesName() const;

    // The item; an empty one (no id) for an invalid handle.
    const media::MediaItem &item() const;
    const std::shared_ptr<const media::MediaItem> &shared() const { return m_item; }

    // Same item contents (not the same handle).
    bool operator==(const MediaItemRef &other) const;

private:
    std::shared_ptr<const media::MediaItem> m_item;
};

} // namespace velmo

Q_DECLARE_METATYPE(velmo::MediaItemRef)
