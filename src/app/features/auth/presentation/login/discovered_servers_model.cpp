/*
 * Holds the servers a search has found as rows for a view, appended one at a time and emptied all
 * at once. Ids stay unique because add() is the only way in and turns down an id it already holds.
 */
#include "app/features/auth/presentation/login/discovered_servers_model.h"

namespace velmo::auth {

DiscoveredServersModel::DiscoveredServersModel(QObject *parent) : QAbstractListModel(parent) {}

int DiscoveredServersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_servers.size());
}

QVariant DiscoveredServersModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &server = m_servers.at(index.row());
    switch (role) {
    case ServerIdRole:
        return server.id;
    case Qt::DisplayRole:
    case NameRole:
        return server.name;
    case AddressRole:
        return server.address;
    default:
        return {};
    }
}

QHash<int, QByteArray> DiscoveredServersModel::roleNames() const
{
    return {{ServerIdRole, "serverId"}, {NameRole, "name"}, {AddressRole, "address"}};
}

bool DiscoveredServersModel::add(const DiscoveredServer &server)
{
    // Only the id is compared: a second reply with a known id but another name or address leaves
    // the first row as it was.
    for (const auto &known : std::as_const(m_servers)) {
        if (known.id == server.id)
            return false;
    }
    const int row = int(m_servers.size());
    // The view must be told before the list changes; the new row's index is the size before the
    // append.
    beginInsertRows({}, row, row);
    m_servers.append(server);
    endInsertRows();
    Q_EMIT countChanged();
    return true;
}

void DiscoveredServersModel::clear()
{
    if (m_servers.isEmpty())
        return;
    beginResetModel();
    m_servers.clear();
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace velmo::auth
