#pragma once

#include "app/features/player/domain/engines/models/engine_events.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct mpv_event;
struct mpv_event_property;
struct mpv_event_log_message;
struct mpv_event_end_file;
struct mpv_node;

class QTimer;

namespace velmo::player {

class MpvCore;
class MpvVideoController;
struct MpvLibrary;

struct MpvWorkerConfig {
    bool enableHardwareAcceleration = true;
    // Set after the built-in options, before the player starts (tests pass "ao" "null").
    std::vector<std::pair<QString, QString>> extraOptions;
    // How long a file that starts opening waits for a registered surface's first render context.
    std::chrono::milliseconds surfaceWait{3000};
};

// Owns the libmpv client handle on its own thread. Every slot runs there; the handle's events are
// drained with mpv_wait_event(h, 0) whenever the wakeup callback posts a drain. Requests come
// from the engine as queued calls and are sent with the asynchronous libmpv calls; results go back
// as signals, which reach the engine queued on the UI thread. The player (and libmpv with it) is
// started by the first request or the first video surface that needs it, not before: until the
// user plays something, the app carries neither its memory nor its threads.
class MpvWorker final : public QObject {
    Q_OBJECT

public:
    MpvWorker(MpvWorkerConfig config, std::shared_ptr<MpvVideoController> video);
    ~MpvWorker() override;

    // Opens `address` as the only item, at `startSeconds`, playing. Emits loadReady once the
    // file is loaded and its duration is above zero, or loadFailed.
    void load(quint64 requestId, const QString &address, double startSeconds);
    // The engine stopped waiting for that load.
    void forgetLoad(quint64 requestId);
    void setProperty(quint64 requestId, const QString &name, const QString &value);
    void command(quint64 requestId, const QStringList &arguments);
    // Reads a property (or option) as text; emits propertyRead, with nothing when the player is
    // not running or has no such property.
    void readProperty(quint64 requestId, const QString &name);
    // Stops playback, releases the handle and ends the worker's thread (the engine waits for
    // QThread::finished). Nothing works afterwards.
    void shutdown();

Q_SIGNALS:
    void started(const QString &error); // empty on success; once, when the player first starts
    void replied(quint64 requestId, int mpvError);
    void propertyRead(quint64 requestId, const std::optional<QString> &value);
    void loadReady(quint64 requestId);
    void loadFailed(quint64 requestId, const QString &message);
    void fileStarted(double startSeconds);
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void volumeChanged(double volume);
    void tracksChanged(const velmo::player::EngineTracks &tracks, const velmo::player::EngineTrackSelection &selection);
    void subtitleTextChanged(const std::optional<QString> &text);
    void playbackError(const QString &message);
    void completed();
    // libmpv fell back to its null audio output: the file plays without sound.
    void audioOutputUnavailable();

private:
    struct PendingLoad {
        quint64 requestId = 0;
        qint64 entryId = -1; // playlist entry, known once loadfile has replied
        double startSeconds = 0;
    };

    static void onWakeup(void *self);
    void drain();
    void handleEvent(const mpv_event &event);
    void handlePropertyChange(quint64 observeId, const mpv_event_property &property);
    void handleLogMessage(const mpv_event_log_message &message);
    void handleEndFile(const mpv_event_end_file &endFile);
    void handleCommandReply(quint64 requestId, int error, const mpv_node &result);
    void handlePreloadedHook(quint64 hookId);
    void releaseHeldHook();
    void videoOutputsChanged();
    void applyVideoChoice();
    void checkLoadReady();
    void failLoad(const QString &message);
    void updatePlaying();
    void updateBuffering();
    void publishTracks(const mpv_node &trackList);
    void reportDeferredErrors();
    QString describeEndError(int error) const;
    // Creates and starts the player the first time it is called (emitting started); false when
    // the player is not running (it could not start, or it has shut down).
    bool ensureStarted();
    bool setOption(const char *name, const QString &value);
    // The libmpv functions; only while the core runs.
    const MpvLibrary &mpv() const;

    MpvWorkerConfig m_config;
    std::shared_ptr<MpvVideoController> m_video;
    std::shared_ptr<MpvCore> m_core;
    std::atomic_bool m_drainQueued{false};
    bool m_startAttempted = false;

    std::optional<PendingLoad> m_load;
    qint64 m_currentEntry = -1;
    bool m_fileLoaded = false;
    bool m_paused = false;
    bool m_playing = false;
    bool m_restarting = false;
    bool m_pausedForCache = false;
    bool m_buffering = false;
    double m_position = 0;
    double m_duration = 0;
    // The first error-level log line of the latest burst, to explain a failure that follows.
    QString m_lastErrorLine;
    std::chrono::steady_clock::time_point m_lastErrorTime;
    // Failed ends of files, reported once the log lines queued behind them have been read.
    struct EndError {
        int error;
        bool pendingLoad;
    };
    std::vector<EndError> m_endErrors;

    // on_preloaded hook held while waiting for a surface's render context.
    std::optional<quint64> m_heldHook;
    QTimer *m_hookTimer = nullptr;
    // Video decoding was switched off for the current file because nothing could show it.
    bool m_videoOff = false;
    // The null audio output was asked for (tests): using it says nothing about the device.
    bool m_nullAudioAsked = false;
};

} // namespace velmo::player
