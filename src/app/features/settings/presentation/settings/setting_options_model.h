#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

#include <functional>

namespace velmo::settings {

// The choices of one option dialog, in the order shown: each a stored value (an enumeration's
// position, or seconds) and its text. Fixed once made.
class SettingOptionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by SettingsScreenModel.")
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role { ValueRole = Qt::UserRole + 1, LabelRole };
    Q_ENUM(Role)

    // `describe` names any value, also one that is not among `values` (a value stored by hand).
    SettingOptionsModel(QList<int> values, std::function<QString(int)> describe, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_values.size()); }
    // The text of a value, whether or not it is one of the choices.
    Q_INVOKABLE QString textOf(int value) const;

private:
    QList<int> m_values;
    QStringList m_texts;
    std::function<QString(int)> m_describe;
};

} // namespace velmo::settings
