/*
 * Serves one flat list of choices to a view. setRows swaps the whole list inside a model reset,
 * and the other methods answer from what it stored.
 */
#include "player_choice_list_model.h"

namespace velmo::player {

int PlayerChoiceListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant PlayerChoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case LabelRole:
    case Qt::DisplayRole:
        return row.label;
    case CheckedRole:
        return row.checked;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlayerChoiceListModel::roleNames() const
{
    return {{LabelRole, QByteArrayLiteral("label")}, {CheckedRole, QByteArrayLiteral("checked")}};
}

void PlayerChoiceListModel::setRows(QList<Row> rows)
{
    // An equal list causes no reset, so views keep their delegates.
    if (rows == m_rows)
        return;
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Emitted after the reset, so bindings reread the new size.
    if (countChanges)
        Q_EMIT countChanged();
}

} // namespace velmo::player
