/*
 * Answers audio focus requests without asking any system: one session logs and grants, the other
 * records calls and answers from its public fields. None of the coroutines awaits anything, so
 * they run straight through to their result.
 */
#include "platform/media_session/audio_session.h"

#include "platform/logging/log_category.h"

namespace velmo::media_session {

namespace {
const LogCategory kLog{QStringLiteral("AudioSession")};
}

QString interruptionKindName(InterruptionKind kind)
{
    switch (kind) {
    case InterruptionKind::duck:
        return QStringLiteral("duck");
    case InterruptionKind::pause:
        return QStringLiteral("pause");
    case InterruptionKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QCoro::Task<Result<void>> ReportingAudioSession::configureForMedia()
{
    kLog.debug(QStringLiteral("Configured for media playback"));
    co_return Result<void>{};
}

QCoro::Task<bool> ReportingAudioSession::setActive(bool active)
{
    kLog.debug((active ? QStringLiteral("Activated") : QStringLiteral("Deactivated")));
    co_return true;
}

QCoro::Task<Result<void>> FakeAudioSession::configureForMedia()
{
    ++configureCalls;
    // The call is counted before this check, so refused attempts count too.
    if (failConfiguration)
        co_return fail(QStringLiteral("The audio session refused the configuration"));
    co_return Result<void>{};
}

QCoro::Task<bool> FakeAudioSession::setActive(bool active)
{
    activationRequests.append(active);
    // Only activation can be refused; giving the focus back always answers true.
    co_return active ? grantActivation : true;
}

} // namespace velmo::media_session
