/*
 * Serves a fixed list of values whose labels are computed once, at construction, and kept at
 * matching positions.
 */
#include "app/features/settings/presentation/settings/setting_options_model.h"

namespace velmo::settings {

SettingOptionsModel::SettingOptionsModel(QList<int> values, std::function<QString(int)> describe, QObject *parent)
    : QAbstractListModel(parent), m_values(std::move(values)), m_describe(std::move(describe))
{
    // Reads the members, since both parameters have been moved from by now.
    for (const int value : std::as_const(m_values))
        m_texts.append(m_describe(value));
}

int SettingOptionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant SettingOptionsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case ValueRole:
        return m_values.at(index.row());
    case Qt::DisplayRole:
    case LabelRole:
        return m_texts.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingOptionsModel::roleNames() const
{
    return {{ValueRole, "value"}, {LabelRole, "label"}};
}

QString SettingOptionsModel::textOf(int value) const
{
    const auto at = m_values.indexOf(value);
    // With values 5 and 10, asking for 10 returns the stored text at position 1, while 7 gives -1
    // and is described afresh.
    return at >= 0 ? m_texts.at(at) : m_describe(value);
}

} // namespace velmo::settings
