#pragma once

#include "app/core/media/media_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QStringList>

namespace velmo::settings {

// One library as its switch row shows it.
struct LibraryRow {
    QString id;
    // Empty when the library has no name.
    QString name;
    bool hidden = false;

    static LibraryRow of(const media::MediaItem &library, const QStringList &hiddenIds);
    bool operator==(const LibraryRow &) const = default;
};

// The user's libraries in the catalogue's order, each marked hidden or shown. A new list with the
// same libraries in the same order only changes the rows that differ, so a switch that flips keeps
// its delegate and the keyboard focus; any other list resets the model.
class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by LibraryManagementModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LibraryIdRole = Qt::UserRole + 1, NameRole, HiddenRole };
    Q_ENUM(Role)

    explicit LibraryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<LibraryRow> &rows() const { return m_rows; }
    void setRows(const QList<LibraryRow> &rows);

Q_SIGNALS:
    void countChanged();

private:
    bool sameLibrariesAs(const QList<LibraryRow> &rows) const;

    QList<LibraryRow> m_rows;
};

} // namespace velmo::settings
