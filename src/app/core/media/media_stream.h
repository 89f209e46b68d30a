#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media {

// One audio, video or subtitle stream of a media source.
struct MediaStream {
    std::optional<qint64> index;
    std::optional<QString> codec;
    std::optional<QString> language;
    std::optional<QString> type; // "Audio", "Video", "Subtitle"
    std::optional<QString> displayTitle;
    std::optional<bool> isDefault;

    // Throws FormatError when a key holds a value of the wrong kind.
    static MediaStream fromJson(const nlohmann::ordered_json &json);
    // Every key, absent values as null: "Index", "Codec", "Language", "Type", "DisplayTitle", "IsDefault".
    nlohmann::ordered_json toJson() const;
    // "MediaStream(index: 1, codec: aac, ...)"
    QString toString() const;

    bool operator==(const MediaStream &) const = default;
};

size_t qHash(const MediaStream &stream, size_t seed = 0);

} // namespace velmo::media
