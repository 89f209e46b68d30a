#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/media/download_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::catalog {

// The catalogue the screens read while offline: the finished downloads of the active source,
// each with the item stored in its record, placed into the libraries, series and seasons the
// catalogue cache remembers. What the cache does not know is made up:
//
//   series of an episode   id: its seriesId, else "offline:series:" + its seriesName (else its id)
//   season of an episode   id: its parentId, else "offline:season:<series id>:<season number>"
//                          (season 1 when the episode has no number); name: "offline_season"
//   library of episodes    "offline:tvshows", named "offline_series", collectionType "tvshows"
//   library of the rest    "offline:movies", named "offline_movies", collectionType "movies"
//
// Read-only and in memory only: built whole by the constructor, then applyProgress for each
// locally kept position. Every operation answers at once; what needs the server fails with
// kServerUnavailable, an unknown item with kItemUnavailable. Empty parent ids mean "no parent":
// everything. Not tied to a thread, but use one instance from one thread.
class OfflineMediaRepository : public IMediaRepository {
public:
    static const QString kServerUnavailable; // "Server unavailable offline"
    static const QString kItemUnavailable;   // "Item unavailable offline"

    // The text of a translation key with its arguments ("offline_season", {"2"}). Used while
    // building, possibly on a worker thread: it must be safe to call from there.
    using Translate = std::function<QString(const QString &key, const QStringList &args)>;

    // downloads: the records to offer, in order; the first record of a media item id wins.
    // cachedCatalogue: the catalogue cache's JSON object (an empty object for none); entries of
    // the wrong shape are skipped. No translate: the keys themselves are the names.
    OfflineMediaRepository(const QList<media::DownloadItem> &downloads, const nlohmann::ordered_json &cachedCatalogue,
                           Translate translate = {});

    // Builds the catalogue on a worker thread, so a large cache never holds up the caller.
    static QCoro::Task<std::shared_ptr<OfflineMediaRepository>>
    build(QList<media::DownloadItem> downloads, nlohmann::ordered_json cachedCatalogue, Translate translate = {});

    // Lays a locally kept position over the item of that id (nothing when there is none): played
    // when totalTicks is at least 1 and position / total is at least 0.9, else not played,
    // whatever the server said.
    void applyProgress(const QString &itemId, qint64 positionTicks, qint64 totalTicks, const DateTime &lastPlayedDate);
    // The local image recorded for the item, or none.
    std::optional<QString> artworkPathFor(const QString &itemId) const;

    media::SourceCapabilities capabilities() const override;

    QCoro::Task<Result<QList<media::MediaItem>>> getUserViews() override;
    QCoro::Task<Result<QList<media::MediaItem>>> getItems(QString parentId, ItemsQuery query = {}) override;
    QCoro::Task<Result<media::MediaItem>> getItem(QString itemId) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getLatestItems(QString parentId) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getResumeItems(QString parentId) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getNextUpItems(QString parentId) override;
    QCoro::Task<Result<std::optional<media::MediaItem>>> getNextUpEpisode(QString seriesId) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getSeasons(QString seriesId) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getEpisodes(QString seriesId, QString seasonId) override;
    QCoro::Task<Result<std::optional<media::MediaItem>>> getNextEpisode(media::MediaItem item) override;
    QCoro::Task<Result<std::optional<media::MediaItem>>> getPreviousEpisode(media::MediaItem item) override;
    QCoro::Task<std::optional<media::MediaItem>> getPlayableItem(media::MediaItem item) override;

    QCoro::Task<Result<media::PlaybackInfo>> getPlaybackInfo(QString itemId, PlaybackInfoOptions options = {}) override;
    // The downloaded file; throws StateError(kItemUnavailable) without one.
    QCoro::Task<QString> getStreamUrl(QString itemId,
                                      settings::QualityProfile quality = settings::QualityProfile::direct,
                                      std::optional<qint64> audioStreamIndex = std::nullopt) override;
    // Throws StateError(kServerUnavailable).
    QCoro::Task<QString> getDownloadUrl(QString itemId, std::optional<qint64> audioStreamIndex,
                                        settings::QualityProfile quality) override;

    // Do nothing: positions of downloads are kept by the player in the local progress store.
    QCoro::Task<void> reportPlaybackStart(QString itemId) override;
    QCoro::Task<void> reportPlaybackProgress(QString itemId, qint64 positionTicks, bool isPaused) override;
    QCoro::Task<void> reportPlaybackStopped(QString itemId, qint64 positionTicks) override;

    // Fail with kServerUnavailable and change nothing.
    QCoro::Task<Result<void>> toggleFavorite(QString itemId, bool isFavorite) override;
    QCoro::Task<Result<void>> togglePlayed(QString itemId, bool played) override;
    QCoro::Task<Result<void>> updateItemRating(QString itemId, std::optional<double> rating) override;

    // Movies, series, episodes and videos whose name holds the query (trimmed, any case), by
    // name, kSearchPageSize from startIndex, with the number of all hits.
    QCoro::Task<Result<media::SearchResults>> searchItems(QString query, qint64 startIndex) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getGenres(QString parentId) override;
    QCoro::Task<Result<media::LibraryCounts>> getLibraryCounts(QString parentId,
                                                               std::optional<QString> collectionType) override;
    QCoro::Task<Result<std::optional<media::IntroTimestamps>>> getIntroTimestamps(QString itemId) override;

    static constexpr qint64 kSearchPageSize = 50;

private:
    class Builder;

    const media::MediaItem *entry(const QString &id) const;
    void store(media::MediaItem item);
    // True when the item is parentId or lies below it (always for an empty parentId).
    bool belongs(const media::MediaItem &item, const QString &parentId) const;
    // The downloaded items below parentId, by season number, then episode number.
    QList<media::MediaItem> playable(const QString &parentId) const;
    media::MediaItem withUnplayedCount(media::MediaItem item) const;

    QList<media::MediaItem> m_items; // in insertion order
    QHash<QString, qsizetype> m_itemIndex;
    QStringList m_downloadedIds; // media item ids, in the order of the downloads
    QHash<QString, media::DownloadItem> m_downloads;
    QHash<QString, QString> m_artwork;
    QList<media::MediaItem> m_libraries;
};

} // namespace velmo::catalog
