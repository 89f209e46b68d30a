#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media {

// One cast or crew entry of an item.
struct MediaPerson {
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> primaryImageTag;
    std::optional<QString> id;

    // Throws FormatError when a key holds a value of the wrong kind.
    static MediaPerson fromJson(const nlohmann::ordered_json &json);
    // "Name", "Role", "PrimaryImageTag", "Id"; absent values as null.
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    bool operator==(const MediaPerson &) const = default;
};

size_t qHash(const MediaPerson &person, size_t seed = 0);

} // namespace velmo::media
