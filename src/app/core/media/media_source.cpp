/*
 * Converts one playable source, with its nested streams, to and from JSON and into text and a
 * hash. Reading pulls each key through a FieldReader and hands the stream list on to MediaStream,
 * and writing goes back the same way through jsonOf. The text form differs from the JSON in one
 * respect: it passes the transcoding address through the redactor, while toJson writes it
 * unchanged.
 */
#include "app/core/media/media_source.h"

#include "app/core/media/record_support.h"
#include "platform/security/redactor.h"

namespace velmo::media {

using namespace detail;

MediaSource MediaSource::fromJson(const Json &json)
{
    const FieldReader in(json, "MediaSource");
    MediaSource s;
    s.id = in.text("Id");
    s.container = in.text("Container");
    // Each array element goes through MediaStream::fromJson, and one bad stream makes the whole
    // source fail. A missing key stays absent, whereas an empty array becomes an empty list, and
    // toJson keeps the two apart as null and [].
    s.mediaStreams = in.records("MediaStreams", &MediaStream::fromJson);
    s.transcodingUrl = in.text("TranscodingUrl");
    s.transcodingSubProtocol = in.text("TranscodingSubProtocol");
    s.transcodingContainer = in.text("TranscodingContainer");
    s.supportsDirectStream = in.flag("SupportsDirectStream");
    s.supportsDirectPlay = in.flag("SupportsDirectPlay");
    s.supportsTranscoding = in.flag("SupportsTranscoding");
    s.bitrate = in.integer("Bitrate");
    s.size = in.integer("Size");
    return s;
}

Json MediaSource::toJson() const
{
    Json out = Json::object();
    out["Id"] = jsonOf(id);
    out["Container"] = jsonOf(container);
    out["MediaStreams"] = jsonOf(mediaStreams);
    out["TranscodingUrl"] = jsonOf(transcodingUrl);
    out["TranscodingSubProtocol"] = jsonOf(transcodingSubProtocol);
    out["TranscodingContainer"] = jsonOf(transcodingContainer);
    out["SupportsDirectStream"] = jsonOf(supportsDirectStream);
    out["SupportsDirectPlay"] = jsonOf(supportsDirectPlay);
    out["SupportsTranscoding"] = jsonOf(supportsTranscoding);
    out["Bitrate"] = jsonOf(bitrate);
    out["Size"] = jsonOf(size);
    return out;
}

QString MediaSource::toString() const
{
    // The redactor is given a plain string, so the address is tested first; an absent one still
    // prints as "null".
    return TextForm("MediaSource")
        .field("id", id)
        .field("container", container)
        .field("mediaStreams", mediaStreams)
        // The server puts the access token into this address.
        .field("transcodingUrl",
               transcodingUrl ? std::optional<QString>(security::redact(*transcodingUrl)) : std::nullopt)
        .field("transcodingSubProtocol", transcodingSubProtocol)
        .field("transcodingContainer", transcodingContainer)
        .field("supportsDirectStream", supportsDirectStream)
        .field("supportsDirectPlay", supportsDirectPlay)
        .field("supportsTranscoding", supportsTranscoding)
        .field("bitrate", bitrate)
        .field("size", size)
        .done();
}

size_t qHash(const MediaSource &s, size_t seed)
{
    return HashBuilder(seed)
        .add(s.id)
        .add(s.container)
        .add(s.mediaStreams)
        .add(s.transcodingUrl)
        .add(s.transcodingSubProtocol)
        .add(s.transcodingContainer)
        .add(s.supportsDirectStream)
        .add(s.supportsDirectPlay)
        .add(s.supportsTranscoding)
        .add(s.bitrate)
        .add(s.size)
        .value();
}

} // namespace velmo::media
