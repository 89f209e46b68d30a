#pragma once

#include "app/core/catalog/i_media_repository.h"
#include "app/core/media/media_item.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/player/data/handler/velmo_audio_handler.h"
#include "app/features/player/domain/engines/i_media_engine.h"
#include "app/features/player/domain/models/parsed_audio_preference.h"
#include "app/features/player/domain/models/player_state.h"
#include "app/features/player/domain/playback/track_alignment.h"
#include "platform/state/container.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace velmo::player {

// The named options of PlayerController::play.
struct PlayRequestOptions {
    // None: the state's current preset.
    std::optional<settings::QualityProfile> quality;
    // A local file or address played as it is (no negotiation); "" counts as none.
    std::optional<QString> overrideStreamUrl;
    std::optional<QString> offlineServerId;
    std::optional<qint64> offlineTotalTicks;
};

// The notifier behind the player screen: turns a play request into a stream address for the
// media-session handler, follows the engine and the handler into its PlayerState, switches
// tracks and presets, skips segments, and ends playback. Lives for the whole run.
class PlayerController final : public state::Notifier<PlayerState>,
                               public std::enable_shared_from_this<PlayerController> {
public:
    static constexpr std::chrono::seconds kBufferingWatchdog{25};
    static inline const QString kNoHandler =
        QStringLiteral("AudioHandler not initialized. Ensure it is awaited in main().");

    PlayerState build(state::Ref &ref) override;

    // Plays `item` from `startPosition` (zero when none). Failures of preparing the stream end in
    // the state (shouldExit with a message); only the direct-address road and the wait for the
    // catalogue throw to the caller.
    QCoro::Task<void> play(media::MediaItem item, std::optional<std::chrono::microseconds> startPosition = {},
                           PlayRequestOptions options = {});

    // Track and quality switching.
    QCoro::Task<void> setAudioStreamIndex(std::optional<qint64> index);
    // None turns subtitles off.
    QCoro::Task<void> setSubtitleStreamIndex(std::optional<qint64> index);
    QCoro::Task<void> rotateAudioTrack();
    QCoro::Task<void> rotateSubtitleTrack();
    QCoro::Task<void> changeQuality(media::MediaItem item, settings::QualityProfile preset);
    QCoro::Task<void> rotateQuality(media::MediaItem item);

    // Segments and transport.
    QCoro::Task<void> skipCurrentSegment();
    QCoro::Task<void> stop();
    QCoro::Task<void> skipNext();
    QCoro::Task<void> skipPrevious();
    QCoro::Task<void> togglePlay();
    QCoro::Task<void> seek(std::chrono::microseconds position);
    QCoro::Task<void> stepForward();
    QCoro::Task<void> stepBackward();
    void setVolume(double volume);
    void adjustVolume(double step);

    // The engine the handler owns. Throws StateError (kNoHandler) while there is no handler.
    IMediaEngine &engine() const;

private:
    std::shared_ptr<VelmoAudioHandler> currentHandler() const;
    std::shared_ptr<VelmoAudioHandler> requireHandler() const;
    void subscribe(const std::shared_ptr<VelmoAudioHandler> &handler, QObject *context);
    void resetSegmentBookkeeping();
    void update(PlayerState next);

    // Listeners.
    void onHandlerState(const media_session::PlaybackState &playback);
    void onBuffering(bool buffering);
    void onPosition(std::chrono::microseconds position);
    void onTracks(const EngineTracks &tracks);
    void fillServerTracksFromEngine(const EngineTracks &tracks);
    void onSelection(const EngineTrackSelection &selection);
    void onNowPlaying(const std::optional<media_session::NowPlayingItem> &item);
    void onBufferingWatchdog();
    void onPlaybackFinished();
    // Makes the library screens reload what playback changed (positions, next-up rows).
    void refreshLibrary();
    void checkSkippableSegments(std::chrono::microseconds position);
    void checkAndApplyTrackSelection();

    // The play request's steps.
    QCoro::Task<void> onNegotiated(media::PlaybackInfo info, media::MediaItem item, std::chrono::microseconds start,
                                   settings::QualityProfile preset, std::optional<ParsedAudioPreference> remembered,
                                   std::shared_ptr<catalog::IMediaRepository> repository);
    QCoro::Task<void> onNegotiationFailure(Failure failure, media::MediaItem item, std::chrono::microseconds start,
                                           settings::QualityProfile preset,
                                           std::shared_ptr<catalog::IMediaRepository> repository);
    QCoro::Task<void> handOver(QString address, media::MediaItem item, QString baseUrl, settings::QualityProfile preset,
                               std::chrono::microseconds start, std::shared_ptr<catalog::IMediaRepository> repository);
    QCoro::Task<std::optional<QString>> rememberedAudioText(media::MediaItem item);
    void fetchIntroTimestamps(std::shared_ptr<catalog::IMediaRepository> repository, QString itemId);
    // The state asks the screen to close with `message`; setExit also stops what still plays.
    void requestExit(const QString &message);
    void setExit(const QString &message);

    QCoro::Task<void> syncWithBackgroundItem(QString itemId);
    QCoro::Task<void> applyBackgroundPlaybackInfo(media::PlaybackInfo info, media::MediaItem item);

    void onAudioOutputUnavailable();

    std::unique_ptr<TimerHandle> m_bufferingWatchdog;
    TrackAlignment m_audioAlignment;
    TrackAlignment m_subtitleAlignment;
    // The item whose missing sound has been told (once per item).
    std::optional<QString> m_noSoundToldFor;
    QSet<QString> m_disabledSegmentKinds;
    std::optional<QString> m_lastAutoSkipKind;
    std::optional<double> m_lastAutoSkipTarget;
};

// The controller of the run; kept for the whole run.
extern const state::NotifierProvider<PlayerController> playerControllerProvider;

} // namespace velmo::player
