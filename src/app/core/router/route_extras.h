#pragma once

#include "platform/router/route_extra.h"
#include "platform/router/router.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo::media {
struct MediaItem;
struct DownloadItem;
} // namespace velmo::media

namespace velmo::core {

// What the player screen of "/player/:itemId" is built with.
//
// The extra: a duration is the start position (C++: a std::chrono duration; QML: a number of
// milliseconds); a map gives "startPosition" (a duration), "offlinePath" (text), "offlineDownload"
// (std::shared_ptr<const media::DownloadItem>) and "episodePlaylist"
// (std::shared_ptr<const QList<media::MediaItem>>), each also nothing, a missing entry nothing.
// A map entry of another kind is an error (readPlayerRouteArgs fails; the route itself keeps the
// error in extraError, so the player shows it in its own failure layer); any other extra gives
// nothing at all.
// The records reach QML only inside QVariants a view model handed out; a JS array is not a playlist.
struct PlayerRouteArgs {
    Q_GADGET
    Q_PROPERTY(QString itemId MEMBER itemId)
    Q_PROPERTY(QVariant startPositionMs READ startPositionMs)
    Q_PROPERTY(QVariant offlinePath READ offlinePathOrNull)
    Q_PROPERTY(bool hasOfflineDownload READ hasOfflineDownload)
    Q_PROPERTY(bool hasEpisodePlaylist READ hasEpisodePlaylist)
    Q_PROPERTY(QString extraError MEMBER extraError)

public:
    QString itemId;
    std::optional<std::chrono::milliseconds> startPosition;
    std::optional<QString> offlinePath;
    std::shared_ptr<const media::DownloadItem> offlineDownload;
    std::shared_ptr<const QList<media::MediaItem>> episodePlaylist;
    // Why the extra could not be read; then nothing but itemId is set.
    QString extraError;

    bool operator==(const PlayerRouteArgs &) const = default;

    // For QML: a number, or null for none.
    QVariant startPositionMs() const;
    QVariant offlinePathOrNull() const;
    bool hasOfflineDownload() const { return offlineDownload != nullptr; }
    bool hasEpisodePlaylist() const { return episodePlaylist != nullptr; }
};

// What the screen of "/library/:libraryId" is built with. The extra is the library's item
// (std::shared_ptr<const media::MediaItem>) or nothing; anything else fails the build.
struct LibraryRouteArgs {
    Q_GADGET
    Q_PROPERTY(QString libraryId MEMBER libraryId)
    Q_PROPERTY(bool hasLibraryItem READ hasLibraryItem)

public:
    QString libraryId;
    std::shared_ptr<const media::MediaItem> libraryItem;

    bool operator==(const LibraryRouteArgs &) const = default;

    bool hasLibraryItem() const { return libraryItem != nullptr; }
};

router::ExtraResult<PlayerRouteArgs> readPlayerRouteArgs(const router::RouteMatch &match, const router::Extra &extra);
// The player route's payload: readPlayerRouteArgs, whose type error becomes extraError.
router::ExtraResult<PlayerRouteArgs> readPlayerScreenArgs(const router::RouteMatch &match, const router::Extra &extra);
router::ExtraResult<LibraryRouteArgs> readLibraryRouteArgs(const router::RouteMatch &match, const router::Extra &extra);

} // namespace velmo::core
