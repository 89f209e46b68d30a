/*
 * Builds the texts, image addresses and small decisions that library pages take from a media item.
 * The functions keep no state: each reads the item's optional fields and picks a fallback for a
 * missing one. The type checks of hitTexts() and downloadControlKind() go through isOfType(), and
 * backdropAddress() falls back on primaryImageAddress().
 */
#include "app/features/library/presentation/detail/detail_texts.h"

#include "app/shared/widgets/l10n.h"
#include "platform/time/duration_text.h"

#include <chrono>

namespace velmo::library {

QString translated(const QString &key, const QStringList &args)
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(key, args) : key;
}

QString translatedPlural(const QString &key, qint64 count)
{
    const auto translator = L10n::translator();
    return translator ? translator->plural(key, count) : key;
}

QString runTimeText(qint64 ticks)
{
    // An hour is 36'000'000'000 ticks and a minute 600'000'000. 57'000'000'000 ticks are 95
    // minutes in all, less 1 * 60, so "1h 35m"; left-over seconds are dropped.
    const qint64 hours = ticks / 36'000'000'000;
    const qint64 minutes = ticks / 600'000'000 - hours * 60;
    if (hours == 0)
        return QString::number(minutes) + QLatin1Char('m');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

QString communityRatingText(double rating)
{
    return QStringLiteral("★ ") + QString::number(rating, 'f', 1);
}

QStringList metadataParts(const media::MediaItem &item)
{
    // Presence decides, not the value: a run time of 0 still adds "0m".
    QStringList parts;
    if (item.productionYear)
        parts << QString::number(*item.productionYear);
    if (item.runTimeTicks)
        parts << runTimeText(*item.runTimeTicks);
    if (item.communityRating)
        parts << communityRatingText(*item.communityRating);
    return parts;
}

QString resumePositionText(qint64 positionTicks)
{
    // Ten ticks make a microsecond: 6'000'000'000 ticks become 600'000'000 microseconds, ten
    // minutes.
    return durationText(std::chrono::microseconds(positionTicks / 10), DurationStyle::clock);
}

QString seasonEntryText(const media::MediaItem &season)
{
    // The server's mapping leaves a nameless season with an empty name.
    if (season.name && !season.name->isEmpty())
        return *season.name;
    return QStringLiteral("T") + (season.indexNumber ? QString::number(*season.indexNumber) : QString());
}

QString primaryImageAddress(const QString &serverUrl, const QString &itemId, int maxWidth)
{
    if (serverUrl.isEmpty())
        return {};
    // The path brings its own leading slash, so serverUrl is expected without one at its end.
    return serverUrl + QStringLiteral("/Items/") + itemId + QStringLiteral("/Images/Primary?maxWidth=")
        + QString::number(maxWidth);
}

QString backdropAddress(const QString &serverUrl, const media::MediaItem &item)
{
    // The tags only tell that a backdrop exists; the address asks for number 0 and carries no tag.
    if (!serverUrl.isEmpty() && item.backdropImageTags && !item.backdropImageTags->isEmpty())
        return serverUrl + QStringLiteral("/Items/") + item.id + QStringLiteral("/Images/Backdrop/0?maxWidth=1920");
    // Also reached without a server address, for which primaryImageAddress() gives "".
    return primaryImageAddress(serverUrl, item.id, 1920);
}

EpisodeTexts episodeTexts(const media::MediaItem &episode)
{
    const QString number = QString::number(episode.indexNumber.value_or(0));
    // A missing name is made from the number, so episode 5 gets the title "5. Episodio 5"; a
    // missing number counts as 0.
    const QString name = episode.name.value_or(QStringLiteral("Episodio ") + number);
    const QString runTime = episode.runTimeTicks
        ? QString::number(*episode.runTimeTicks / 600'000'000) + QStringLiteral(" min")
        : QString();
    // An episode without user data counts as not played.
    const bool played = episode.userData && episode.userData->played.value_or(false);
    QString label = QStringLiteral("Episodio ") + number + QStringLiteral(", ") + name + QStringLiteral(", ") + runTime
        + QStringLiteral(", ") + (played ? QStringLiteral("Visto") : QStringLiteral("No visto"));
    // The overview comes last, so a screen reader says the short facts first: "Episodio 3, Name,
    // 44 min, Visto", then the long text.
    if (episode.overview && !episode.overview->isEmpty())
        label += QStringLiteral(", ") + *episode.overview;
    return {number + QStringLiteral(". ") + name, runTime, label};
}

QStringList episodeActionKeys(const media::MediaItem &episode)
{
    const bool played = episode.userData && episode.userData->played.value_or(false);
    const bool favourite = episode.userData && episode.userData->isFavorite.value_or(false);
    // Each key names the change the action would make, hence the opposite of the present state.
    return {played ? QStringLiteral("mark_unwatched") : QStringLiteral("mark_watched"),
            favourite ? QStringLiteral("remove_favorite") : QStringLiteral("add_favorite")};
}

bool isOfType(const media::MediaItem &item, const QString &type)
{
    // Only the item's side is lower-cased, so `type` must be passed in lower case; an item without
    // a type matches nothing.
    return item.type && item.type->toLower() == type;
}

HitTexts hitTexts(const media::MediaItem &item)
{
    HitTexts texts;
    if (isOfType(item, QStringLiteral("episode"))) {
        // The series name leads, with the episode's own name only when there is none. Missing
        // season or episode numbers count as 1, so the subtitle is "S1:E1" at the least.
        texts.title = item.seriesName.value_or(item.name.value_or(QString()));
        texts.subtitle = QStringLiteral("S") + QString::number(item.parentIndexNumber.value_or(1))
            + QStringLiteral(":E") + QString::number(item.indexNumber.value_or(1));
    } else {
        texts.title = item.name.value_or(QString());
        texts.subtitle = item.productionYear ? QString::number(*item.productionYear) : QString();
    }
    texts.label = texts.subtitle.isEmpty() ? texts.title : texts.title + QStringLiteral(". ") + texts.subtitle;
    return texts;
}

DownloadControlKind downloadControlKind(const media::MediaItem &item, bool catalogSupportsDownloads,
                                        bool activeSourceIsJellyfin)
{
    // Asked first, since it rules out every control whatever the item or source.
    if (!catalogSupportsDownloads)
        return DownloadControlKind::none;
    if (isOfType(item, QStringLiteral("series")))
        return activeSourceIsJellyfin ? DownloadControlKind::seriesButton : DownloadControlKind::none;
    if (isOfType(item, QStringLiteral("movie")) || isOfType(item, QStringLiteral("episode")))
        return DownloadControlKind::itemButton;
    return DownloadControlKind::none;
}

} // namespace velmo::library
