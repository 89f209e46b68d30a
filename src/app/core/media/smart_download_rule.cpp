/*
 * Reads, writes, prints and hashes a smart download rule. Reading is strict about the episode
 * count and the four text members, but forgiving about the quality. The hash is built from key(),
 * as equality is, so both ignore the series name, the count and the quality.
 */
#include "app/core/media/smart_download_rule.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

QString SmartDownloadRule::key() const
{
    return serverId + u'|' + userId + u'|' + seriesId;
}

SmartDownloadRule SmartDownloadRule::fromJson(const Json &json)
{
    const FieldReader in(json, "SmartDownloadRule");
    const Json *count = in.value("episodeCount");
    // A number with a fraction part such as 5.0 is refused as well, since the JSON library holds
    // it as a float. in.fail has to throw here, because the next statement dereferences count.
    if (!count || !(count->is_number_integer() || count->is_number_unsigned()))
        in.fail("episodeCount", "is not an integer");
    const auto episodes = integerOf(*count);
    // The bounds are inclusive: 1 and 20 pass, 0 and 21 throw. The check runs before the narrowing
    // to int below, which therefore cannot lose digits.
    if (!episodes || *episodes < kMinEpisodes || *episodes > kMaxEpisodes)
        throw FormatError(QStringLiteral("Invalid episode count"));
    const auto required = [&in](const char *key) {
        auto value = in.text(key);
        if (!value)
            in.fail(key, "is missing");
        return *value;
    };
    SmartDownloadRule rule;
    rule.episodeCount = int(*episodes);
    rule.serverId = required("serverId");
    rule.userId = required("userId");
    rule.seriesId = required("seriesId");
    rule.seriesName = required("seriesName");
    const Json *quality = in.value("quality");
    if (quality && quality->is_string()) {
        const auto preset =
            settings::valueNamed(settings::kAllQualityProfiles, fromStd(quality->get_ref<const std::string &>()));
        // Anything not taken over here leaves the struct's default, direct, which keeps the rule
        // that quality is never ask.
        if (preset && *preset != settings::QualityProfile::ask)
            rule.quality = *preset;
    }
    return rule;
}

Json SmartDownloadRule::toJson() const
{
    Json out = Json::object();
    out["serverId"] = toStd(serverId);
    out["userId"] = toStd(userId);
    out["seriesId"] = toStd(seriesId);
    out["seriesName"] = toStd(seriesName);
    out["episodeCount"] = episodeCount;
    out["quality"] = toStd(settings::name(quality));
    return out;
}

QString SmartDownloadRule::toString() const
{
    return TextForm("SmartDownloadRule")
        .field("serverId", serverId)
        .field("userId", userId)
        .field("seriesId", seriesId)
        .field("seriesName", seriesName)
        .field("episodeCount", qint64(episodeCount))
        .field("quality", settings::textForm(quality))
        .done();
}

size_t qHash(const SmartDownloadRule &rule, size_t seed)
{
    return ::qHash(rule.key(), seed);
}

} // namespace velmo::media
