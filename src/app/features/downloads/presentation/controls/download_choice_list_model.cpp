/*
 * Serves a flat list of choices to QML by role and replaces it as a whole, so views see one reset
 * instead of single row changes.
 */
#include "app/features/downloads/presentation/controls/download_choice_list_model.h"

namespace velmo::downloads {

int DownloadChoiceListModel::rowCount(const QModelIndex &parent) const
{
    // List rows have no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DownloadChoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case ValueRole:
        return row.value;
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case DetailRole:
        return row.detail;
    case GlyphRole:
        return row.glyph;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadChoiceListModel::roleNames() const
{
    return {{ValueRole, "value"}, {TextRole, "label"}, {DetailRole, "detail"}, {GlyphRole, "glyph"}};
}

void DownloadChoiceListModel::setRows(const QList<DownloadChoice> &rows)
{
    if (rows == m_rows)
        return;
    // Taken before the assignment: going from 10 rows to 11 emits countChanged, while 10 different
    // rows only reset the model.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int DownloadChoiceListModel::indexOfValue(int value) const
{
    // With duplicate values the first row wins.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).value == value)
            return row;
    }
    return -1;
}

} // namespace velmo::downloads
