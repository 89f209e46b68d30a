/*
 * Presents media servers as rows for a view and brings those rows up to date when a new list comes
 * in. An update matches rows by id: if the kept rows have changed their relative order the model
 * is reset, otherwise single rows are removed, inserted or updated, which lets a view hold on to
 * the rest.
 */
#include "app/features/auth/presentation/login/configured_sources_model.h"

#include <QSet>

namespace velmo::auth {

ConfiguredSourceRow ConfiguredSourceRow::of(const sources::MediaServer &server)
{
    return {server.id, server.name, server.url, sources::serverTypeName(server.type).toUpper()};
}

ConfiguredSourcesModel::ConfiguredSourcesModel(QObject *parent) : QAbstractListModel(parent) {}

int ConfiguredSourcesModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConfiguredSourcesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case ServerIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case UrlRole:
        return row.url;
    case TypeLabelRole:
        return row.typeLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConfiguredSourcesModel::roleNames() const
{
    return {{ServerIdRole, "serverId"}, {NameRole, "name"}, {UrlRole, "url"}, {TypeLabelRole, "typeLabel"}};
}

// Whether the rows kept from the current list come in the same order in `rows`.
bool ConfiguredSourcesModel::keepsOrderOf(const QList<ConfiguredSourceRow> &rows) const
{
    QSet<QString> incoming;
    for (const auto &row : rows)
        incoming.insert(row.id);
    // `next` only moves forward through `rows`. With current a, b, c and new a, c, d, b is
    // skipped, a is found at 0 and c at 1: true. With new c, a, a is found at 1, nothing is left
    // for c: false.
    qsizetype next = 0;
    for (const auto &row : m_rows) {
        if (!incoming.contains(row.id))
            continue;
        while (next < rows.size() && rows.at(next).id != row.id)
            ++next;
        if (next == rows.size())
            return false;
        ++next;
    }
    return true;
}

void ConfiguredSourcesModel::setRows(const QList<ConfiguredSourceRow> &rows)
{
    const auto before = m_rows.size();
    // A changed order needs the reset because the walk below can only insert: going from a, b to
    // b, a it would end with b, a, b.
    if (!keepsOrderOf(rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        QSet<QString> incoming;
        for (const auto &row : rows)
            incoming.insert(row.id);
        // Runs from the end so that a removal does not shift the rows still to be visited.
        for (auto i = m_rows.size() - 1; i >= 0; --i) {
            if (incoming.contains(m_rows.at(i).id))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        // What is left is in order: walk both lists, inserting what is new and updating what changed.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // After each pass, rows 0 to i equal the new list. With a, c left and a, d, c wanted,
            // d is inserted at 1 and c then matches at 2.
            if (i < m_rows.size() && m_rows.at(i).id == rows.at(i).id) {
                if (m_rows.at(i) != rows.at(i)) {
                    m_rows[i] = rows.at(i);
                    Q_EMIT dataChanged(index(int(i)), index(int(i)));
                }
                continue;
            }
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, rows.at(i));
            endInsertRows();
        }
    }
    // Compares the sizes before and after, so replacing one source by another does not emit
    // countChanged.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo::auth
