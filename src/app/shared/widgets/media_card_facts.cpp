/*
 * Works out what a card displays from the item alone, storing nothing between calls. The label is
 * composed from the same progress and unplayed functions that callers can use for a bar or a
 * badge, so spoken and drawn facts agree. Type tests ignore case by lowering the type first, and a
 * missing type matches none of them.
 */
#include "app/shared/widgets/media_card_facts.h"

#include <algorithm>
#include <cmath>

namespace velmo {

using media::MediaItem;

namespace cards {

namespace {

QString tr(const l10n::Translator *translator, const QString &key, const QStringList &args = {})
{
    return translator ? translator->tr(key, args) : key;
}

QString typeOf(const MediaItem &item)
{
    return item.type ? item.type->toLower() : QString();
}

} // namespace

std::optional<double> progressOf(const MediaItem &item)
{
    const qint64 runTime = item.runTimeTicks.value_or(0);
    const qint64 position = item.userData ? item.userData->playbackPositionTicks.value_or(0) : 0;
    // Absent values have become 0 by now, so this also prevents a division by zero. A position
    // past the end, such as 150 of 100 ticks, is clamped to 1.
    if (runTime < 1 || position < 1)
        return std::nullopt;
    return std::clamp(double(position) / double(runTime), 0.0, 1.0);
}

int watchedPercent(double progress)
{
    // Cutting keeps 100 for a finished item: 0.996 gives 99.
    return int(std::floor(progress * 100.0));
}

bool isSeries(const MediaItem &item)
{
    const auto type = typeOf(item);
    return type == u"series" || type == u"show";
}

double aspectRatioOf(const MediaItem &item)
{
    const auto ratio = item.primaryImageAspectRatio;
    if (typeOf(item) == u"episode")
        return ratio.value_or(16.0 / 9.0);
    // Both bounds are exclusive: 0.7 is kept, while 0.5, 1.78 or a missing ratio gives 2/3.
    if (ratio && *ratio > 0.5 && *ratio < 0.8)
        return *ratio;
    return 2.0 / 3.0;
}

std::optional<QString> unplayedText(const l10n::Translator *translator, const MediaItem &item)
{
    // Tests that a count is present, not its value, so 0 still yields a text.
    if (!isSeries(item) || !item.userData || !item.userData->unplayedItemCount)
        return std::nullopt;
    const qint64 count = *item.userData->unplayedItemCount;
    const QString key = QStringLiteral("series_unplayed_count");
    return translator ? translator->plural(key, count) : key;
}

QString label(const l10n::Translator *translator, const MediaItem &item, const std::optional<QString> &semanticLabel,
              const std::optional<QString> &positionText)
{
    QString text;
    if (semanticLabel) {
        text = *semanticLabel;
    } else {
        text = item.name ? *item.name : tr(translator, QStringLiteral("unknown"));
        if (item.productionYear)
            text += QStringLiteral(", ") + QString::number(*item.productionYear);
    }
    // Added to a given semantic label as well. For "Dune" of 2021 at 50 of 200 ticks, the text so
    // far is "Dune, 2021" and the percentage argument is "25".
    if (const auto progress = progressOf(item); progress && *progress > 0)
        text += QStringLiteral(", ")
            + tr(translator, QStringLiteral("watched_percentage"), {QString::number(watchedPercent(*progress))});
    if (const auto unplayed = unplayedText(translator, item))
        text += QStringLiteral(" (") + *unplayed + QLatin1Char(')');
    if (positionText)
        text += QStringLiteral(". ") + *positionText + QLatin1Char('.');
    return text;
}

QStringList actionKeys(const MediaItem &item, bool online)
{
    QStringList keys;
    const bool played = item.userData && item.userData->played.value_or(false);
    const bool favourite = item.userData && item.userData->isFavorite.value_or(false);
    if (typeOf(item) == u"movie") {
        keys << QStringLiteral("play");
        if (online)
            keys << (played ? QStringLiteral("mark_unwatched") : QStringLiteral("mark_watched"));
    } else if (isSeries(item)) {
        keys << QStringLiteral("play_next");
    }
    // Applies to types without a play action too: an unstarred episode gets just "add_favorite"
    // online and an empty list offline.
    if (online)
        keys << (favourite ? QStringLiteral("remove_favorite") : QStringLiteral("add_favorite"));
    return keys;
}

} // namespace cards

} // namespace velmo
