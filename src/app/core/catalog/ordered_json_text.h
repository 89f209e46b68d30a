#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::catalog {

// Decodes JSON text keeping every object's members in document order, as
// nlohmann::ordered_json::parse does, but in time linear in the number of members (parse checks
// each new member against all earlier ones, which takes seconds for an object of tens of thousands
// of entries). A member whose name came earlier in the same object replaces that one's value in
// its place. None when the text is not JSON.
std::optional<nlohmann::ordered_json> decodeOrderedJson(const QByteArray &utf8);
std::optional<nlohmann::ordered_json> decodeOrderedJson(const QString &text);

// Compact JSON text (no whitespace, only the escapes JSON requires); invalid UTF-8 in a text
// becomes U+FFFD.
QString encodeCompactJson(const nlohmann::ordered_json &json);

} // namespace velmo::catalog
