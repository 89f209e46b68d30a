/*
 * Turns the loosely typed extra of a navigation into the typed arguments of the player and library
 * screens. The id comes from the matched path and the rest from the extra, where a value of the
 * wrong kind becomes an error naming the route and, for a map, the entry. The library reader
 * passes that error on, while readPlayerScreenArgs folds it into the arguments so that the player
 * screen can still be built.
 */
#include "app/core/router/route_extras.h"

namespace velmo::core {

namespace {

const QString kPlayerRoute = QStringLiteral("The extra of /player/:itemId");

// The prefix of an entry's error: entry("offlinePath") gives The extra of /player/:itemId:
// "offlinePath".
QString entry(const char *name)
{
    return kPlayerRoute + QStringLiteral(": \"") + QLatin1String(name) + QLatin1Char('"');
}

// A missing key yields a default Extra, which the optional readers below take as nothing, not as
// an error.
router::Extra entryOf(const QHash<QString, router::Extra> &map, const char *name)
{
    return map.value(QLatin1String(name));
}

} // namespace

// A start of 1.5 s reads as 1500 and a start of zero as 0; null is kept for no start position at
// all.
QVariant PlayerRouteArgs::startPositionMs() const
{
    return startPosition ? QVariant(static_cast<qlonglong>(startPosition->count())) : QVariant::fromValue(nullptr);
}

QVariant PlayerRouteArgs::offlinePathOrNull() const
{
    return offlinePath ? QVariant(*offlinePath) : QVariant::fromValue(nullptr);
}

router::ExtraResult<PlayerRouteArgs> readPlayerRouteArgs(const router::RouteMatch &match, const router::Extra &extra)
{
    PlayerRouteArgs args;
    args.itemId = match.params.value(QStringLiteral("itemId"));
    // A bare duration is the whole extra, so the map entries are not looked for.
    if (auto start = extra.duration()) {
        args.startPosition = start;
        return args;
    }
    const auto map = extra.map();
    if (!map)
        return args;

    // Two layers: the outer result says whether the entry had the right kind, the inner optional
    // whether it held anything. The entries below follow the same pattern, and the first bad one
    // ends the reading.
    auto start = entryOf(*map, "startPosition").optionalDuration(entry("startPosition"));
    if (!start)
        return std::unexpected(std::move(start.error()));
    auto path = entryOf(*map, "offlinePath").optionalText(entry("offlinePath"));
    if (!path)
        return std::unexpected(std::move(path.error()));
    auto download = entryOf(*map, "offlineDownload")
                        .optionalOf<std::shared_ptr<const media::DownloadItem>>(entry("offlineDownload"),
                                                                                QStringLiteral("a download record"));
    if (!download)
        return std::unexpected(std::move(download.error()));
    auto episodes = entryOf(*map, "episodePlaylist")
                        .optionalOf<std::shared_ptr<const QList<media::MediaItem>>>(
                            entry("episodePlaylist"), QStringLiteral("a list of media items"));
    if (!episodes)
        return std::unexpected(std::move(episodes.error()));

    // Assigned after all four entries have passed. An absent record becomes a null pointer, which
    // hasOfflineDownload and hasEpisodePlaylist test for.
    args.startPosition = *start;
    args.offlinePath = *path;
    args.offlineDownload = download->value_or(nullptr);
    args.episodePlaylist = episodes->value_or(nullptr);
    return args;
}

router::ExtraResult<PlayerRouteArgs> readPlayerScreenArgs(const router::RouteMatch &match, const router::Extra &extra)
{
    auto args = readPlayerRouteArgs(match, extra);
    if (args)
        return args;
    // Starts from fresh arguments, so a map with a good startPosition but a bad offlinePath gives
    // the id and the message without the position.
    PlayerRouteArgs failed;
    failed.itemId = match.params.value(QStringLiteral("itemId"));
    failed.extraError = args.error().message();
    return failed;
}

// A wrong kind of extra stays an error here, unlike in readPlayerScreenArgs; no extra gives a null
// libraryItem.
router::ExtraResult<LibraryRouteArgs> readLibraryRouteArgs(const router::RouteMatch &match, const router::Extra &extra)
{
    LibraryRouteArgs args;
    args.libraryId = match.params.value(QStringLiteral("libraryId"));
    auto item = extra.optionalOf<std::shared_ptr<const media::MediaItem>>(
        QStringLiteral("The extra of /library/:libraryId"), QStringLiteral("the library's media item"));
    if (!item)
        return std::unexpected(std::move(item.error()));
    args.libraryItem = item->value_or(nullptr);
    return args;
}

} // namespace velmo::core
