#pragma once

#include "app/core/media/media_item.h"
#include "platform/l10n/translator.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// What a media card shows and offers for an item, worked out once here for every card.
namespace cards {

// Position ÷ run time, clamped to 0..1, when both are at least 1 tick; none otherwise.
std::optional<double> progressOf(const media::MediaItem &item);
// The watched share in whole percent, cut (not rounded).
int watchedPercent(double progress);
// Type "series" or "show", in any case.
bool isSeries(const media::MediaItem &item);
// Width ÷ height: an episode's image ratio or 16/9; any other item's ratio when strictly between
// 0.5 and 0.8, else 2/3.
double aspectRatioOf(const media::MediaItem &item);
// The plural "series_unplayed_count" of a series' unplayed count (0 included); none otherwise.
std::optional<QString> unplayedText(const l10n::Translator *translator, const media::MediaItem &item);
// The card's accessibility label: `semanticLabel` (or the name, "unknown" without one, with ", "
// and the year), then ", " and "watched_percentage" when progress is above 0, " (" the unplayed
// text ")", and ". " + positionText + "." when a position text is given. A null translator shows keys.
QString label(const l10n::Translator *translator, const media::MediaItem &item,
              const std::optional<QString> &semanticLabel, const std::optional<QString> &positionText);
// The keys of the card's named actions, in order: "play" and, online, "mark_watched" or
// "mark_unwatched" for a movie; "play_next" for a series; online, "add_favorite" or
// "remove_favorite" for every item.
QStringList actionKeys(const media::MediaItem &item, bool online);

} // namespace cards

} // namespace velmo
