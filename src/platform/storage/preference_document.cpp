/*
 * Keeps a JSON object together with a hash index from each key to its position in that object, so
 * a lookup needs no scan. Reads go through find(), which turns the position into a pointer to the
 * value; the typed getters then check its JSON type and give none on a mismatch. Changes go
 * through put(), which updates object and index in the same call, because a stale position would
 * return another key's value.
 */
#include "platform/storage/preference_document.h"

#include <limits>

namespace velmo::storage {

PreferenceDocument::PreferenceDocument() : m_object(Json::object()) {}

PreferenceDocument::PreferenceDocument(Json object) : m_object(std::move(object))
{
    // members() asks for the object by reference, which throws for any other JSON type, so
    // anything else is replaced by an empty object first.
    if (!m_object.is_object())
        m_object = Json::object();
    reindexFrom(0);
}

void PreferenceDocument::reindexFrom(std::size_t from)
{
    auto &all = members();
    for (std::size_t i = from; i < all.size(); ++i)
        m_index[all.begin()[i].first] = i;
}

// The pointer goes stale once put() adds or removes a key, since the members sit in a vector; the
// callers here read or copy through it at once.
const PreferenceDocument::Json *PreferenceDocument::find(const std::string &key) const
{
    const auto at = m_index.find(key);
    return at == m_index.end() ? nullptr : &m_object.get_ref<const Json::object_t &>().begin()[at->second].second;
}

std::optional<QString> PreferenceDocument::getString(const QString &key) const
{
    const auto *v = find(keyOf(key));
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string &>());
}

std::optional<qint64> PreferenceDocument::getInt(const QString &key) const
{
    const auto *v = find(keyOf(key));
    if (!v)
        return std::nullopt;
    // is_number_integer() is also true for unsigned numbers, and those need the range check below:
    // 9223372036854775807 is returned, 9223372036854775808 gives none.
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<qint64>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
    }
    return std::nullopt;
}

std::optional<double> PreferenceDocument::getDouble(const QString &key) const
{
    const auto *v = find(keyOf(key));
    if (!v || !v->is_number_float())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> PreferenceDocument::getBool(const QString &key) const
{
    const auto *v = find(keyOf(key));
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QStringList> PreferenceDocument::getStringList(const QString &key) const
{
    const auto *v = find(keyOf(key));
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(v->size()));
    for (const auto &item : *v) {
        // One element that is not a text makes the whole list read as none; an empty array gives
        // an empty list.
        if (!item.is_string())
            return std::nullopt;
        list.append(QString::fromStdString(item.get_ref<const std::string &>()));
    }
    return list;
}

bool PreferenceDocument::contains(const QString &key) const
{
    return find(keyOf(key)) != nullptr;
}

QStringList PreferenceDocument::keys() const
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(m_object.size()));
    for (const auto &item : m_object.items())
        list.append(QString::fromStdString(item.key()));
    return list;
}

std::optional<PreferenceDocument::Json> PreferenceDocument::value(const std::string &key) const
{
    const auto *found = find(key);
    if (!found)
        return std::nullopt;
    return *found;
}

void PreferenceDocument::put(const std::string &key, std::optional<Json> value)
{
    auto &all = members();
    const auto at = m_index.find(key);
    if (value) {
        if (at != m_index.end()) {
            all.begin()[at->second].second = std::move(*value);
        } else {
            // Straight onto the end: the object's own insert would look for the key again.
            all.Json::object_t::Container::emplace_back(key, std::move(*value));
            m_index.emplace(key, all.size() - 1);
        }
    } else if (at != m_index.end()) {
        // Read before the erase invalidates the iterator. With a, b, c at 0, 1, 2, removing b
        // shifts c to 1, and reindexFrom(1) corrects its entry.
        const std::size_t place = at->second;
        m_index.erase(at);
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(place));
        reindexFrom(place);
    }
}

PreferenceDocument::Json PreferenceDocument::stringListValue(const QStringList &list)
{
    Json array = Json::array();
    for (const auto &item : list)
        array.push_back(item.toStdString());
    return array;
}

} // namespace velmo::storage
