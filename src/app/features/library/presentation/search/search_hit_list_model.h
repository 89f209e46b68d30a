#pragma once

#include "app/core/media/media_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo::library {

// The hits of the applied search text, as the result grid's cells show them.
class SearchHitListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by SearchModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, AccessibleLabelRole, ImageUrlRole };
    Q_ENUM(Role)

    explicit SearchHitListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<media::MediaItem> &items() const { return m_items; }
    // Rows that stay in place keep their delegates (and the grid its scroll position): a list that
    // only grows appends, one of the same length changes rows, anything else resets.
    void setItems(QList<media::MediaItem> items, QString serverUrl);

Q_SIGNALS:
    void countChanged();

private:
    QList<media::MediaItem> m_items;
    QString m_serverUrl;
};

} // namespace velmo::library
