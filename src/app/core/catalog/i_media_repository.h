#pragma once

#include "app/core/media/device_profile.h"
#include "app/core/media/intro_timestamps.h"
#include "app/core/media/library_counts.h"
#include "app/core/media/media_item.h"
#include "app/core/media/playback_info.h"
#include "app/core/media/search_results.h"
#include "app/core/media/source_capabilities.h"
#include "app/core/settings/models/quality_profile.h"
#include "platform/result/failure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::catalog {

// The options of IMediaRepository::getItems.
struct ItemsQuery {
    // Item type names joined by "," ("Movie", "Series,Episode"); empty for every type.
    QString includeItemTypes;
    // None: the Jellyfin source asks for 100 items, the others give every remaining item.
    std::optional<qint64> limit;
    // One sort field ("SortName", "DateCreated", "PremiereDate", "ProductionYear", "CommunityRating").
    QString sortBy = QStringLiteral("SortName");
    // "Ascending" or "Descending".
    QString sortOrder = QStringLiteral("Ascending");
    // Items to skip.
    qint64 startIndex = 0;
};

// The options of IMediaRepository::getPlaybackInfo.
struct PlaybackInfoOptions {
    // None: the source's own profile.
    std::optional<media::DeviceProfile> deviceProfile;
    std::optional<qint64> audioStreamIndex;
    std::optional<qint64> subtitleStreamIndex;
    // Bit/s; none: the profile's.
    std::optional<qint64> maxStreamingBitrate;
    bool forceTranscode = false;
    // The answer's address is about to be played, not only looked at: a source may start
    // fetching the file now.
    bool toPlay = false;
};

// The cause of getItem's Failure when the source says that the item does not exist (a media
// server's 404). An empty or unreadable answer, or a failed request, says nothing of the item.
class ItemNotFoundError : public Error {
public:
    using Error::Error;
};

// The catalogue of one source, as the library screens, the player, the downloads and the
// settings read and change it. Callers never test which source they hold: they ask
// capabilities() what it can do.
//
// Ids are texts (server ids, paths for file shares); positions are ticks of 100 ns. Operations
// that can fail return a Failure with a message saying why, never throw; none inside a success is
// an absent value. The exceptions: getStreamUrl and getDownloadUrl throw an Error with a message
// when no address can be made, getPlayableItem gives none instead of failing, and the three
// reports never fail (each source decides where a position goes).
class IMediaRepository {
public:
    virtual ~IMediaRepository() = default;

    virtual media::SourceCapabilities capabilities() const = 0;

    // The user's libraries.
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getUserViews() = 0;
    // One page of the parent's items.
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getItems(QString parentId, ItemsQuery query = {}) = 0;
    // One item; a Failure also when it does not exist (caused by an ItemNotFoundError when the
    // source said so).
    virtual QCoro::Task<Result<media::MediaItem>> getItem(QString itemId) = 0;
    // Recently added items of a library.
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getLatestItems(QString parentId) = 0;
    // Items with a saved position under a library or series.
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getResumeItems(QString parentId) = 0;
    // The next episodes to watch in a library.
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getNextUpItems(QString parentId) = 0;
    // The next episode to watch of a series, or none.
    virtual QCoro::Task<Result<std::optional<media::MediaItem>>> getNextUpEpisode(QString seriesId) = 0;
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getSeasons(QString seriesId) = 0;
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getEpisodes(QString seriesId, QString seasonId) = 0;
    // The episode after (before) an episode, crossing into the next (previous) season; none at the
    // end (start) of the series or for an item that is no episode.
    virtual QCoro::Task<Result<std::optional<media::MediaItem>>> getNextEpisode(media::MediaItem item) = 0;
    virtual QCoro::Task<Result<std::optional<media::MediaItem>>> getPreviousEpisode(media::MediaItem item) = 0;
    // What playing `item` starts: the item itself when it is playable, an episode for a series or
    // season, else none. Never fails: errors give none.
    virtual QCoro::Task<std::optional<media::MediaItem>> getPlayableItem(media::MediaItem item) = 0;

    virtual QCoro::Task<Result<media::PlaybackInfo>> getPlaybackInfo(QString itemId,
                                                                     PlaybackInfoOptions options = {}) = 0;
    // The address the player opens. Throws an Error when none can be made.
    virtual QCoro::Task<QString> getStreamUrl(QString itemId,
                                              settings::QualityProfile quality = settings::QualityProfile::direct,
                                              std::optional<qint64> audioStreamIndex = std::nullopt) = 0;
    // The address the downloader fetches. Throws an Error when none can be made.
    virtual QCoro::Task<QString> getDownloadUrl(QString itemId, std::optional<qint64> audioStreamIndex,
                                                settings::QualityProfile quality) = 0;

    virtual QCoro::Task<void> reportPlaybackStart(QString itemId) = 0;
    virtual QCoro::Task<void> reportPlaybackProgress(QString itemId, qint64 positionTicks, bool isPaused) = 0;
    virtual QCoro::Task<void> reportPlaybackStopped(QString itemId, qint64 positionTicks) = 0;

    // Set the given state; they do not invert a state they read.
    virtual QCoro::Task<Result<void>> toggleFavorite(QString itemId, bool isFavorite) = 0;
    virtual QCoro::Task<Result<void>> togglePlayed(QString itemId, bool played) = 0;
    // 2, 4, 6, 8 or 10 from the rating bar; none for unrated.
    virtual QCoro::Task<Result<void>> updateItemRating(QString itemId, std::optional<double> rating) = 0;

    // One page of hits of the query from startIndex.
    virtual QCoro::Task<Result<media::SearchResults>> searchItems(QString query, qint64 startIndex) = 0;
    virtual QCoro::Task<Result<QList<media::MediaItem>>> getGenres(QString parentId) = 0;
    // collectionType as the library's ("movies", "tvshows", ...), or none.
    virtual QCoro::Task<Result<media::LibraryCounts>> getLibraryCounts(QString parentId,
                                                                       std::optional<QString> collectionType) = 0;
    // The skippable segments of an episode, or none when it has none.
    virtual QCoro::Task<Result<std::optional<media::IntroTimestamps>>> getIntroTimestamps(QString itemId) = 0;
};

} // namespace velmo::catalog
