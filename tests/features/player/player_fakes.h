#pragma once

// A scripted media engine and catalogue for the handler's and the controller's tests.

#include "app/core/catalog/i_media_repository.h"
#include "app/features/player/domain/engines/i_media_engine.h"
#include "platform/result/completion.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo::test {

// An engine that plays nothing: open succeeds at once (or as told), lands where told and starts
// playing; every call is recorded. Like some players, it forgets its position when it unloads
// (position() reads 0 afterwards) without saying so on positionStream.
class FakeMediaEngine final : public player::IMediaEngine {
    Q_OBJECT

public:
    using Microseconds = std::chrono::microseconds;

    QCoro::Task<Result<void>> open(QString address, Microseconds start) override;
    QCoro::Task<Result<void>> play() override;
    QCoro::Task<Result<void>> pause() override;
    QCoro::Task<Result<void>> playOrPause() override;
    QCoro::Task<Result<void>> stop() override;
    QCoro::Task<Result<void>> seek(Microseconds position) override;
    QCoro::Task<Result<void>> setVolume(double volume) override;
    QCoro::Task<Result<void>> setAudioTrack(player::EngineTrack track) override;
    QCoro::Task<Result<void>> setSubtitleTrack(player::EngineTrack track) override;
    QCoro::Task<void> dispose() override;
    std::shared_ptr<player::IVideoController> videoController() const override { return nullptr; }

    bool isPlaying() const override { return m_playing; }
    Microseconds position() const override { return m_position; }
    Microseconds duration() const override { return m_duration; }
    double volume() const override { return m_volume; }

    // What open does: nothing set = success. A message makes it fail with that message.
    std::function<std::optional<QString>(const QString &address)> openFailure;
    // Where a successful open lands; none: at the start asked for.
    std::optional<Microseconds> landAt;
    // Opens wait until releaseOpens() while set.
    bool holdOpens = false;
    void releaseOpens();
    // Seeks never complete while set.
    bool hangSeeks = false;
    Microseconds openedDuration{std::chrono::minutes(40)};

    QStringList opened;
    QList<Microseconds> openStarts;
    QList<Microseconds> seeks;
    QList<player::EngineTrack> audioChoices;
    QList<player::EngineTrack> subtitleChoices;
    QList<double> volumes;
    int stops = 0;
    int pauses = 0;
    int plays = 0;
    bool disposed = false;

    // Scripted events.
    void emitPosition(Microseconds position);
    void emitError(const QString &message);
    // What a player does when the stream breaks: the file is unloaded (forgetting the position,
    // silently), playing stops, and the error is told.
    void failAndUnload(const QString &message);
    void emitBuffering(bool buffering);
    void emitCompleted();
    void emitTracks(const player::EngineTracks &tracks);
    void emitSelection(const player::EngineTrackSelection &selection);
    void setPlaying(bool playing);

private:
    bool m_playing = false;
    bool m_loaded = false;
    Microseconds m_position{0};
    Microseconds m_duration{0};
    double m_volume = 100.0;
    std::optional<Completion<void>> m_openGate;
};

// A catalogue whose answers the test sets; reports and requests are recorded.
class FakeRepository final : public catalog::IMediaRepository {
public:
    media::SourceCapabilities caps = media::SourceCapabilities::jellyfin();
    std::function<Result<media::PlaybackInfo>(const QString &itemId, const catalog::PlaybackInfoOptions &)>
        playbackInfo;
    // getStreamUrl's address; throws Error when it gives none.
    std::function<std::optional<QString>(const QString &itemId, settings::QualityProfile, std::optional<qint64>)>
        streamUrl;
    QList<media::MediaItem> items;
    std::optional<Result<std::optional<media::IntroTimestamps>>> introTimestamps;
    std::function<std::optional<media::MediaItem>(const media::MediaItem &)> nextEpisode;
    std::function<std::optional<media::MediaItem>(const media::MediaItem &)> previousEpisode;

    struct Report {
        QString kind; // "start", "progress", "stopped"
        QString itemId;
        qint64 ticks = 0;
        bool paused = false;
        bool operator==(const Report &) const = default;
    };
    QList<Report> reports;
    QList<std::pair<QString, catalog::PlaybackInfoOptions>> negotiations;
    QStringList streamUrlRequests;
    QList<std::optional<qint64>> streamUrlAudioIndexes;
    QList<Report> reportsOf(const QString &kind) const;

    media::SourceCapabilities capabilities() const override { return caps; }
    QCoro::Task<Result<QList<media::MediaItem>>> getUserViews() override;
    QCoro::Task<Result<QList<media::MediaItem>>> getItems(QString parentId, catalog::ItemsQuery query) override;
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
    QCoro::Task<Result<media::PlaybackInfo>> getPlaybackInfo(QString itemId,
                                                             catalog::PlaybackInfoOptions options) override;
    QCoro::Task<QString> getStreamUrl(QString itemId, settings::QualityProfile quality,
                                      std::optional<qint64> audioStreamIndex) override;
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
};

// An item with an id, a name and a type.
media::MediaItem itemOf(const QString &id, const QString &type = QStringLiteral("Movie"),
                        std::optional<QString> name = QStringLiteral("A film"));
// One stream of a media source.
media::MediaStream streamOf(qint64 index, const QString &type, std::optional<QString> language,
                            std::optional<QString> title = std::nullopt, bool isDefault = false);

} // namespace velmo::test
