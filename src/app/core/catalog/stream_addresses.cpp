/*
 * Builds the text address of a transcoded download and rounds tick positions to whole
 * milliseconds.
 */
#include "app/core/catalog/stream_addresses.h"

namespace velmo::catalog {

using settings::QualityProfile;

QString transcodedDownloadUrl(const QString &sourceUrl, const QString &itemId, const QString &videoCodec,
                              QualityProfile quality, std::optional<qint64> audioStreamIndex, const QString &token)
{
    // A quality without a maximum width or height is written as 0, so both parameters are present
    // in every address.
    const auto number = [](std::optional<qint64> value) { return QString::number(value.value_or(0)); };
    QString url = sourceUrl + QStringLiteral("/Videos/") + itemId
        + QStringLiteral("/stream.mp4?static=false&videoCodec=") + videoCodec + QStringLiteral("&audioCodec=")
        + kTranscodeAudioCodecs + QStringLiteral("&allowAudioStreamCopy=true&maxStreamingBitrate=")
        + QString::number(settings::maxStreamingBitrateOrUnlimited(quality)) + QStringLiteral("&videoBitRate=")
        + QString::number(settings::videoBitRateOrUnlimited(quality)) + QStringLiteral("&maxWidth=")
        + number(settings::maxWidth(quality)) + QStringLiteral("&maxHeight=") + number(settings::maxHeight(quality));
    // Without a chosen audio stream the parameter is left out entirely, because 0 would itself be
    // a stream index.
    if (audioStreamIndex)
        url += QStringLiteral("&audioStreamIndex=") + QString::number(*audioStreamIndex);
    return url + QStringLiteral("&api_key=") + token;
}

qint64 wholeMillisecondTicks(qint64 ticks)
{
    // Integer division drops the remainder: 12,345,678 becomes 12,340,000, and -15,000 becomes
    // -10,000.
    return ticks / 10'000 * 10'000;
}

} // namespace velmo::catalog
