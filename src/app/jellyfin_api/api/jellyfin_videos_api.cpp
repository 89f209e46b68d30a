/*
 * Builds the address of a video stream from the connection's base address, token and device id
 * plus the caller's options. It runs synchronously and needs a connection that already has both a
 * base address and a token.
 */
#include "app/jellyfin_api/api/jellyfin_videos_api.h"

#include "app/jellyfin_api/jellyfin_exception.h"
#include "platform/http/query_parameters.h"

namespace velmo::jellyfin {

QString JellyfinVideosApi::streamUrl(const QString &itemId, const JellyfinStreamUrlOptions &options) const
{
    // The base address is checked before the token, so a connection lacking both reports the
    // missing connect step first.
    if (!m_connection->baseUrl())
        throw JellyfinException(QStringLiteral("No base URL — call JellyfinClient.connect() first."),
                                JellyfinErrorType::state);
    if (!m_connection->token())
        throw JellyfinException(QStringLiteral("No token — call JellyfinClient.setSession() first."),
                                JellyfinErrorType::state);

    QStringList pairs;
    // Only the value is encoded; keys are the fixed names below and go in as they are. The list
    // keeps the order of the calls, which is the order in the address.
    const auto add = [&pairs](const QString &key, const QString &value) {
        pairs.append(key + u'=' + http::encodeFormComponent(value));
    };
    const auto addNumber = [&add](const QString &key, const std::optional<qint64> &value) {
        // An unset option adds nothing, while a set one is written even when it is 0: a width of
        // 1280 becomes MaxWidth=1280.
        if (value)
            add(key, QString::number(*value));
    };
    const auto addText = [&add](const QString &key, const std::optional<QString> &value) {
        if (value)
            add(key, *value);
    };
    add(QStringLiteral("api_key"), *m_connection->token());
    add(QStringLiteral("DeviceId"), m_connection->credentials().deviceId);
    // Sent only when true; false leaves the parameter out instead of writing it.
    if (options.isStatic)
        add(QStringLiteral("Static"), QStringLiteral("true"));
    addText(QStringLiteral("MediaSourceId"), options.mediaSourceId);
    addNumber(QStringLiteral("MaxStreamingBitrate"), options.maxStreamingBitrate);
    addNumber(QStringLiteral("AudioStreamIndex"), options.audioStreamIndex);
    addText(QStringLiteral("SubtitleMethod"), options.subtitleMethod);
    addText(QStringLiteral("VideoCodec"), options.videoCodec);
    addText(QStringLiteral("AudioCodec"), options.audioCodec);
    addNumber(QStringLiteral("VideoBitRate"), options.videoBitRate);
    addNumber(QStringLiteral("MaxWidth"), options.maxWidth);
    addNumber(QStringLiteral("MaxHeight"), options.maxHeight);

    // The token and device id pairs are always present, so the question mark is always followed by
    // at least two pairs.
    return *m_connection->baseUrl() + QStringLiteral("/Videos/") + itemId + QStringLiteral("/stream?")
        + pairs.join(u'&');
}

} // namespace velmo::jellyfin
