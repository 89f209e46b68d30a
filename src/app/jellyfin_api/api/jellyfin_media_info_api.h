#pragma once

#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_models.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::jellyfin {

// Playback negotiation.
class JellyfinMediaInfoApi {
public:
    explicit JellyfinMediaInfoApi(std::shared_ptr<JellyfinConnection> connection) : m_connection(std::move(connection))
    {}

    // POST /Items/<id>/PlaybackInfo with the device profile and limits; "UserId" is null
    // without a user id (the operation does not fail for it).
    QCoro::Task<JellyfinPlaybackInfo> postedInfo(QString itemId, JellyfinDeviceProfile deviceProfile,
                                                 qint64 maxStreamingBitrate, bool enableDirectPlay,
                                                 bool allowVideoStreamCopy,
                                                 std::optional<qint64> audioStreamIndex = std::nullopt,
                                                 std::optional<qint64> subtitleStreamIndex = std::nullopt) const;

private:
    std::shared_ptr<JellyfinConnection> m_connection;
};

} // namespace velmo::jellyfin
