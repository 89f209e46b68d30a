#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>

namespace velmo::storage {

// A stored value of a type the typed getters do not read (an object or a null imported from the
// JSON file, a list with an element that is not a text, a row of an unknown type): the key is
// present, its value reads as none through the typed getters, and the row on disk stays as it is
// until the key is written. `json` is its JSON text when it has one (getJson reads it).
struct OpaquePreference {
    std::string json;
    friend bool operator==(const OpaquePreference &, const OpaquePreference &) = default;
};

// One preference value as the SQLite store holds it in memory, with its type.
using PreferenceValue = std::variant<QString, qint64, double, bool, QStringList, OpaquePreference>;

// The typed value a JSON value stands for (a text, an integer that fits, a real, a boolean, an
// array of texts), or the JSON kept as it is.
PreferenceValue preferenceValueFromJson(const nlohmann::ordered_json &json);
// The value as plain JSON; none for an opaque value without JSON text (one above the size cap).
std::optional<nlohmann::ordered_json> jsonOfPreferenceValue(const PreferenceValue &value);

} // namespace velmo::storage
