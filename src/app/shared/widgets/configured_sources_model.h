#pragma once

#include "app/core/sources/models/media_server.h"
#include "app/shared/widgets/keyed_rows_update.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace velmo {

// One configured source as a list shows it; no secrets.
struct ConfiguredSourceRow {
    QString id;
    QString name;
    QString url;
    // The kind of source in capitals: "JELLYFIN", "SFTP", "FTP".
    QString typeLabel;
    bool active = false;

    static ConfiguredSourceRow of(const sources::MediaServer &server, bool active = false);
    // What a screen reader says for the source's card in place of its texts.
    QString accessibleLabel() const;
    bool operator==(const ConfiguredSourceRow &) const = default;
};

// The configured sources in stored order, the active one marked, for the sign-in's list and the
// settings' cards. A new list is applied as the removals, insertions and changes that lead to it,
// so the rows that stay keep their delegates (and the keyboard focus); a change of order resets
// the model.
class ConfiguredSourcesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by a screen model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ServerIdRole = Qt::UserRole + 1, NameRole, UrlRole, TypeLabelRole, ActiveRole, AccessibleLabelRole };
    Q_ENUM(Role)

    explicit ConfiguredSourcesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<ConfiguredSourceRow> &rows() const { return m_rows; }
    // Ids must be unique within `rows`.
    void setRows(const QList<ConfiguredSourceRow> &rows);

Q_SIGNALS:
    void countChanged();

private:
    friend struct velmo::KeyedRowsUpdate;

    QList<ConfiguredSourceRow> m_rows;
};

} // namespace velmo
