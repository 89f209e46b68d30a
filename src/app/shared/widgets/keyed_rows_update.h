#pragma once

#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QString>

namespace velmo {

// Applies a new list to a list model whose rows carry a unique text `id`, as the removals,
// insertions and changes that lead to it, so the rows that stay keep their delegates (and the
// keyboard focus); a change of order resets the model. A model declares it a friend and calls
// `KeyedRowsUpdate::apply(*this, m_rows, next)`.
struct KeyedRowsUpdate {
    template <class Model, class Row>
    static void apply(Model &model, QList<Row> &rows, const QList<Row> &next)
    {
        if (!keepsOrder(rows, next)) {
            model.beginResetModel();
            rows = next;
            model.endResetModel();
            return;
        }
        const QSet<QString> incoming = idsOf(next);
        for (auto i = rows.size() - 1; i >= 0; --i) {
            if (incoming.contains(rows.at(i).id))
                continue;
            model.beginRemoveRows({}, int(i), int(i));
            rows.removeAt(i);
            model.endRemoveRows();
        }
        // What is left is in order: walk both lists, inserting what is new and updating what changed.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (i < rows.size() && rows.at(i).id == next.at(i).id) {
                if (!(rows.at(i) == next.at(i))) {
                    rows[i] = next.at(i);
                    Q_EMIT model.dataChanged(model.index(int(i)), model.index(int(i)));
                }
                continue;
            }
            model.beginInsertRows({}, int(i), int(i));
            rows.insert(i, next.at(i));
            model.endInsertRows();
        }
    }

private:
    template <class Row>
    static QSet<QString> idsOf(const QList<Row> &rows)
    {
        QSet<QString> ids;
        for (const auto &row : rows)
            ids.insert(row.id);
        return ids;
    }
    // Whether the rows kept from `rows` come in the same order in `next`.
    template <class Row>
    static bool keepsOrder(const QList<Row> &rows, const QList<Row> &next)
    {
        const QSet<QString> incoming = idsOf(next);
        qsizetype at = 0;
        for (const auto &row : rows) {
            if (!incoming.contains(row.id))
                continue;
            while (at < next.size() && next.at(at).id != row.id)
                ++at;
            if (at == next.size())
                return false;
            ++at;
        }
        return true;
    }
};

} // namespace velmo
