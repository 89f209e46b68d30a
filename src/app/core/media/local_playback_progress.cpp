/*
 * Writes one saved playback position as a JSON object and reads it back. Values of the wrong kind
 * throw, while gaps are filled with 0 or the caller's time, and dates are turned to local time in
 * both directions.
 */
#include "app/core/media/local_playback_progress.h"

#include "platform/result/failure.h"

#include <limits>

namespace velmo::media {

namespace {

qint64 readTicks(const nlohmann::ordered_json &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return 0;
    // The JSON parser stores non-negative integers as unsigned, so the range is checked before the
    // cast: 9223372036854775807 passes, one more falls through to the throw.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return static_cast<qint64>(found->get<std::uint64_t>());
    // is_number_integer is also true for unsigned values, so those too large above must be kept
    // out here. A number such as 5.0 is a float and throws.
    if (found->is_number_integer() && !found->is_number_unsigned())
        return found->get<qint64>();
    throw FormatError(QStringLiteral("\"") + QLatin1String(key) + QStringLiteral("\" is not an integer"));
}

} // namespace

nlohmann::ordered_json LocalPlaybackProgress::toJson() const
{
    // Each inner pair starts with a string, which makes the library build an object instead of an
    // array.
    return {{"itemId", itemId.toStdString()},
            {"positionTicks", positionTicks},
            {"totalTicks", totalTicks},
            {"lastPlayedDate", lastPlayedDate.toLocal().toIso8601().toStdString()}};
}

LocalPlaybackProgress LocalPlaybackProgress::fromJson(const nlohmann::ordered_json &json, const DateTime &now)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("A playback position is not a JSON object"));
    const auto id = json.find("itemId");
    if (id == json.end() || !id->is_string())
        throw FormatError(QStringLiteral("\"itemId\" is not a text"));
    LocalPlaybackProgress progress;
    progress.itemId = QString::fromStdString(id->get<std::string>());
    progress.positionTicks = readTicks(json, "positionTicks");
    progress.totalTicks = readTicks(json, "totalTicks");
    // Set before the date is looked at, so an absent, null or unparsable date leaves it in place.
    progress.lastPlayedDate = now.toLocal();
    const auto date = json.find("lastPlayedDate");
    if (date != json.end() && !date->is_null()) {
        if (!date->is_string())
            throw FormatError(QStringLiteral("\"lastPlayedDate\" is not a text"));
        if (const auto parsed = DateTime::parseIso8601(QString::fromStdString(date->get<std::string>())))
            progress.lastPlayedDate = parsed->toLocal();
    }
    return progress;
}

} // namespace velmo::media
