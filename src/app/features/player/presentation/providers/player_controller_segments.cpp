// PlayerController: the skip button of intro and credits segments.
#include "app/features/player/presentation/providers/player_controller_support.h"

namespace velmo::player {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Segments

void PlayerController::checkSkippableSegments(std::chrono::microseconds position)
{
    const auto now = state();
    const auto mode = ref().read(settings::settingsProvider).skipIntroMode;
    if (!now.currentTimestamps || mode == settings::SkipMode::disabled)
        return;
    const double t = segmentTime(position);
    const auto covering = segmentCovering(*now.currentTimestamps, t);
    if (!covering) {
        if (now.showSkipButton) {
            auto next = now;
            next.showSkipButton = false;
            next.activeSkippableSegment.reset();
            update(next);
        }
        return;
    }
    const QString &kind = covering->kind;
    const double end = covering->segment.end;
    if (mode == settings::SkipMode::auto_) {
        if (m_disabledSegmentKinds.contains(kind))
            return;
        // Still inside a segment already skipped, more than 2 s before where the skip went: the seek
        // did not take (a stream that cannot seek there), so skipping again would only loop. The
        // margin leaves room for a seek that lands a little short of its target.
        if (m_lastAutoSkipKind == kind && m_lastAutoSkipTarget && t < *m_lastAutoSkipTarget - 2) {
            kLog.warning(QStringLiteral("Auto-skip failed for ") + kind + QStringLiteral(" (still at ")
                         + QString::number(t) + QStringLiteral(", target was ") + QString::number(*m_lastAutoSkipTarget)
                         + QStringLiteral("). Disabling for this item."));
            m_disabledSegmentKinds.insert(kind);
            update(now.with(&PlayerState::showSkipButton, false));
            return;
        }
        kLog.info(QStringLiteral("Auto-skipping ") + kind + QStringLiteral(" to ") + QString::number(end)
                  + QStringLiteral("s"));
        m_lastAutoSkipKind = kind;
        m_lastAutoSkipTarget = end;
        if (auto handler = currentHandler())
            request(handler->engine().seek(fromSegmentSeconds(end)));
        auto next = now;
        next.statusMessage = QStringLiteral("Saltando ") + kind + QStringLiteral("...");
        next.showSkipButton = false;
        update(next);
        return;
    }
    if (now.showSkipButton && now.activeSkippableSegment == kind)
        return;
    auto next = now;
    next.showSkipButton = true;
    next.activeSkippableSegment = kind;
    update(next);
}

QCoro::Task<void> PlayerController::skipCurrentSegment()
{
    auto self = shared_from_this();
    const auto now = state();
    if (!now.currentTimestamps)
        co_return;
    const auto covering = segmentCovering(*now.currentTimestamps, segmentTime(now.position));
    if (!covering)
        co_return;
    const auto target = fromSegmentSeconds(covering->segment.end);
    co_await engine().seek(target);
    update(state().with(&PlayerState::showSkipButton, false));
}

} // namespace velmo::player
