// VideoPlayerScreenModel: the controls layer with its hide timer, the keys and the transport.
#include "app/features/player/presentation/screens/video_player_screen_model_support.h"

namespace velmo::player {

using namespace screen_detail;

// Shows and hides the playback controls and turns keys and button presses into requests to the
// player controller. Showing the controls starts a timer that later calls hideControls(), so each
// key or transport press begins the wait afresh. Keys pass through keyPressed() and runIntent(),
// while the button methods call the controller directly. Controller requests that return a task go
// through runUnawaited(), which logs a failure instead of passing it to the caller.
void VideoPlayerScreenModel::showControls()
{
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        Q_EMIT controlsVisibleChanged();
    }
    startHideTimer();
}

void VideoPlayerScreenModel::toggleControls()
{
    m_controlsVisible = !m_controlsVisible;
    Q_EMIT controlsVisibleChanged();
    // Hiding leaves a running timer to run out.
    if (m_controlsVisible)
        startHideTimer();
}

void VideoPlayerScreenModel::hideControls()
{
    // The timer can fire after toggleControls() has already hidden the controls, or once the page
    // is no longer open; neither case emits a change.
    if (!m_controlsVisible || !isOpen())
        return;
    m_controlsVisible = false;
    Q_EMIT controlsVisibleChanged();
}

void VideoPlayerScreenModel::startHideTimer()
{
    // Dropped before the early returns, so no older timer is left to hide the controls when the
    // settings cannot be read or the time-out is 0 or less. With a time-out of 3, a call 2 seconds
    // into the wait gives the full 3 seconds again.
    m_hideTimer.reset();
    auto *c = container();
    if (!c)
        return;
    int seconds = 0;
    try {
        seconds = c->read(settings::settingsProvider).playerControlsTimeout;
    } catch (...) {
        kLog.warning(QStringLiteral("The controls time-out cannot be read: ")
                     + describeException(std::current_exception()));
        return;
    }
    if (seconds <= 0)
        return;
    // The handle belongs to this model: destroying it stops the timer.
    m_hideTimer = c->clock()->startTimer(std::chrono::seconds(seconds), [this] { hideControls(); });
}

bool VideoPlayerScreenModel::keyPressed(int key, int modifiers)
{
    // Comes before the lookup, so a key without an intent also brings up the controls, even though
    // false is returned for it.
    showControls();
    const auto intent = intentForKey(key, modifiers);
    if (!intent)
        return false;
    runIntent(*intent);
    return true;
}

void VideoPlayerScreenModel::runIntent(PlayerIntent intent)
{
    auto ctl = controller();
    if (!ctl)
        return;
    switch (intent) {
    case PlayerIntent::PlayPause:
        runUnawaited(ctl->togglePlay(), QStringLiteral("Play or pause"));
        break;
    case PlayerIntent::SeekForward:
        runUnawaited(ctl->stepForward(), QStringLiteral("Seeking forward"));
        break;
    case PlayerIntent::SeekBackward:
        runUnawaited(ctl->stepBackward(), QStringLiteral("Seeking back"));
        break;
    case PlayerIntent::VolumeUp:
        ctl->adjustVolume(5);
        break;
    case PlayerIntent::VolumeDown:
        ctl->adjustVolume(-5);
        break;
    case PlayerIntent::RotateAudio:
        runUnawaited(ctl->rotateAudioTrack(), QStringLiteral("Changing the audio track"));
        break;
    case PlayerIntent::RotateSubtitle:
        runUnawaited(ctl->rotateSubtitleTrack(), QStringLiteral("Changing the subtitles"));
        break;
    case PlayerIntent::RotateQuality: {
        const auto item = currentItem();
        // Without an item or server transcoding nothing is changed, yet keyPressed() still reports
        // the key as handled.
        if (item && supportsTranscoding())
            runUnawaited(ctl->rotateQuality(*item), QStringLiteral("Changing the quality"));
        break;
    }
    case PlayerIntent::ClosePlayer:
        closeAfterStop();
        break;
    }
}

void VideoPlayerScreenModel::togglePlay()
{
    if (auto ctl = controller())
        runUnawaited(ctl->togglePlay(), QStringLiteral("Play or pause"));
    showControls();
}

void VideoPlayerScreenModel::stepForward()
{
    if (auto ctl = controller())
        runUnawaited(ctl->stepForward(), QStringLiteral("Seeking forward"));
    showControls();
}

void VideoPlayerScreenModel::stepBackward()
{
    if (auto ctl = controller())
        runUnawaited(ctl->stepBackward(), QStringLiteral("Seeking back"));
    showControls();
}

void VideoPlayerScreenModel::skipPrevious()
{
    if (auto ctl = controller())
        runUnawaited(ctl->skipPrevious(), QStringLiteral("Going to the previous episode"));
    showControls();
}

void VideoPlayerScreenModel::skipNext()
{
    if (auto ctl = controller())
        runUnawaited(ctl->skipNext(), QStringLiteral("Going to the next episode"));
    showControls();
}

void VideoPlayerScreenModel::setVolume(double volume)
{
    // Leaves out showControls(), so a volume change does not restart the hide timer.
    if (auto ctl = controller())
        ctl->setVolume(volume);
}

// --- The settings sheet ---------------------------------------------------------------------

} // namespace velmo::player
