/*
 * Turns configured servers into rows and serves them to QML by role. ConfiguredSourceRow::of()
 * builds a row, setRows() hands the new list to KeyedRowsUpdate, which brings m_rows up to date,
 * and data() reads from there.
 */
#include "app/shared/widgets/configured_sources_model.h"

namespace velmo {

ConfiguredSourceRow ConfiguredSourceRow::of(const sources::MediaServer &server, bool active)
{
    // Whether the source is active comes from the caller, not from the server record.
    return {server.id, server.name, server.url, sources::serverTypeName(server.type).toUpper(), active};
}

// An inactive SFTP source named "Casa" reads "Conectar al servidor SFTP: Casa. Dirección: ...";
// the active one starts with "Servidor SFTP: Casa" and ends by saying that it is active.
QString ConfiguredSourceRow::accessibleLabel() const
{
    const QString described = typeLabel + QStringLiteral(": ") + name + QString::fromUtf8(". Dirección: ") + url;
    if (active)
        return QStringLiteral("Servidor ") + described + QStringLiteral(". Servidor activo actualmente.");
    return QStringLiteral("Conectar al servidor ") + described + QLatin1Char('.');
}

ConfiguredSourcesModel::ConfiguredSourcesModel(QObject *parent) : QAbstractListModel(parent) {}

int ConfiguredSourcesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConfiguredSourcesModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index that is invalid, out of range or of another model, which keeps the at()
    // below within bounds.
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
    // Composed on request, so it follows the row's current fields.
    case AccessibleLabelRole:
        return row.accessibleLabel();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConfiguredSourcesModel::roleNames() const
{
    return {{ServerIdRole, "serverId"},   {NameRole, "name"},     {UrlRole, "url"},
            {TypeLabelRole, "typeLabel"}, {ActiveRole, "active"}, {AccessibleLabelRole, "accessibleLabel"}};
}

void ConfiguredSourcesModel::setRows(const QList<ConfiguredSourceRow> &rows)
{
    // Taken first because apply() changes m_rows in place. Replacing one of three rows leaves the
    // count at 3 and sends no countChanged.
    const auto before = m_rows.size();
    KeyedRowsUpdate::apply(*this, m_rows, rows);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace velmo
