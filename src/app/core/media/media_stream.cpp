/*
 * Maps one stream's six optional fields between JSON, text and a hash with the shared helpers.
 * MediaSource calls fromJson for each element of its stream list, so an exception thrown here ends
 * the reading of the source too.
 */
#include "app/core/media/media_stream.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

MediaStream MediaStream::fromJson(const Json &json)
{
    const FieldReader in(json, "MediaStream");
    MediaStream s;
    // Accepts a number only: 2.0 reads as 2, while the text "2" throws.
    s.index = in.integer("Index");
    s.codec = in.text("Codec");
    s.language = in.text("Language");
    s.type = in.text("Type");
    s.displayTitle = in.text("DisplayTitle");
    s.isDefault = in.flag("IsDefault");
    return s;
}

Json MediaStream::toJson() const
{
    Json out = Json::object();
    out["Index"] = jsonOf(index);
    out["Codec"] = jsonOf(codec);
    out["Language"] = jsonOf(language);
    out["Type"] = jsonOf(type);
    out["DisplayTitle"] = jsonOf(displayTitle);
    out["IsDefault"] = jsonOf(isDefault);
    return out;
}

QString MediaStream::toString() const
{
    return TextForm("MediaStream")
        .field("index", index)
        .field("codec", codec)
        .field("language", language)
        .field("type", type)
        .field("displayTitle", displayTitle)
        .field("isDefault", isDefault)
        .done();
}

// An absent field mixes in a fixed marker instead of being skipped, so each field keeps its place
// in the sequence.
size_t qHash(const MediaStream &s, size_t seed)
{
    return HashBuilder(seed)
        .add(s.index)
        .add(s.codec)
        .add(s.language)
        .add(s.type)
        .add(s.displayTitle)
        .add(s.isDefault)
        .value();
}

} // namespace velmo::media
