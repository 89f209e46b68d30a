/*
 * Builds the capability profile that tells a media server which files can be played as they are
 * and which have to be converted first. All values are fixed except the video codec, which the
 * caller picks and which ends up in the single transcoding profile.
 */
#include "app/core/catalog/default_device_profile.h"

#include "app/core/catalog/stream_addresses.h"

namespace velmo::catalog {

using namespace media;

DeviceProfile defaultDeviceProfile(const QString &videoCodec)
{
    DeviceProfile profile;
    profile.name = QStringLiteral("Korvel Velmo (MPV)");
    // Both limits use the same unlimited setting, so the profile itself gives the server no
    // bitrate reason to convert a file.
    profile.maxStreamingBitrate = settings::kUnlimitedBitrate;
    profile.maxStaticBitrate = settings::kUnlimitedBitrate;
    // No codecs: any codec in these containers is offered for direct play.
    profile.directPlayProfiles = {
        DirectPlayProfile{.container = QStringLiteral("mp4,m4v,mkv,avi,mov,wmv,mpg,mpeg,vob,asf,ogv,flv,f4v,webm,ts,tp,"
                                                      "m2ts,mts,m2t"),
                          .type = QStringLiteral("Video")},
        DirectPlayProfile{.container = QStringLiteral("mp3,aac,ogg,oga,flac,wma,mka,m4a,opus,wav"),
                          .type = QStringLiteral("Audio")},
    };
    // The one fallback for files outside the direct play lists: its container, protocol and audio
    // codecs are fixed, and only the video codec varies with the argument.
    TranscodingProfile transcoding;
    transcoding.container = QStringLiteral("ts");
    transcoding.type = QStringLiteral("Video");
    transcoding.videoCodec = videoCodec;
    transcoding.audioCodec = kTranscodeAudioCodecs;
    transcoding.protocol = QStringLiteral("hls");
    transcoding.estimateContentLength = false;
    transcoding.enableMpegtsM2TsMode = false;
    transcoding.transcodeSeekInfo = QStringLiteral("Auto");
    transcoding.copyTimestamps = false;
    transcoding.context = QStringLiteral("Streaming");
    transcoding.maxAudioChannels = QStringLiteral("6");
    profile.transcodingProfiles = {transcoding};
    // A format is listed once per delivery method, so "srt" needs two entries, External and Embed,
    // while "vtt" is only External and "ass" only Embed.
    const auto subtitle = [](const char *format, const char *method) {
        return SubtitleProfile{.format = QLatin1String(format), .method = QLatin1String(method)};
    };
    profile.subtitleProfiles = {
        subtitle("srt", "External"), subtitle("srt", "Embed"), subtitle("vtt", "External"),
        subtitle("ass", "Embed"),    subtitle("ssa", "Embed"), subtitle("pgs", "Embed"),
        subtitle("pgssub", "Embed"), subtitle("sub", "Embed"), subtitle("dvdsub", "Embed"),
    };
    return profile;
}

} // namespace velmo::catalog
