/*
 * Gives QML plain values from a shared media item. Every getter here reads through item(), which
 * stands in an empty item for a null handle, so none needs its own null check.
 */
#include "app/shared/widgets/media_item_ref.h"

namespace velmo {

namespace {
QVariant numberOrNull(const std::optional<qint64> &value)
{
    // A QVariant holding nullptr reaches QML as null; a default-constructed one would arrive as
    // undefined.
    return value ? QVariant(static_cast<qlonglong>(*value)) : QVariant::fromValue(nullptr);
}
} // namespace

MediaItemRef::MediaItemRef(media::MediaItem item) : m_item(std::make_shared<const media::MediaItem>(std::move(item))) {}

QString MediaItemRef::id() const
{
    return item().id;
}

QString MediaItemRef::name() const
{
    return item().name.value_or(QString());
}

QString MediaItemRef::type() const
{
    return item().type.value_or(QString());
}

QVariant MediaItemRef::productionYear() const
{
    return numberOrNull(item().productionYear);
}

QString MediaItemRef::collectionType() const
{
    return item().collectionType.value_or(QString());
}

QString MediaItemRef::seriesName() const
{
    return item().seriesName.value_or(QString());
}

const media::MediaItem &MediaItemRef::item() const
{
    // Static, because the returned reference must outlive the call.
    static const media::MediaItem none;
    return m_item ? *m_item : none;
}

bool MediaItemRef::operator==(const MediaItemRef &other) const
{
    // Also covers two null handles, which compare equal.
    if (m_item == other.m_item)
        return true;
    return m_item && other.m_item && *m_item == *other.m_item;
}

} // namespace velmo
