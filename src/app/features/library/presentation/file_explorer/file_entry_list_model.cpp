/*
 * Turns a list of media items into rows that QML reads through named roles. setItems() replaces
 * the whole list in one model reset, while data() works out the texts and the progress from the
 * stored item at each read, so no derived value has to be kept in step. Folders take their own
 * path: they have no size text and no progress, and their spoken label is just a prefix and the
 * name.
 */
#include "app/features/library/presentation/file_explorer/file_entry_list_model.h"

#include "app/features/library/presentation/file_explorer/file_sizes.h"

namespace velmo::library {

namespace {

QString sizeText(const media::MediaItem &item)
{
    if (item.isFolder() || !item.size)
        return {};
    return formatBytes(*item.size);
}

} // namespace

FileEntryListModel::FileEntryListModel(QObject *parent) : QAbstractListModel(parent) {}

int FileEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FileEntryListModel::data(const QModelIndex &index, int role) const
{
    // Lets through only top-level indexes inside the list, which keeps the at() below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case Qt::DisplayRole:
    case NameRole:
        return item.name.value_or(QString());
    case IsFolderRole:
        return item.isFolder();
    case SizeTextRole:
        return sizeText(item);
    case ProgressRole: {
        // A folder gets no fraction even if its item carries a playback position.
        const auto fraction = item.isFolder() ? std::nullopt : watchedFraction(item);
        return fraction ? *fraction : -1.0;
    }
    case AccessibleLabelRole:
        return accessibleLabel(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileEntryListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},     {NameRole, "name"},         {IsFolderRole, "isFolder"},
            {SizeTextRole, "sizeText"}, {ProgressRole, "progress"}, {AccessibleLabelRole, "accessibleLabel"}};
}

void FileEntryListModel::setItems(QList<media::MediaItem> items)
{
    // An equal list causes no reset, so views keep their delegates and their position.
    if (items == m_items)
        return;
    // Compared before the move replaces the old list; the signal waits until the reset has ended,
    // so listeners read the new count.
    const bool countChanges = items.size() != m_items.size();
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int FileEntryListModel::rowOf(const QString &itemId) const
{
    // A linear search from the top: with duplicate ids the first row wins.
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).id == itemId)
            return row;
    }
    return -1;
}

QString FileEntryListModel::accessibleLabel(const media::MediaItem &item)
{
    const QString name = item.name.value_or(QString());
    if (item.isFolder())
        return QStringLiteral("Carpeta ") + name;
    QString label = QStringLiteral("Video ") + name;
    if (const auto size = sizeText(item); !size.isEmpty())
        label += QStringLiteral(", ") + size;
    // The percentage is cut, not rounded: 2 of 3 ticks gives 66.67 and is read as 66%.
    if (const auto fraction = watchedFraction(item))
        label += QStringLiteral(", visto ") + QString::number(qint64(*fraction * 100)) + QLatin1Char('%');
    return label;
}

} // namespace velmo::library
