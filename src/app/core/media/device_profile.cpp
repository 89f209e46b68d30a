/*
 * Turns device profiles into JSON, into readable text and into hashes. The put overloads decide by
 * a field's type how it enters the JSON: plain values and lists are always written, while an
 * optional without a value leaves its key out. DeviceProfile is the root, and its lists pull in
 * the other profiles through their own toJson. A new field has to be added by hand to toJson,
 * toString and qHash of its type.
 */
#include "app/core/media/device_profile.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

namespace {

void put(Json &out, const char *key, const QString &value)
{
    out[key] = toStd(value);
}

// The test is for the presence of a value, not for its truth: an optional holding false or 0 is
// written, and only an empty one is left out. No key is ever written as null to stand for a
// missing value.
template <class T>
void put(Json &out, const char *key, const std::optional<T> &value)
{
    if (value)
        out[key] = jsonOf(value);
}

// Without this overload a plain bool would convert to qint64 and be written as 0 or 1. Pass text
// as a QString: a bare string literal would land here, because the pointer converts to bool in
// preference to a class type, and it would be written as true.
void put(Json &out, const char *key, bool value)
{
    out[key] = value;
}

// qint64 and std::int64_t can be different types of the same width, so the cast settles which one
// the JSON value is built from. A plain int argument would not compile, being equally close to
// this overload and the bool one.
void put(Json &out, const char *key, qint64 value)
{
    out[key] = std::int64_t(value);
}

// Starting from an explicit array makes an empty list come out as [] rather than null or a missing
// key. The element type needs a toJson of its own, and the elements keep the list's order.
template <class R>
void put(Json &out, const char *key, const QList<R> &list)
{
    Json array = Json::array();
    for (const auto &element : list)
        array.push_back(element.toJson());
    out[key] = std::move(array);
}

} // namespace

Json DirectPlayProfile::toJson() const
{
    Json out = Json::object();
    put(out, "Container", container);
    put(out, "AudioCodec", audioCodec);
    put(out, "VideoCodec", videoCodec);
    put(out, "Type", type);
    return out;
}

// The text uses the member names, such as audioCodec, where the JSON has AudioCodec, so it cannot
// stand in for the output of toJson.
QString DirectPlayProfile::toString() const
{
    return TextForm("DirectPlayProfile")
        .field("container", container)
        .field("audioCodec", audioCodec)
        .field("videoCodec", videoCodec)
        .field("type", type)
        .done();
}

// The key strings are the format the reader of the JSON sees, and nothing ties them to the member
// names: renaming a member leaves them alone, while a mistyped key would still compile.
Json TranscodingProfile::toJson() const
{
    Json out = Json::object();
    put(out, "Container", container);
    put(out, "Type", type);
    put(out, "VideoCodec", videoCodec);
    put(out, "AudioCodec", audioCodec);
    put(out, "Protocol", protocol);
    put(out, "EstimateContentLength", estimateContentLength);
    put(out, "EnableMpegtsM2TsMode", enableMpegtsM2TsMode);
    put(out, "TranscodeSeekInfo", transcodeSeekInfo);
    put(out, "CopyTimestamps", copyTimestamps);
    put(out, "Context", context);
    put(out, "MaxAudioChannels", maxAudioChannels);
    put(out, "MinSegments", minSegments);
    put(out, "SegmentLength", segmentLength);
    put(out, "BreakOnNonKeyFrames", breakOnNonKeyFrames);
    return out;
}

QString TranscodingProfile::toString() const
{
    return TextForm("TranscodingProfile")
        .field("container", container)
        .field("type", type)
        .field("videoCodec", videoCodec)
        .field("audioCodec", audioCodec)
        .field("protocol", protocol)
        .field("estimateContentLength", estimateContentLength)
        .field("enableMpegtsM2TsMode", enableMpegtsM2TsMode)
        .field("transcodeSeekInfo", transcodeSeekInfo)
        .field("copyTimestamps", copyTimestamps)
        .field("context", context)
        .field("maxAudioChannels", maxAudioChannels)
        .field("minSegments", minSegments)
        .field("segmentLength", segmentLength)
        .field("breakOnNonKeyFrames", breakOnNonKeyFrames)
        .done();
}

Json SubtitleProfile::toJson() const
{
    Json out = Json::object();
    put(out, "Format", format);
    put(out, "Method", method);
    put(out, "DidlMode", didlMode);
    put(out, "Language", language);
    put(out, "Container", container);
    return out;
}

QString SubtitleProfile::toString() const
{
    return TextForm("SubtitleProfile")
        .field("format", format)
        .field("method", method)
        .field("didlMode", didlMode)
        .field("language", language)
        .field("container", container)
        .done();
}

// Gives an empty object, not null, so a list of two such profiles is written as [{},{}] and keeps
// its length.
Json ContainerProfile::toJson() const
{
    return Json::object();
}

QString ContainerProfile::toString() const
{
    return QStringLiteral("ContainerProfile()");
}

// As with ContainerProfile, the element still takes its place in the list: one codec profile gives
// [{}].
Json CodecProfile::toJson() const
{
    return Json::object();
}

QString CodecProfile::toString() const
{
    return QStringLiteral("CodecProfile()");
}

// The five list keys are present even when the lists are empty; each element is converted by the
// toJson of its own type through the list overload of put.
Json DeviceProfile::toJson() const
{
    Json out = Json::object();
    put(out, "Name", name);
    put(out, "MaxStreamingBitrate", maxStreamingBitrate);
    put(out, "MaxStaticBitrate", maxStaticBitrate);
    put(out, "MusicStreamingTranscodingBitrate", musicStreamingTranscodingBitrate);
    put(out, "DirectPlayProfiles", directPlayProfiles);
    put(out, "TranscodingProfiles", transcodingProfiles);
    put(out, "ContainerProfiles", containerProfiles);
    put(out, "CodecProfiles", codecProfiles);
    put(out, "SubtitleProfiles", subtitleProfiles);
    return out;
}

QString DeviceProfile::toString() const
{
    return TextForm("DeviceProfile")
        .field("name", name)
        .field("maxStreamingBitrate", maxStreamingBitrate)
        .field("maxStaticBitrate", maxStaticBitrate)
        .field("musicStreamingTranscodingBitrate", musicStreamingTranscodingBitrate)
        .field("directPlayProfiles", directPlayProfiles)
        .field("transcodingProfiles", transcodingProfiles)
        .field("containerProfiles", containerProfiles)
        .field("codecProfiles", codecProfiles)
        .field("subtitleProfiles", subtitleProfiles)
        .done();
}

size_t qHash(const DirectPlayProfile &p, size_t seed)
{
    return HashBuilder(seed).add(p.container).add(p.audioCodec).add(p.videoCodec).add(p.type).value();
}

// Hash only fields that equality compares, or two equal profiles could get different hashes and be
// missed in a hash table. Leaving a compared field out is harmless to correctness and costs only
// more collisions.
size_t qHash(const TranscodingProfile &p, size_t seed)
{
    return HashBuilder(seed)
        .add(p.container)
        .add(p.type)
        .add(p.videoCodec)
        .add(p.audioCodec)
        .add(p.protocol)
        .add(p.estimateContentLength)
        .add(p.enableMpegtsM2TsMode)
        .add(p.transcodeSeekInfo)
        .add(p.copyTimestamps)
        .add(p.context)
        .add(p.maxAudioChannels)
        .add(p.minSegments)
        .add(p.segmentLength)
        .add(p.breakOnNonKeyFrames)
        .value();
}

size_t qHash(const SubtitleProfile &p, size_t seed)
{
    return HashBuilder(seed).add(p.format).add(p.method).add(p.didlMode).add(p.language).add(p.container).value();
}

// There is no field to mix in, so all container profiles hash alike under one seed; as keys of a
// hash table they would all collide.
size_t qHash(const ContainerProfile &, size_t seed)
{
    return seed;
}

size_t qHash(const CodecProfile &, size_t seed)
{
    return seed;
}

// Covers the same nine fields as toJson and toString, so the cost grows with the length of the
// lists.
size_t qHash(const DeviceProfile &p, size_t seed)
{
    return HashBuilder(seed)
        .add(p.name)
        .add(p.maxStreamingBitrate)
        .add(p.maxStaticBitrate)
        .add(p.musicStreamingTranscodingBitrate)
        .add(p.directPlayProfiles)
        .add(p.transcodingProfiles)
        .add(p.containerProfiles)
        .add(p.codecProfiles)
        .add(p.subtitleProfiles)
        .value();
}

} // namespace velmo::media
