#pragma once

#include "platform/result/failure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace velmo::media_session {

enum class InterruptionKind {
    // Another sound asks this one to play more quietly.
    duck,
    // Another sound takes the output for a while.
    pause,
    // Another sound takes the output for good.
    unknown,
};

QString interruptionKindName(InterruptionKind kind);

// The system's audio focus: how the app's sound shares the output with other applications.
class IAudioSession : public QObject {
    Q_OBJECT

public:
    explicit IAudioSession(QObject *parent = nullptr) : QObject(parent) {}
    ~IAudioSession() override = default;

    // Declares the app's sound as media playback (music category, media usage).
    virtual QCoro::Task<Result<void>> configureForMedia() = 0;
    // Asks for (true) or gives back (false) the audio focus; true when granted.
    virtual QCoro::Task<bool> setActive(bool active) = 0;

Q_SIGNALS:
    void interruption(velmo::media_session::InterruptionKind kind, bool begins);
    // The output device went away (headphones unplugged).
    void becomingNoisy();
};

// The desktop's audio session: the sound server mixes every application, so there is no focus to
// ask for and nothing interrupts. It only reports what it is asked (debug log) and always grants.
class ReportingAudioSession final : public IAudioSession {
    Q_OBJECT

public:
    using IAudioSession::IAudioSession;

    QCoro::Task<Result<void>> configureForMedia() override;
    QCoro::Task<bool> setActive(bool active) override;
};

// For tests: answers as told and raises the events on request.
class FakeAudioSession final : public IAudioSession {
    Q_OBJECT

public:
    using IAudioSession::IAudioSession;

    QCoro::Task<Result<void>> configureForMedia() override;
    QCoro::Task<bool> setActive(bool active) override;

    bool grantActivation = true;
    bool failConfiguration = false;
    int configureCalls = 0;
    QList<bool> activationRequests;

    void raiseInterruption(InterruptionKind kind, bool begins) { Q_EMIT interruption(kind, begins); }
    void raiseBecomingNoisy() { Q_EMIT becomingNoisy(); }
};

} // namespace velmo::media_session
