#pragma once

#include "app/shared/widgets/keyed_rows_update.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

namespace velmo::library {

// One person of an item's cast as the detail page shows it.
struct CastRow {
    // Unique in its list: the person's id (or name), with "#n" for a repeat.
    QString id;
    QString personId;
    QString name;
    QString role;
    // Empty without an image tag and a person id.
    QString imageUrl;

    bool operator==(const CastRow &) const = default;
};

// The cast of the item on the detail page. A new list is applied as the changes that lead to
// it, so the portraits that stay keep their delegates and are not fetched again.
class CastListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by MediaDetailModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PersonIdRole = Qt::UserRole + 1, NameRole, RoleRole, ImageUrlRole };
    Q_ENUM(Role)

    explicit CastListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<CastRow> &rows() const { return m_rows; }
    // Ids must be unique within `rows`.
    void setRows(const QList<CastRow> &rows);

Q_SIGNALS:
    void countChanged();

private:
    friend struct velmo::KeyedRowsUpdate;

    QList<CastRow> m_rows;
};

} // namespace velmo::library
