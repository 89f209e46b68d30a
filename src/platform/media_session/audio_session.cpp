#include "platform/media_session/audio_session.h"

#include "platform/logging/logger.h"

namespace velmo::media_session {

namespace {
const QString kTag = QStringLiteral("[AudioSession] ");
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
    logger().debug(kTag + QStringLiteral("Configured for media playback"));
    co_return Result<void>{};
}

QCoro::Task<bool> ReportingAudioSession::setActive(bool active)
{
    logger().debug(kTag + (active ? QStringLiteral("Activated") : QStringLiteral("Deactivated")));
    co_return true;
}

QCoro::Task<Result<void>> FakeAudioSession::configureForMedia()
{
    ++configureCalls;
    if (failConfiguration)
        co_return fail(QStringLiteral("The audio session refused the configuration"));
    co_return Result<void>{};
}

QCoro::Task<bool> FakeAudioSession::setActive(bool active)
{
    activationRequests.append(active);
    co_return active ? grantActivation : true;
}

} // namespace velmo::media_session
