#pragma once

#include "app/core/media/media_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo::library {

// The entries of the folder shown by the file explorer, in the catalogue's order.
class FileEntryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by FileExplorerModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        NameRole,
        IsFolderRole,
        // The size text of a file; empty for a folder or an unknown size.
        SizeTextRole,
        // 0 to 1, or -1 when there is no progress.
        ProgressRole,
        // What a screen reader says for the tile, without its place in the list.
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit FileEntryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<media::MediaItem> &items() const { return m_items; }
    void setItems(QList<media::MediaItem> items);
    // The row of the item with that id, or -1.
    Q_INVOKABLE int rowOf(const QString &itemId) const;

    static QString accessibleLabel(const media::MediaItem &item);

Q_SIGNALS:
    void countChanged();

private:
    QList<media::MediaItem> m_items;
};

} // namespace velmo::library
