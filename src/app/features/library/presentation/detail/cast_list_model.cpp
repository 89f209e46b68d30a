/*
 * Serves the cast rows to QML as a flat list. setRows() hands old and new rows to KeyedRowsUpdate,
 * which edits m_rows through this model; data() then reads the row at the asked index.
 */
#include "app/features/library/presentation/detail/cast_list_model.h"

namespace velmo::library {

CastListModel::CastListModel(QObject *parent) : QAbstractListModel(parent) {}

int CastListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CastListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case PersonIdRole:
        return row.personId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case RoleRole:
        return row.role;
    case ImageUrlRole:
        return row.imageUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> CastListModel::roleNames() const
{
    return {{PersonIdRole, "personId"}, {NameRole, "name"}, {RoleRole, "role"}, {ImageUrlRole, "imageUrl"}};
}

void CastListModel::setRows(const QList<CastRow> &rows)
{
    const auto before = m_rows.size();
    // m_rows is changed inside this call, which is why its size is taken before; a list of equal
    // length sends no countChanged.
    KeyedRowsUpdate::apply(*this, m_rows, rows);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo::library
