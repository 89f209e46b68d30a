#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/sources/models/media_server.h"
#include "app/jellyfin_api/jellyfin_client.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmo::catalog {

// The catalogue of a Jellyfin server, over the media-server client bound to the active source.
// Every client error becomes a Failure with the error's message, every other error one with a
// fixed text; see each operation. Create it with std::make_shared: running operations keep it
// alive. Lists of many items are converted on a worker thread.
class MediaRepository : public IMediaRepository, public std::enable_shared_from_this<MediaRepository> {
public:
    // `server` is the active source (read for its address and token by the address operations),
    // `videoCodec` the codec transcodes ask for: "h264" or "hevc".
    MediaRepository(std::shared_ptr<jellyfin::JellyfinClient> client, std::optional<sources::MediaServer> server,
                    QString videoCodec);

    // Changes the codec of later negotiations, fallback stream addresses and downloads.
    void updatePreferredCodec(const QString &codec);
    const QString &preferredCodec() const { return m_videoCodec; }
    // The default profile with the current codec.
    media::DeviceProfile defaultDeviceProfile() const;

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
    QCoro::Task<QString> getStreamUrl(QString itemId,
                                      settings::QualityProfile quality = settings::QualityProfile::direct,
                                      std::optional<qint64> audioStreamIndex = std::nullopt) override;
    QCoro::Task<QString> getDownloadUrl(QString itemId, std::optional<qint64> audioStreamIndex,
                                        settings::QualityProfile quality) override;

    QCoro::Task<void> reportPlaybackStart(QString itemId) override;
    QCoro::Task<void> reportPlaybackProgress(QString itemId, qint64 positionTicks, bool isPaused) override;
    QCoro::Task<void> reportPlaybackStopped(QString itemId, qint64 positionTicks) override;

    QCoro::Task<Result<void>> toggleFavorite(QString itemId, bool isFavorite) override;
    QCoro::Task<Result<void>> togglePlayed(QString itemId, bool played) override;
    QCoro::Task<Result<void>> updateItemRating(QString itemId, std::optional<double> rating) override;

    QCoro::Task<Result<media::SearchResults>> searchItems(QString query, qint64 startIndex) override;
    QCoro::Task<Result<QList<media::MediaItem>>> getGenres(QString parentId) override;
    QCoro::Task<Result<media::LibraryCounts>> getLibraryCounts(QString parentId,
                                                               std::optional<QString> collectionType) override;
    QCoro::Task<Result<std::optional<media::IntroTimestamps>>> getIntroTimestamps(QString itemId) override;

private:
    // The episodes of one season, by its number or by its id.
    QCoro::Task<std::vector<jellyfin::JellyfinItem>> seasonEpisodes(QString seriesId, std::optional<qint64> season,
                                                                    std::optional<QString> seasonId);
    // The total of one item type under a parent.
    QCoro::Task<std::optional<qint64>> countOf(QString parentId, QString type);
    QString sourceUrl() const;
    QString token() const;

    std::shared_ptr<jellyfin::JellyfinClient> m_client;
    std::optional<sources::MediaServer> m_server;
    QString m_videoCodec;
};

} // namespace velmo::catalog
