#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace velmo::storage {

// A stored value of a type the typed getters do not read (an object or a null imported from the
// JSON file, a row of an unknown type): the key is present, its value reads as none, and the row
// on disk stays as it is until the key is written.
struct OpaquePreference {
    friend bool operator==(const OpaquePreference &, const OpaquePreference &) = default;
};

// One preference value as the SQLite store holds it in memory, with its type.
using PreferenceValue = std::variant<QString, qint64, double, bool, QStringList, OpaquePreference>;

} // namespace velmo::storage
