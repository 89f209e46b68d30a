#pragma once

#include "app/features/player/domain/engines/i_media_engine.h"
#include "platform/result/completion.h"
#include "platform/time/clock.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QThread;

namespace velmo::player {

class MpvWorker;
class MpvVideoController;

struct MpvEngineOptions {
    // "hwdec" is "auto-safe" when on, "no" when off.
    bool enableHardwareAcceleration = true;
    // Timers (the open time-out, the subtitle poll); the system clock when null.
    std::shared_ptr<Clock> clock;
    // libmpv options set after the built-in ones, before the player starts ("ao" "null" in tests).
    std::vector<std::pair<QString, QString>> extraOptions;
    // How long a file that starts opening waits for a shown surface's first render context.
    std::chrono::milliseconds surfaceWait{3000};
};

// The media engine over libmpv. The client handle lives on a worker thread of its own; this
// object lives on the UI thread, keeps the engine's last known state for the getters and turns
// the worker's reports into IMediaEngine's signals. Nothing here waits on libmpv.
class MpvEngine final : public IMediaEngine {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kOpenTimeout{30};
    static constexpr std::chrono::milliseconds kSubtitlePollInterval{200};

    explicit MpvEngine(bool enableHardwareAcceleration, QObject *parent = nullptr);
    explicit MpvEngine(MpvEngineOptions options, QObject *parent = nullptr);
    ~MpvEngine() override;

    QCoro::Task<Result<void>> open(QString address, Microseconds start) override;
    QCoro::Task<Result<void>> play() override;
    QCoro::Task<Result<void>> pause() override;
    QCoro::Task<Result<void>> playOrPause() override;
    QCoro::Task<Result<void>> stop() override;
    QCoro::Task<Result<void>> seek(Microseconds position) override;
    QCoro::Task<Result<void>> setVolume(double volume) override;
    QCoro::Task<Result<void>> setAudioTrack(EngineTrack track) override;
    QCoro::Task<Result<void>> setSubtitleTrack(EngineTrack track) override;
    QCoro::Task<void> dispose() override;

    std::shared_ptr<IVideoController> videoController() const override;

    bool isPlaying() const override { return m_playing; }
    Microseconds position() const override { return m_position; }
    Microseconds duration() const override { return m_duration; }
    double volume() const override { return m_volume; }
    bool isBuffering() const { return m_buffering; }
    // The last track list and selection the player reported.
    const EngineTracks &tracks() const { return m_tracks; }
    const EngineTrackSelection &trackSelection() const { return m_selection; }

    // Diagnostics (and tests): libmpv's current value of a property or option, read as text on
    // the worker; nothing when the player is not running or has no such property.
    QCoro::Task<std::optional<QString>> readMpvPropertyForDiagnostics(QString name);

private:
    void connectWorker();
    QCoro::Task<Result<void>> setMpvProperty(QString name, QString value);
    QCoro::Task<Result<void>> runMpvCommand(QStringList arguments);
    Completion<int> expectReply(quint64 requestId);
    void onReplied(quint64 requestId, int mpvError);
    void onPropertyRead(quint64 requestId, const std::optional<QString> &value);
    void onLoadFinished(quint64 requestId, Result<void> result);
    void onTracksChanged(const EngineTracks &tracks, const EngineTrackSelection &selection);
    void failAllPending(const QString &message);
    void startSubtitlePoll();
    bool isUsable() const { return !m_disposed; }

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<MpvVideoController> m_video;
    std::unique_ptr<QThread> m_thread;
    // Lives on m_thread; deleted here once that thread has finished.
    std::unique_ptr<MpvWorker> m_worker;

    quint64 m_nextRequestId = 1;
    // Each awaited by the one call that made the request; completed (resuming it) when the
    // worker replies or the engine gives up on it.
    std::unordered_map<quint64, Completion<int>> m_replies;
    std::unordered_map<quint64, Completion<Result<void>>> m_loads;
    std::unordered_map<quint64, Completion<std::optional<QString>>> m_propertyReads;
    // Completed when the worker's thread has finished (or the engine is destroyed).
    std::optional<Completion<void>> m_threadEnded;
    std::unique_ptr<TimerHandle> m_subtitlePoll;
    bool m_disposed = false;
    bool m_destroying = false;

    bool m_playing = false;
    bool m_buffering = false;
    bool m_completed = false;
    Microseconds m_position{0};
    Microseconds m_duration{0};
    double m_volume = 100.0;
    EngineTracks m_tracks;
    EngineTrackSelection m_selection;
    std::optional<QString> m_subtitleText;
};

} // namespace velmo::player
