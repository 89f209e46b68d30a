#pragma once

#include "app/features/auth/domain/models/discovered_server.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo::auth {

// The servers one search on the local network found, in order of arrival, each id once.
class DiscoveredServersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by JellyfinUrlStepModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ServerIdRole = Qt::UserRole + 1, NameRole, AddressRole };
    Q_ENUM(Role)

    explicit DiscoveredServersModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_servers.size()); }
    const QList<DiscoveredServer> &servers() const { return m_servers; }
    // Appends the server unless one with its id is listed already; false when it was.
    bool add(const DiscoveredServer &server);
    // Empties the list for a new search (a reset).
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    QList<DiscoveredServer> m_servers;
};

} // namespace velmo::auth
