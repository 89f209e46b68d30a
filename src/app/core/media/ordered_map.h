#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace velmo::media {

// A map from text keys to values that keeps the order in which keys were first inserted (the
// order of the JSON object it was read from). Equality compares entries by key, whatever their
// order, and the hash agrees with it. Copies share their entries.
template <class V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto &entry : entries)
            insert(entry.first, entry.second);
    }

    // Replaces the value of a key already present (keeping its place), else appends.
    void insert(const QString &key, V value)
    {
        for (auto &entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.append(Entry(key, std::move(value)));
    }

    const V *find(const QString &key) const
    {
        for (const auto &entry : m_entries) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
    std::optional<V> value(const QString &key) const
    {
        if (const V *found = find(key))
            return *found;
        return std::nullopt;
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    QStringList keys() const
    {
        QStringList out;
        out.reserve(m_entries.size());
        for (const auto &entry : m_entries)
            out.append(entry.first);
        return out;
    }

    const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool operator==(const OrderedMap &other) const
    {
        if (m_entries.size() != other.m_entries.size())
            return false;
        for (const auto &entry : m_entries) {
            const V *theirs = other.find(entry.first);
            if (!theirs || !(*theirs == entry.second))
                return false;
        }
        return true;
    }

private:
    QList<Entry> m_entries;
};

} // namespace velmo::media
