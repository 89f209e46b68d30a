#pragma once

#include "app/core/media/media_item.h"

#include <QString>
#include <QStringList>

// The texts of the detail page, the season panel and the search hits, built from an item. None of
// them depends on the system's language: numbers are written with a point.
namespace velmo::library {

// The translation of `key` in the run's language (the key itself without translations).
QString translated(const QString &key, const QStringList &args = {});
// The plural entry `key` for `count` in the current language (the key itself without one).
QString translatedPlural(const QString &key, qint64 count);

// "1h 30m", "59m", "1h 0m": whole hours, and the minutes left over.
QString runTimeText(qint64 ticks);
// "★ 7.0", "★ 6.8".
QString communityRatingText(double rating);
// The year, the run time and the rating, each when present.
QStringList metadataParts(const media::MediaItem &item);

// The start position of a resume as h:mm:ss ("0:10:00").
QString resumePositionText(qint64 positionTicks);

// A season's entry in the picker: its name (an empty one counts as none), else "T" and its number
// ("T" alone without one).
QString seasonEntryText(const media::MediaItem &season);

// The backdrop's address: the first backdrop when the item has one, else its primary image. Both
// addresses are "" without a server address (no source: nothing to fetch).
QString backdropAddress(const QString &serverUrl, const media::MediaItem &item);
// The poster and thumbnail address: "<server>/Items/<id>/Images/Primary?maxWidth=<width>".
QString primaryImageAddress(const QString &serverUrl, const QString &itemId, int maxWidth);

// An episode row: "n. title", "44 min" and what a screen reader says for it.
struct EpisodeTexts {
    QString title;
    QString runTime;
    QString label;
};
EpisodeTexts episodeTexts(const media::MediaItem &episode);
// The keys of an episode row's named actions while online, in order: "mark_watched" or
// "mark_unwatched", then "add_favorite" or "remove_favorite". Offline a row offers none.
QStringList episodeActionKeys(const media::MediaItem &episode);

// A search hit: the series name and "S2:E5" for an episode, else the name and the year.
struct HitTexts {
    QString title;
    QString subtitle;
    QString label;
};
HitTexts hitTexts(const media::MediaItem &item);

// True when the type, lower-cased, is `type`.
bool isOfType(const media::MediaItem &item, const QString &type);

// Which download control an item's page shows: none unless the catalogue in use supports
// downloads; a movie's or an episode's download button; a series' smart-download button while
// the active source is a Jellyfin server; none for every other item.
enum class DownloadControlKind { none, itemButton, seriesButton };
DownloadControlKind downloadControlKind(const media::MediaItem &item, bool catalogSupportsDownloads,
                                        bool activeSourceIsJellyfin);

} // namespace velmo::library
