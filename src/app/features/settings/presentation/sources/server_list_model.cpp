#include "app/features/settings/presentation/sources/server_list_model.h"

#include <QSet>

namespace velmo::settings {

ServerRow ServerRow::of(const sources::MediaServer &server, bool active)
{
    return {server.id, server.name, server.url, sources::serverTypeName(server.type).toUpper(), active};
}

QString ServerRow::accessibleLabel() const
{
    const QString described = typeLabel + QStringLiteral(": ") + name + QString::fromUtf8(". Dirección: ") + url;
    if (active)
        return QStringLiteral("Servidor ") + described + QStringLiteral(". Servidor activo actualmente.");
    return QStringLiteral("Conectar al servidor ") + described + QLatin1Char('.');
}

ServerListModel::ServerListModel(QObject *parent) : QAbstractListModel(parent) {}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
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
    case ActiveRole:
        return row.active;
    case AccessibleLabelRole:
        return row.accessibleLabel();
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{ServerIdRole, "serverId"}, {NameRole, "name"},     {UrlRole, "url"},
            {TypeLabelRole, "typeLabel"}, {ActiveRole, "active"}, {AccessibleLabelRole, "accessibleLabel"}};
}

// Whether the rows kept from the current list come in the same order in `rows`.
bool ServerListModel::keepsOrderOf(const QList<ServerRow> &rows) const
{
    QSet<QString> incoming;
    for (const auto &row : rows)
        incoming.insert(row.id);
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

void ServerListModel::setRows(const QList<ServerRow> &rows)
{
    const auto before = m_rows.size();
    if (!keepsOrderOf(rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        QSet<QString> incoming;
        for (const auto &row : rows)
            incoming.insert(row.id);
        for (auto i = m_rows.size() - 1; i >= 0; --i) {
            if (incoming.contains(m_rows.at(i).id))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        // What is left is in order: walk both lists, inserting what is new and updating what changed.
        for (qsizetype i = 0; i < rows.size(); ++i) {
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
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo::settings
