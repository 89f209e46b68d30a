#pragma once

#include "app/core/sources/models/media_server.h"

#include "app/shared/widgets/keyed_rows_update.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo::settings {

// One configured source as the settings screen's card shows it; no secrets.
struct ServerRow {
    QString id;
    QString name;
    QString url;
    // The kind in capitals: "JELLYFIN", "SFTP", "FTP".
    QString typeLabel;
    bool active = false;

    static ServerRow of(const sources::MediaServer &server, bool active);
    // What a screen reader says for the card in place of its texts.
    QString accessibleLabel() const;
    bool operator==(const ServerRow &) const = default;
};

// The configured sources in stored order, the active one marked. A new list is applied as the
// removals, insertions and changes that lead to it, so the cards that stay keep their delegates
// (and the keyboard focus); a change of order resets the model.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by ServerSectionModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ServerIdRole = Qt::UserRole + 1, NameRole, UrlRole, TypeLabelRole, ActiveRole, AccessibleLabelRole };
    Q_ENUM(Role)

    explicit ServerListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<ServerRow> &rows() const { return m_rows; }
    // Ids must be unique within `rows`.
    void setRows(const QList<ServerRow> &rows);

Q_SIGNALS:
    void countChanged();

private:
    friend struct velmo::KeyedRowsUpdate;

    QList<ServerRow> m_rows;
};

} // namespace velmo::settings
