/*
 * Holds the configured servers as rows and serves them to a view by role. ServerRow::of() turns a
 * server into display texts, setRows() merges a new list into the shown one, and data() builds the
 * spoken label on each request.
 */
#include "app/features/settings/presentation/sources/server_list_model.h"


namespace velmo::settings {

ServerRow ServerRow::of(const sources::MediaServer &server, bool active)
{
    // Filled by position, so the order must match the fields of ServerRow; the first four are all
    // strings, and a swap would still compile.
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
    // Refuses an index outside the rows or with a parent, which keeps at() below in range.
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

void ServerListModel::setRows(const QList<ServerRow> &rows)
{
    // Taken before the update changes m_rows; an equally long list with other rows emits no
    // countChanged().
    const auto before = m_rows.size();
    KeyedRowsUpdate::apply(*this, m_rows, rows);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo::settings
