#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>

namespace velmo::media {

// The records of the capability profile sent with playback negotiation. Each writes a JSON object
// whose keys are its field names with an upper-case first letter, in declaration order; a field
// without a value is left out. There is no reader.

struct DirectPlayProfile {
    QString container; // container names joined by ","
    std::optional<QString> audioCodec;
    std::optional<QString> videoCodec;
    QString type; // "Video" or "Audio"

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const DirectPlayProfile &) const = default;
};

struct TranscodingProfile {
    QString container;
    QString type;
    QString videoCodec;
    QString audioCodec; // codec names joined by ","
    QString protocol;
    bool estimateContentLength = false;
    bool enableMpegtsM2TsMode = false;
    QString transcodeSeekInfo;
    bool copyTimestamps = false;
    QString context;
    QString maxAudioChannels; // a number, written as a text
    std::optional<qint64> minSegments;
    std::optional<qint64> segmentLength;
    // Whether segments may start at pictures that are not key pictures.
    std::optional<bool> breakOnNonKeyFrames;

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const TranscodingProfile &) const = default;
};

struct SubtitleProfile {
    QString format;
    QString method; // "External" or "Embed"
    std::optional<QString> didlMode;
    std::optional<QString> language;
    std::optional<QString> container;

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const SubtitleProfile &) const = default;
};

// Kinds of entries this application never fills in; their lists stay empty.
struct ContainerProfile {
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const ContainerProfile &) const = default;
};

struct CodecProfile {
    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const CodecProfile &) const = default;
};

struct DeviceProfile {
    QString name;
    qint64 maxStreamingBitrate = 0; // bit/s
    qint64 maxStaticBitrate = 0;    // bit/s
    std::optional<qint64> musicStreamingTranscodingBitrate;
    QList<DirectPlayProfile> directPlayProfiles;
    QList<TranscodingProfile> transcodingProfiles;
    QList<ContainerProfile> containerProfiles;
    QList<CodecProfile> codecProfiles;
    QList<SubtitleProfile> subtitleProfiles;

    nlohmann::ordered_json toJson() const;
    QString toString() const;

    // A copy with one field changed: profile.with(&DeviceProfile::maxStreamingBitrate, 4'536'000).
    template <class T>
    DeviceProfile with(T DeviceProfile::*field, std::type_identity_t<T> value) const
    {
        DeviceProfile copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    bool operator==(const DeviceProfile &) const = default;
};

size_t qHash(const DirectPlayProfile &profile, size_t seed = 0);
size_t qHash(const TranscodingProfile &profile, size_t seed = 0);
size_t qHash(const SubtitleProfile &profile, size_t seed = 0);
size_t qHash(const ContainerProfile &profile, size_t seed = 0);
size_t qHash(const CodecProfile &profile, size_t seed = 0);
size_t qHash(const DeviceProfile &profile, size_t seed = 0);

} // namespace velmo::media
