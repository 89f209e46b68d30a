#pragma once

#include "app/features/player/domain/engines/i_video_controller.h"
#include "app/features/player/domain/engines/models/engine_events.h"
#include "app/features/player/domain/engines/models/engine_track.h"
#include "platform/result/failure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo::player {

// The media engine as the rest of the player sees it: one address open at a time, transport
// operations, and the engine's state as signals ("streams") delivered on the UI thread.
//
// Every operation is called on the UI thread, returns at once and completes later; none waits
// on the decoder. Positions and durations have microsecond resolution; volume is 0 to 100.
// Failures of operations come back as Result; failures while playing arrive on errorStream.
class IMediaEngine : public QObject {
    Q_OBJECT

public:
    using Microseconds = std::chrono::microseconds;

    explicit IMediaEngine(QObject *parent = nullptr) : QObject(parent) {}
    ~IMediaEngine() override = default;

    // Opens `address` (replacing what is open), starting at `start`, and plays it. Completes
    // once the engine knows a duration above zero; fails when loading fails or after 30 s.
    // Whatever happens, the engine is not stopped here.
    virtual QCoro::Task<Result<void>> open(QString address, Microseconds start) = 0;
    virtual QCoro::Task<Result<void>> play() = 0;
    virtual QCoro::Task<Result<void>> pause() = 0;
    virtual QCoro::Task<Result<void>> playOrPause() = 0;
    // Stops playback and unloads the open address.
    virtual QCoro::Task<Result<void>> stop() = 0;
    // Moves to the absolute position; completes when the seek has been issued.
    virtual QCoro::Task<Result<void>> seek(Microseconds position) = 0;
    virtual QCoro::Task<Result<void>> setVolume(double volume) = 0;
    // Chooses an audio track by its id; when that fails the engine goes back to its own choice
    // and the failure is returned.
    virtual QCoro::Task<Result<void>> setAudioTrack(EngineTrack track) = 0;
    // Chooses a subtitle track by its id; id "no" turns subtitles off.
    virtual QCoro::Task<Result<void>> setSubtitleTrack(EngineTrack track) = 0;
    // Stops the subtitle poll, ends the streams and releases the player. Later calls fail.
    virtual QCoro::Task<void> dispose() = 0;

    // What video surfaces draw from (the QML type VideoSurface / VideoView binds to an engine
    // and draws through this). Null for engines without a picture.
    virtual std::shared_ptr<IVideoController> videoController() const = 0;

    virtual bool isPlaying() const = 0;
    virtual Microseconds position() const = 0;
    // Zero until known.
    virtual Microseconds duration() const = 0;
    virtual double volume() const = 0;

Q_SIGNALS:
    void playingStream(bool playing);
    void positionStream(std::chrono::microseconds position);
    void durationStream(std::chrono::microseconds duration);
    // Whether the engine waits for data.
    void bufferingStream(bool buffering);
    // True when the open address has played to its end (false again when another one starts).
    void completedStream(bool completed);
    void volumeStream(double volume);
    void errorStream(const velmo::player::EngineError &error);
    // No audio device could be opened: the address plays on with its picture, without sound.
    void audioOutputUnavailable();
    void tracksStream(const velmo::player::EngineTracks &tracks);
    void trackSelectionStream(const velmo::player::EngineTrackSelection &selection);
    // The subtitle text on screen now (none when there is none), every 200 ms from the first
    // open on. A broadcast: late listeners get no earlier value.
    void subtitleTextStream(const std::optional<QString> &text);
};

} // namespace velmo::player
