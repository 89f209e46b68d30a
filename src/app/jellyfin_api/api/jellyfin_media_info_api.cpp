/*
 * Asks the server how an item can be played, by posting the device profile with the stream limits
 * and reading the answer into a playback info object.
 */
#include "app/jellyfin_api/api/jellyfin_media_info_api.h"

#include "app/jellyfin_api/api/jellyfin_api_support.h"

namespace velmo::jellyfin {

QCoro::Task<JellyfinPlaybackInfo> JellyfinMediaInfoApi::postedInfo(QString itemId, JellyfinDeviceProfile deviceProfile,
                                                                   qint64 maxStreamingBitrate, bool enableDirectPlay,
                                                                   bool allowVideoStreamCopy,
                                                                   std::optional<qint64> audioStreamIndex,
                                                                   std::optional<qint64> subtitleStreamIndex) const
{
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    // The user id is written as an explicit null when there is none, while the two stream indexes
    // further down are left out entirely.
    nlohmann::ordered_json body;
    if (connection->userId())
        body["UserId"] = connection->userId()->toStdString();
    else
        body["UserId"] = nullptr;
    body["DeviceProfile"] = deviceProfile.toJson();
    body["AutoOpenLiveStream"] = false;
    // Callers can switch off direct play and video copying; direct streaming, transcoding and
    // audio copying stay enabled in every request, so refusing direct play still leaves the server
    // other ways to deliver the item.
    body["EnableDirectPlay"] = enableDirectPlay;
    body["EnableDirectStream"] = true;
    body["EnableTranscoding"] = true;
    body["AllowVideoStreamCopy"] = allowVideoStreamCopy;
    body["AllowAudioStreamCopy"] = true;
    body["MaxStreamingBitrate"] = maxStreamingBitrate;
    // Presence is tested, not the value, so index 0 is sent.
    if (audioStreamIndex)
        body["AudioStreamIndex"] = *audioStreamIndex;
    if (subtitleStreamIndex)
        body["SubtitleStreamIndex"] = *subtitleStreamIndex;
    body["MaxAudioChannels"] = 6;
    const auto response =
        co_await connection->request(QStringLiteral("/Items/") + itemId + QStringLiteral("/PlaybackInfo"),
                                     std::move(body), "POST", std::nullopt, http::JsonShape::Object);
    co_return JellyfinPlaybackInfo::fromJson(response.data);
}

} // namespace velmo::jellyfin
