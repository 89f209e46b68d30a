#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

namespace velmo::downloads {

// One choice of a dialog or a drop-down: its value (a preset's position among the presets, a
// number), its text, an optional second line and an icon.
struct DownloadChoice {
    int value = 0;
    QString text;
    QString detail;
    QString glyph;

    bool operator==(const DownloadChoice &) const = default;
};

// The choices of a dialog or a drop-down of the download controls, with the roles `value`,
// `label` (the text), `detail` and `glyph`.
class DownloadChoiceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the download controls")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ValueRole = Qt::UserRole + 1, TextRole, DetailRole, GlyphRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<DownloadChoice> &rows() const { return m_rows; }
    // Replaces the rows; nothing happens when they are the same.
    void setRows(const QList<DownloadChoice> &rows);

    // The row holding `value`, or -1.
    Q_INVOKABLE int indexOfValue(int value) const;
    // A row was picked (by its delegate, which reaches its list only through the model).
    Q_INVOKABLE void choose(int row) { Q_EMIT chosen(row); }

Q_SIGNALS:
    void countChanged();
    void chosen(int row);

private:
    QList<DownloadChoice> m_rows;
};

} // namespace velmo::downloads
