/*
 * Reads, writes, prints and hashes skippable segments and the map that groups them by kind.
 * IntroTimestamps::fromMap passes each entry to SkippableSegment::fromJson, which takes the
 * positions under either of two key names. One bad entry therefore fails the whole map.
 */
#include "app/core/media/intro_timestamps.h"
#include "app/core/media/record_support.h"
#include "app/core/media/skippable_segment.h"

namespace velmo::media {

using namespace detail;

namespace {

// The first key wins when both are present. A null counts as missing, so a null "Start" with
// "IntroStart" 5 gives 5.0, but a "Start" of the wrong kind throws without trying the second key.
double requiredSeconds(const FieldReader &in, const char *key, const char *pluginKey)
{
    if (auto value = in.real(key))
        return *value;
    if (auto value = in.real(pluginKey))
        return *value;
    in.fail(key, "is missing");
}

} // namespace

SkippableSegment SkippableSegment::fromJson(const Json &json)
{
    const FieldReader in(json, "SkippableSegment");
    SkippableSegment s;
    s.episodeId = in.text("EpisodeId");
    s.start = requiredSeconds(in, "Start", "IntroStart");
    s.end = requiredSeconds(in, "End", "IntroEnd");
    s.valid = in.flag("Valid").value_or(true);
    return s;
}

Json SkippableSegment::toJson() const
{
    Json out = Json::object();
    out["EpisodeId"] = jsonOf(episodeId);
    // These fields are plain values and need no jsonOf. They are written under the main names even
    // when they were read from the plugin's.
    out["Start"] = start;
    out["End"] = end;
    out["Valid"] = valid;
    return out;
}

QString SkippableSegment::toString() const
{
    return TextForm("SkippableSegment")
        .field("episodeId", episodeId)
        .field("start", start)
        .field("end", end)
        .field("valid", valid)
        .done();
}

size_t qHash(const SkippableSegment &s, size_t seed)
{
    return HashBuilder(seed).add(s.episodeId).add(s.start).add(s.end).add(s.valid).value();
}

IntroTimestamps IntroTimestamps::fromMap(const Json &json)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("IntroTimestamps: not a JSON object"));
    IntroTimestamps t;
    for (const auto &[kind, value] : json.items()) {
        // Tested here so that the message names the kind; the segment's own reader would only
        // report that it got no object.
        if (!value.is_object())
            throw FormatError(QStringLiteral("IntroTimestamps: \"") + fromStd(kind)
                              + QStringLiteral("\" is not an object"));
        t.segments.insert(fromStd(kind), SkippableSegment::fromJson(value));
    }
    return t;
}

QString IntroTimestamps::toString() const
{
    return TextForm("IntroTimestamps").field("segments", segments).done();
}

// The map is hashed regardless of entry order, matching its equality.
size_t qHash(const IntroTimestamps &t, size_t seed)
{
    return HashBuilder(seed).add(t.segments).value();
}

} // namespace velmo::media
