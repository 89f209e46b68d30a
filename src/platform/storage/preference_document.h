#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmo::storage {

// The in-memory form shared by the preference stores: one JSON object from key to value.
// Values are plain JSON: text, integer, real, boolean or an array of texts. Anything else
// found in a file is kept as it is, but reads as none through the typed getters.
class PreferenceDocument {
public:
    using Json = nlohmann::ordered_json;

    PreferenceDocument();
    explicit PreferenceDocument(Json object); // must be a JSON object

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // The raw value under a key (none when absent).
    std::optional<Json> value(const std::string &key) const;
    // Sets the value, or removes the key when value is none.
    void put(const std::string &key, std::optional<Json> value);

    const Json &json() const { return m_object; }

    static std::string keyOf(const QString &key) { return key.toStdString(); }
    static Json stringValue(const QString &text) { return Json(text.toStdString()); }
    static Json stringListValue(const QStringList &list);

private:
    const Json *find(const std::string &key) const;
    Json::object_t &members() { return m_object.get_ref<Json::object_t &>(); }
    // Places from `from` onwards are read again from the object.
    void reindexFrom(std::size_t from);

    Json m_object;
    // Where each key sits in the object, which keeps the order keys came in but looks them up one
    // by one: a store of thousands of keys (a catalogue cache) would make every read and write scan.
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace velmo::storage
