#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"

#include <QString>

#include <memory>
#include <optional>

namespace velmo::jellyfin {

struct JellyfinStreamUrlOptions {
    std::optional<QString> mediaSourceId;
    bool isStatic = false;
    std::optional<qint64> maxStreamingBitrate;
    std::optional<qint64> audioStreamIndex;
    std::optional<QString> subtitleMethod;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<qint64> videoBitRate;
    std::optional<qint64> maxWidth;
    std::optional<qint64> maxHeight;
};

// Builds stream addresses; sends nothing.
class JellyfinVideosApi {
public:
    explicit JellyfinVideosApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection)) {}

    // base + "/Videos/<id>/stream?api_key=<token>&DeviceId=…" then Static, MediaSourceId,
    // MaxStreamingBitrate, AudioStreamIndex, SubtitleMethod, VideoCodec, AudioCodec,
    // VideoBitRate, MaxWidth, MaxHeight when given. The token travels in the address, as the
    // server wants it for streams. Throws the state errors without a base address or token.
    QString streamUrl(const QString &itemId, const JellyfinStreamUrlOptions &options = {}) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
