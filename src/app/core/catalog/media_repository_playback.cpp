/*
 * Settles how an item is played: negotiates with the server, turns the outcome into one address
 * and reports the position during playback. getStreamUrl calls getPlaybackInfo with a profile
 * limited to the chosen preset, then picks between the server's transcoding address, a static
 * stream and an address built without negotiation. getDownloadUrl takes the same way for the
 * direct preset and builds its address itself for a transcoded one. The reports stand apart and
 * share only the client with the rest.
 */
#include "app/core/catalog/default_device_profile.h"
#include "app/core/catalog/jellyfin_mapper.h"
#include "app/core/catalog/media_repository.h"
#include "app/core/catalog/repository_support.h"
#include "app/core/catalog/stream_addresses.h"
#include "app/core/settings/transcoding_address.h"
#include "app/jellyfin_api/jellyfin_exception.h"

#include <chrono>

// The log lines here say which way an address was made, never the address: it carries the token.

namespace velmo::catalog {

using namespace media;
using detail::failureNow;
using detail::kLog;
using detail::logFailure;
using detail::textOrNull;
using jellyfin::JellyfinException;
using jellyfin::JellyfinStreamUrlOptions;
using settings::QualityProfile;

namespace {

// A tick is 100 nanoseconds, so ten make a microsecond: 15,000,000 ticks become 1,500,000
// microseconds, or 1.5 seconds.
std::chrono::microseconds positionOf(qint64 ticks)
{
    return std::chrono::microseconds(wholeMillisecondTicks(ticks) / 10);
}

// The address with "api_key" added to its query (before a fragment, which never reaches the server).
QString withToken(const QString &url, const QString &token)
{
    // Without a fragment, indexOf gives -1; the whole text is then the address and the fragment
    // stays empty.
    const auto hash = url.indexOf(u'#');
    const QString address = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    // "/v" becomes "/v?api_key=T" and "/v?a=1#x" becomes "/v?a=1&api_key=T#x". The question mark
    // is looked for in the address part only, so one inside the fragment does not count.
    return address + (address.contains(u'?') ? u'&' : u'?') + QStringLiteral("api_key=") + token + fragment;
}

} // namespace

QCoro::Task<Result<PlaybackInfo>> MediaRepository::getPlaybackInfo(QString itemId, PlaybackInfoOptions options)
{
    auto self = shared_from_this();
    const DeviceProfile profile = options.deviceProfile ? *options.deviceProfile : defaultDeviceProfile();
    kLog.debug(QStringLiteral("Getting PlaybackInfo for item: ") + itemId + QStringLiteral(" (Transcode: ")
               + (options.forceTranscode ? QStringLiteral("true") : QStringLiteral("false"))
               + QStringLiteral(", Audio: ") + textOrNull(options.audioStreamIndex) + QStringLiteral(", Sub: ")
               + textOrNull(options.subtitleStreamIndex) + u')');
    try {
        // The caller's limit goes before the one in the profile. getStreamUrl sets both to the
        // same value.
        const qint64 bitrate = options.maxStreamingBitrate.value_or(profile.maxStreamingBitrate);
        // The two flags after the bitrate are the inverse of forceTranscode, so forcing a
        // transcode turns both off together.
        const auto answer = co_await m_client->mediaInfo().postedInfo(
            itemId, jellyfin::JellyfinDeviceProfile(profile.toJson()), bitrate, !options.forceTranscode,
            !options.forceTranscode, options.audioStreamIndex, options.subtitleStreamIndex);
        auto info = JellyfinPlaybackInfoMapper::toDomain(answer);
        // An answer without sources is still returned as a success; getStreamUrl handles that case
        // itself.
        if (!info.mediaSources.isEmpty()) {
            const auto &first = info.mediaSources.first();
            kLog.info(QStringLiteral("PlaybackInfo received. Source: ") + first.id.value_or(QString())
                      + QStringLiteral(", Transcoding: ")
                      + (first.transcodingUrl ? QStringLiteral("true") : QStringLiteral("false")));
        }
        co_return info;
    } catch (const JellyfinException &error) {
        logFailure(QStringLiteral("Failed to get playback info for item: ") + itemId);
        co_return std::unexpected(failureNow(error.message()));
    } catch (...) {
        logFailure(QStringLiteral("Unexpected error getting playback info for item: ") + itemId);
        co_return std::unexpected(failureNow(QStringLiteral("Unexpected error")));
    }
}

// Returns a plain address, not a Result: a failed negotiation leads to a fallback address, so
// callers get no error to handle. The cases are tested in order: no negotiation, no source,
// transcoding address, static stream.
QCoro::Task<QString> MediaRepository::getStreamUrl(QString itemId, QualityProfile quality,
                                                   std::optional<qint64> audioStreamIndex)
{
    auto self = shared_from_this();
    const qint64 maxBitrate = settings::maxStreamingBitrateOrUnlimited(quality);
    const bool direct = quality == QualityProfile::direct;
    PlaybackInfoOptions negotiation;
    negotiation.deviceProfile = defaultDeviceProfile().with(&DeviceProfile::maxStreamingBitrate, maxBitrate);
    negotiation.audioStreamIndex = audioStreamIndex;
    negotiation.maxStreamingBitrate = maxBitrate;
    // Any preset other than direct forces a transcode, even if the device could play the file as
    // it is.
    negotiation.forceTranscode = !direct;
    const auto info = co_await getPlaybackInfo(itemId, negotiation);

    const auto &videos = m_client->videos();
    // getPlaybackInfo catches what the client throws, so a failed request arrives here as a
    // missing value.
    if (!info) {
        kLog.warning(QStringLiteral("Playback negotiation failed for item ") + itemId
                     + QStringLiteral(": playing its stream address for the preset ") + settings::name(quality));
        // No source was negotiated, so the item's own id serves as the source id. The direct
        // preset asks for the static file; the others must spell out codecs and limits that the
        // server would otherwise have settled.
        JellyfinStreamUrlOptions fallback;
        fallback.mediaSourceId = itemId;
        if (direct) {
            fallback.isStatic = true;
        } else {
            fallback.maxStreamingBitrate = maxBitrate;
            fallback.videoCodec = m_videoCodec;
            fallback.audioCodec = kTranscodeAudioCodecs;
            fallback.videoBitRate = settings::videoBitRateOrUnlimited(quality);
            // A preset without a width or height limit leaves that option unset.
            if (const auto width = settings::maxWidth(quality))
                fallback.maxWidth = *width;
            if (const auto height = settings::maxHeight(quality))
                fallback.maxHeight = *height;
            fallback.subtitleMethod = QStringLiteral("Hls");
        }
        co_return videos.streamUrl(itemId, fallback);
    }

    if (info->mediaSources.isEmpty()) {
        kLog.warning(QStringLiteral("The server offered no media source for item ") + itemId
                     + QStringLiteral(": playing its static stream"));
        JellyfinStreamUrlOptions whole;
        whole.mediaSourceId = itemId;
        whole.isStatic = true;
        co_return videos.streamUrl(itemId, whole);
    }

    const MediaSource &first = info->mediaSources.first();
    // Needs both the server's consent and the direct preset. A source that does not say whether it
    // supports direct play counts as not supporting it.
    const bool directPlay = first.supportsDirectPlay.value_or(false) && direct;
    // Even the direct preset ends here if the source cannot be played directly and a transcoding
    // address is given. Without such an address, every preset goes on to the static stream below.
    if (!directPlay && first.transcodingUrl) {
        kLog.info(QStringLiteral("Playing the server's transcoding address for item ") + itemId
                  + QStringLiteral(" at the preset ") + settings::name(quality));
        QString url = settings::applyVideoQualityToTranscodingUrl(*first.transcodingUrl, quality,
                                                                  settings::PictureLimits::preset);
        // A relative address gets the server's address in front; one that starts with "http" is
        // kept.
        if (!url.startsWith(QLatin1String("http")))
            url = sourceUrl() + url;
        // The server may have put the token in already; adding it again would give the query two
        // api_key entries.
        if (url.contains(QLatin1String("api_key=")))
            co_return url;
        co_return withToken(url, token());
    }

    kLog.info(QStringLiteral("Playing the static stream of item ") + itemId
              + (directPlay ? QStringLiteral(" (direct play)") : QStringLiteral(" (no transcoding address)")));
    JellyfinStreamUrlOptions stream;
    // A source without an id cannot be asked for; the item's own stream is the same file.
    stream.mediaSourceId = first.id && !first.id->isEmpty() ? *first.id : itemId;
    stream.audioStreamIndex = audioStreamIndex;
    stream.isStatic = true;
    co_return videos.streamUrl(itemId, stream);
}

QCoro::Task<QString> MediaRepository::getDownloadUrl(QString itemId, std::optional<qint64> audioStreamIndex,
                                                     QualityProfile quality)
{
    auto self = shared_from_this();
    // "ask" names no quality of its own, so it is treated like direct. The real presets skip the
    // negotiation, and their address is made without a request.
    if (quality == QualityProfile::direct || quality == QualityProfile::ask)
        co_return co_await getStreamUrl(itemId, QualityProfile::direct, audioStreamIndex);
    co_return transcodedDownloadUrl(sourceUrl(), itemId, m_videoCodec, quality, audioStreamIndex, token());
}

// Reports never fail and never log: a lost report only costs the server one position.

QCoro::Task<void> MediaRepository::reportPlaybackStart(QString itemId)
{
    auto self = shared_from_this();
    try {
        // The empty handler also covers what is thrown while the call is prepared, so a caller may
        // start a report without watching its outcome.
        co_await m_client->playback().start(itemId);
    } catch (...) {
    }
}

QCoro::Task<void> MediaRepository::reportPlaybackProgress(QString itemId, qint64 positionTicks, bool isPaused)
{
    auto self = shared_from_this();
    try {
        co_await m_client->playback().progress(itemId, positionOf(positionTicks), isPaused);
    } catch (...) {
    }
}

QCoro::Task<void> MediaRepository::reportPlaybackStopped(QString itemId, qint64 positionTicks)
{
    auto self = shared_from_this();
    try {
        // The position is converted in the same way as for progress, so the last progress report
        // and the stop report agree for equal ticks.
        co_await m_client->playback().stopped(itemId, positionOf(positionTicks));
    } catch (...) {
    }
}

} // namespace velmo::catalog
