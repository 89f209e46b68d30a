/*
 * Turns the async value of a list into a row's status, error text and items, and builds the
 * captions of its cards.
 */
#include "app/features/library/presentation/widgets/item_row.h"

namespace velmo::library {

ItemRow::ItemRow(QObject *parent) : QObject(parent) {}

void ItemRow::apply(const state::AsyncValue<QList<media::MediaItem>> &value)
{
    // A value that is neither data nor an error ends as Loading, with the items left in the list.
    Status next = Loading;
    QString error;
    if (value.form() == state::AsyncValue<QList<media::MediaItem>>::Form::Data) {
        m_items.setItems(*value.value());
        next = value.value()->isEmpty() ? Empty : Ready;
    } else if (value.isError()) {
        next = Failed;
        error = value.error()->message();
    }
    // New items under an unchanged status emit nothing here; the list was already given them
    // above.
    if (next == m_status && error == m_errorText)
        return;
    m_status = next;
    m_errorText = error;
    Q_EMIT statusChanged();
}

MediaItemListModel::Caption rowCaption(const media::MediaItem &item)
{
    const QString type = item.type ? item.type->toLower() : QString();
    if (type != u"episode")
        return MediaItemListModel::nameAndYear(item);
    MediaItemListModel::Caption caption;
    caption.title = item.seriesName ? *item.seriesName : item.name.value_or(QString());
    // A missing number counts as 1: no season and episode 3 give "S1:E3".
    caption.subtitle = QStringLiteral("S") + QString::number(item.parentIndexNumber.value_or(1)) + QStringLiteral(":E")
        + QString::number(item.indexNumber.value_or(1));
    if (item.seriesName && item.name && !item.name->isEmpty())
        caption.subtitle += QStringLiteral(" - ") + *item.name;
    return caption;
}

} // namespace velmo::library
