#pragma once

#include "platform/time/date_time.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace velmo::media {

// One playback position kept on this device for a source's item (a downloaded file, or a file
// of an FTP or SFTP share, whose sources have no server to keep it).
struct LocalPlaybackProgress {
    QString itemId;
    qint64 positionTicks = 0; // ticks of 100 ns
    qint64 totalTicks = 0;    // the item's length; 0 when unknown
    DateTime lastPlayedDate;  // local time of the save

    // {"itemId", "positionTicks", "totalTicks", "lastPlayedDate"} in this order, the date as local
    // ISO 8601 without a zone ("2024-03-09T10:20:30.123").
    nlohmann::ordered_json toJson() const;
    // "itemId" must be a text; the ticks integers or null (null and absent read as 0); the date a
    // text or null, read as ISO 8601, and `now` when it is null, absent or unreadable. Throws
    // FormatError otherwise.
    static LocalPlaybackProgress fromJson(const nlohmann::ordered_json &json, const DateTime &now);

    bool operator==(const LocalPlaybackProgress &) const = default;
};

} // namespace velmo::media
