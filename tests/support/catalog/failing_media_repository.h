/*
 * Gives tests a media catalogue base from which a derived class overrides just the operations its
 * test needs and lets the rest fail. Callers meet failure in three forms: a failed Result, an
 * exception out of the awaited task, or an empty optional from the one lookup that has no Result.
 * The class declares no state per object.
 */
#pragma once

#include "app/core/catalog/i_media_repository.h"

namespace velmo::catalog {

// A catalogue for tests to derive from: every operation fails with kMessage (the two address
// operations throw it), reports do nothing, and the capabilities are those of a file share.
class FailingMediaRepository : public IMediaRepository {
public:
    // Shared by the failed results and the thrown errors, so a test can compare against it to tell
    // this failure from another.
    static const QString kMessage; // "This catalogue answers nothing"

    media::SourceCapabilities capabilities() const override;

    QCoro::Task<Result<QList<media::MediaItem>>> getUserViews() override;
    // C++ takes a default argument from the static type of the object expression, so the default
    // here applies to calls made through this class, not to those made through the interface.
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
    // Answers nullopt, so a caller cannot tell failure from an item with nothing to play.
    QCoro::Task<std::optional<media::MediaItem>> getPlayableItem(media::MediaItem item) override;

    QCoro::Task<Result<media::PlaybackInfo>> getPlaybackInfo(QString itemId, PlaybackInfoOptions options = {}) override;
    // Awaiting the task throws a StateError, while the call itself returns normally.
    QCoro::Task<QString> getStreamUrl(QString itemId,
                                      settings::QualityProfile quality = settings::QualityProfile::direct,
                                      std::optional<qint64> audioStreamIndex = std::nullopt) override;
    QCoro::Task<QString> getDownloadUrl(QString itemId, std::optional<qint64> audioStreamIndex,
                                        settings::QualityProfile quality) override;

    // Reports complete normally; a test that wants to see them must override them.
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
};

} // namespace velmo::catalog
