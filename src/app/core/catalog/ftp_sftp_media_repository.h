#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/network/ftp_sftp_stream_proxy.h"
#include "app/core/sources/models/media_server.h"
#include "platform/storage/preference_store.h"
#include "platform/time/clock.h"

#include <chrono>
#include <memory>

namespace velmo::catalog {

// Where a file share is and as whom: from the source's address, port and user name.
struct ShareAddress {
    QString scheme; // "sftp" or "ftp"
    QString host;   // an IPv6 address without its brackets
    int port = 0;
    QString user;
    QString password;

    bool operator==(const ShareAddress &) const = default;
};

// The address of a file share source: its url without "ftp://" or "sftp://", then a bracketed
// IPv6 address, or the text up to the first ":" or "/"; the port is the source's own (the one in
// the url is not read), else 21 for FTP and 22 for SFTP.
ShareAddress shareAddressOf(const sources::MediaServer &source);

// True for the names the catalogue lists as videos (by extension, any case).
bool isVideoFileName(const QString &name);

// The catalogue of an FTP or SFTP share: every folder a "Folder" item, every video file a "Movie"
// item, ids are paths. Positions go to the local progress store; files play through the loopback
// stream proxy. SFTP host keys: the key met at the first successful listing is kept with the
// source (in the preference store) and any other key is refused from then on.
//
// Every listing opens and closes its own connection on a worker thread.
class FtpSftpMediaRepository final : public IMediaRepository {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10'000};

    // Starts the proxy without waiting for it (a failure is logged).
    FtpSftpMediaRepository(sources::MediaServer source, std::shared_ptr<storage::PreferenceStore> store,
                           std::shared_ptr<network::FtpSftpStreamProxy> proxy, std::shared_ptr<Clock> clock = {});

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

    // One media source playing through the proxy; a proxy that cannot start gives its Failure.
    // With options.toPlay, as getStreamUrl.
    QCoro::Task<Result<media::PlaybackInfo>> getPlaybackInfo(QString itemId, PlaybackInfoOptions options = {}) override;
    // The proxy's address of the file to play, after the proxy has the share's password (and kept
    // host key); the proxy opens an SFTP file ahead of the player. Throws the proxy's start error,
    // or StateError "Stream proxy is not available".
    QCoro::Task<QString> getStreamUrl(QString itemId,
                                      settings::QualityProfile quality = settings::QualityProfile::direct,
                                      std::optional<qint64> audioStreamIndex = std::nullopt) override;
    // The same address, read by a download: nothing is read ahead for it.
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

    // What every call works with; shared so that a call outlives the repository safely. Not the
    // proxy: a pending call must not keep it past the end of its container.
    struct Shared {
        sources::MediaServer source;
        ShareAddress address;
        std::shared_ptr<storage::PreferenceStore> store;
        LocalPlaybackProgressRepository progress;
    };

private:
    QCoro::Task<QString> proxyAddressOf(QString itemId, bool toPlay);

    std::shared_ptr<const Shared> m_shared;
    std::shared_ptr<network::FtpSftpStreamProxy> m_proxy;
};

} // namespace velmo::catalog
