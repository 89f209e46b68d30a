/*
 * Serves library rows to a view and turns each new list into a narrow change notice where it can.
 * setRows first compares ids by position, then either patches single rows or replaces everything
 * in a reset. The view reads the result back through data and the role names.
 */
#include "app/features/settings/presentation/libraries/library_list_model.h"

namespace velmo::settings {

LibraryRow LibraryRow::of(const media::MediaItem &library, const QStringList &hiddenIds)
{
    return {library.id, library.name.value_or(QString()), hiddenIds.contains(library.id)};
}

LibraryListModel::LibraryListModel(QObject *parent) : QAbstractListModel(parent) {}

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    // Rejects an invalid index, a row past the end or one with a parent, which keeps at() below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case LibraryIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case HiddenRole:
        return row.hidden;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryListModel::roleNames() const
{
    return {{LibraryIdRole, "libraryId"}, {NameRole, "name"}, {HiddenRole, "hidden"}};
}

// Looks at ids alone: [a, b] against [b, a] is false, while a changed name or hidden flag still
// gives true.
bool LibraryListModel::sameLibrariesAs(const QList<LibraryRow> &rows) const
{
    if (rows.size() != m_rows.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id != m_rows.at(i).id)
            return false;
    }
    return true;
}

void LibraryListModel::setRows(const QList<LibraryRow> &rows)
{
    if (sameLibrariesAs(rows)) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (m_rows.at(i) == rows.at(i))
                continue;
            m_rows[i] = rows.at(i);
            // No roles are passed, which Qt takes to mean that all of them may have changed.
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // Read before the assignment, since a reset need not change the count: two libraries swapping
    // places reset the model without countChanged.
    const auto before = m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo::settings
