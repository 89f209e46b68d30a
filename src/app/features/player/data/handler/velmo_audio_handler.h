#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/catalog/local_playback_progress_repository.h"
#include "app/core/media/media_item.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/player/data/playback_preferences_service.h"
#include "app/features/player/domain/engines/i_media_engine.h"
#include "app/features/player/domain/models/parsed_audio_preference.h"
#include "platform/media_session/audio_session.h"
#include "platform/media_session/media_session.h"
#include "platform/power/wake_lock.h"
#include "platform/result/failure.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo::player {

class AudioPreferenceWatch;

// The named options of VelmoAudioHandler::playMedia.
struct PlayMediaOptions {
    std::chrono::microseconds startPosition{0};
    // Set while a downloaded file plays: the source the download came from. Positions then go to
    // the local progress store, and no start report is sent.
    std::optional<QString> offlineServerId;
    std::optional<qint64> offlineTotalTicks;
    // A retry keeps counting its attempts.
    bool preserveRetryCount = false;
};

// The application's handler for the system media controls and the owner of the run's media
// engine. Every start of playback goes through playMedia; while an item plays the handler
// reports its position, retries failed streams, moves between episodes and answers the media
// controls. What it publishes (the now-playing item, the playback state) is kept here and passed
// on to the system's media session, when there is one.
//
// All of it runs on the UI thread. The flags (transitioning, stopping, active, navigating,
// retrying) and the generation counter guard every step; each is tested again after every wait.
class VelmoAudioHandler final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRetries = 5;
    static constexpr std::chrono::seconds kProgressInterval{10};
    static constexpr std::chrono::seconds kRetryResetDelay{10};
    static constexpr std::chrono::seconds kSeekTimeout{5};
    static constexpr std::chrono::seconds kAudioPreferenceWait{10};
    static constexpr std::chrono::microseconds kSeekTolerance{2'000'000};

    struct Parts {
        std::shared_ptr<IMediaEngine> engine;
        // None: the app runs without system media controls.
        std::shared_ptr<media_session::IMediaSession> mediaSession;
        std::shared_ptr<media_session::IAudioSession> audioSession;
        std::shared_ptr<power::IWakeLock> wakeLock;
        std::shared_ptr<catalog::LocalPlaybackProgressRepository> localProgress;
        std::shared_ptr<Clock> clock;
    };

    explicit VelmoAudioHandler(Parts parts);
    ~VelmoAudioHandler() override;

    IMediaEngine &engine() const { return *m_engine; }
    const std::shared_ptr<IMediaEngine> &sharedEngine() const { return m_engine; }

    void setRepository(std::shared_ptr<catalog::IMediaRepository> repository);
    const std::shared_ptr<catalog::IMediaRepository> &repository() const { return m_repository; }
    void setPreferencesService(std::shared_ptr<PlaybackPreferencesService> service);
    const std::shared_ptr<PlaybackPreferencesService> &preferencesService() const { return m_preferences; }

    // Stops what plays (with its stop report), opens `url` at the start position, seeks there
    // when the engine is off by more than 2 s, publishes the item and reports the start. Refused
    // while another transition or a stop runs. A failure has already been published as the error
    // state ("No se pudo cargar el video: …") when it returns.
    QCoro::Task<Result<void>> playMedia(QString url, media::MediaItem item, QString serverBaseUrl,
                                        std::optional<settings::QualityProfile> quality, PlayMediaOptions options = {});
    // What a failed playMedia publishes as its error message: "No se pudo cargar el video: …".
    static QString loadFailureText(const Failure &failure);
    // Whether playMedia refused to start because another transition or a stop was running.
    static bool isRefusal(const Failure &failure);

    // Publishes the now-playing item of `item` (with artwork when the source serves it).
    void updateFromAppItem(const media::MediaItem &item, const QString &serverBaseUrl);

    // Ends playback: stop report, engine paused (the address stays loaded), now-playing cleared.
    QCoro::Task<void> stop();
    QCoro::Task<void> play();
    QCoro::Task<void> pause();

    // The fixed order of next and previous episodes, or none; cleared by stop.
    void setEpisodePlaylist(std::optional<QList<media::MediaItem>> playlist);
    const std::optional<QList<media::MediaItem>> &episodePlaylist() const { return m_playlist; }
    QCoro::Task<void> skipToNext();
    QCoro::Task<void> skipToPrevious();

    const std::optional<media_session::NowPlayingItem> &nowPlaying() const { return m_nowPlaying; }
    const media_session::PlaybackState &playbackState() const { return m_playbackState; }
    const std::optional<media::MediaItem> &currentItem() const { return m_currentItem; }
    int retryCount() const { return m_retryCount; }
    bool isActive() const { return m_active; }

    bool isTransitioning() const { return m_transitioning; }

Q_SIGNALS:
    void nowPlayingChanged(const std::optional<velmo::media_session::NowPlayingItem> &item);
    void playbackStateChanged(const velmo::media_session::PlaybackState &state);
    // Playback stopped by itself because nothing follows: the end of an item with no next
    // episode, or a move past the end of the episode playlist.
    void playbackFinished();

private:
    void connectEngine();
    void connectMediaSession();
    void connectAudioSession();
    QCoro::Task<void> configureAudioSession();

    void onPlayingChanged(bool playing);
    void onPosition(std::chrono::microseconds position);
    void onDuration(std::chrono::microseconds duration);
    void onBuffering(bool buffering);
    void onCompleted(bool completed);
    QCoro::Task<void> onEngineError(QString message);
    void onInterruption(media_session::InterruptionKind kind, bool begins);

    QCoro::Task<void> retryAfter(std::chrono::seconds delay, std::chrono::microseconds resumePosition);
    // endOfItem: the item has played to its end, so finding nothing to play next ends playback.
    QCoro::Task<void> move(int direction, bool endOfItem = false);
    QCoro::Task<void> stepWithPlaylist(int direction);
    // False when nothing was found to move to.
    QCoro::Task<bool> stepWithoutPlaylist(int direction);
    QCoro::Task<void> finish();
    QCoro::Task<std::optional<qint64>> resolveAudioStreamIndex(media::MediaItem item);
    std::optional<ParsedAudioPreference> rememberedChoiceFor(const media::MediaItem &item, bool movieToo) const;
    void applyAudioPreference(ParsedAudioPreference preference);

    void reportProgress(bool paused);
    QCoro::Task<void> sendStopReport();
    void startProgressReporting();
    void stopProgressReporting(bool finalReport);
    qint64 ticksOf(std::chrono::microseconds position) const;

    void publishState(const media_session::PlaybackState &state);
    void publishNowPlaying(const std::optional<media_session::NowPlayingItem> &item);
    QList<media_session::MediaControl> controls(bool playing) const;
    void publishFailure(const QString &message);

    std::shared_ptr<IMediaEngine> m_engine;
    std::shared_ptr<media_session::IMediaSession> m_session;
    std::shared_ptr<media_session::IAudioSession> m_audioSession;
    std::shared_ptr<power::IWakeLock> m_wakeLock;
    std::shared_ptr<catalog::LocalPlaybackProgressRepository> m_localProgress;
    std::shared_ptr<Clock> m_clock;

    std::shared_ptr<catalog::IMediaRepository> m_repository;
    std::shared_ptr<PlaybackPreferencesService> m_preferences;

    std::optional<media::MediaItem> m_currentItem;
    std::optional<QString> m_currentUrl;
    std::optional<QString> m_serverBaseUrl;
    std::optional<QList<media::MediaItem>> m_playlist;
    settings::QualityProfile m_quality = settings::QualityProfile::direct;
    std::optional<QString> m_offlineServerId;
    qint64 m_offlineTotalTicks = 0;

    quint64 m_generation = 0;
    int m_retryCount = 0;
    // The last position the engine reported while the item was active: what the stop report
    // sends, also once the engine has unloaded the file.
    std::chrono::microseconds m_lastPosition{0};
    std::unique_ptr<TimerHandle> m_retryResetTimer;
    std::unique_ptr<TimerHandle> m_progressTimer;
    std::unique_ptr<AudioPreferenceWatch> m_audioPreferenceWatch;

    bool m_transitioning = false;
    bool m_stopping = false;
    bool m_active = false;
    bool m_navigating = false;
    bool m_retrying = false;
    // The engine's last completion value: an end that came during a transition is handled after it.
    bool m_engineCompleted = false;

    std::optional<media_session::NowPlayingItem> m_nowPlaying;
    media_session::PlaybackState m_playbackState;
};

} // namespace velmo::player
