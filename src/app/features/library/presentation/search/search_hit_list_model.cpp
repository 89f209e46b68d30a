/*
 * Serves search hits as list rows, with the texts and image address worked out from the item on
 * each request. setItems() compares the new list with the old one to choose between changing and
 * appending rows in place and a full reset.
 */
#include "app/features/library/presentation/search/search_hit_list_model.h"

#include "app/features/library/presentation/detail/detail_texts.h"

namespace velmo::library {

SearchHitListModel::SearchHitListModel(QObject *parent) : QAbstractListModel(parent) {}

int SearchHitListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SearchHitListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case Qt::DisplayRole:
    case TitleRole:
        return hitTexts(item).title;
    case SubtitleRole:
        return hitTexts(item).subtitle;
    case AccessibleLabelRole:
        return hitTexts(item).label;
    case ImageUrlRole:
        return primaryImageAddress(m_serverUrl, item.id, 400);
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchHitListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {AccessibleLabelRole, "accessibleLabel"},
            {ImageUrlRole, "imageUrl"}};
}

void SearchHitListModel::setItems(QList<media::MediaItem> items, QString serverUrl)
{
    if (items == m_items && serverUrl == m_serverUrl)
        return;
    const qsizetype old = m_items.size();
    // The old rows must all reappear by id at the start of the new list. The server address must
    // match too, since every row's image address is built from it.
    const bool prefixKept = serverUrl == m_serverUrl && items.size() >= old
        && std::equal(m_items.begin(), m_items.end(), items.begin(), [](const auto &a, const auto &b) {
               return a.id == b.id;
           });
    if (prefixKept) {
        // Compared before m_items is overwritten. An empty old list compares equal, so no
        // dataChanged goes out with a last row of -1.
        const bool changed = !std::equal(m_items.begin(), m_items.end(), items.begin());
        QList<media::MediaItem> added = items.mid(old);
        // Cut to the old length so that rowCount() does not grow before beginInsertRows(). Going
        // from 20 hits to 40, rows 20 to 39 are then announced as inserted.
        m_items = items.mid(0, old);
        if (changed)
            Q_EMIT dataChanged(index(0), index(int(old) - 1));
        if (!added.isEmpty()) {
            beginInsertRows({}, int(old), int(items.size()) - 1);
            m_items = std::move(items);
            endInsertRows();
            Q_EMIT countChanged();
        }
        return;
    }
    // A shorter or reordered list, or another server address, ends up here.
    beginResetModel();
    m_items = std::move(items);
    m_serverUrl = std::move(serverUrl);
    endResetModel();
    if (m_items.size() != old)
        Q_EMIT countChanged();
}

} // namespace velmo::library
