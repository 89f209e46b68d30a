#pragma once

#include "app/core/media/media_stream.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velmo::media {

// One playable source of an item.
struct MediaSource {
    std::optional<QString> id;
    std::optional<QString> container;
    std::optional<QList<MediaStream>> mediaStreams;
    // A path on the server (joined to its address) or a full address.
    std::optional<QString> transcodingUrl;
    std::optional<QString> transcodingSubProtocol;
    std::optional<QString> transcodingContainer;
    std::optional<bool> supportsDirectStream;
    std::optional<bool> supportsDirectPlay;
    std::optional<bool> supportsTranscoding;
    std::optional<qint64> bitrate; // bit/s
    std::optional<qint64> size;    // bytes

    // Throws FormatError when a key holds a value of the wrong kind.
    static MediaSource fromJson(const nlohmann::ordered_json &json);
    // Every key, absent values as null, "MediaStreams" as an array of stream objects.
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    bool operator==(const MediaSource &) const = default;
};

size_t qHash(const MediaSource &source, size_t seed = 0);

} // namespace velmo::media
