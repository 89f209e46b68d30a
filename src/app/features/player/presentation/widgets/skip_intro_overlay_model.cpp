/*
 * Copies the player controller's skip offer into two bindable properties and hands a press
 * straight back to that controller.
 */
#include "skip_intro_overlay_model.h"

#include "app/features/player/presentation/providers/player_controller.h"

namespace velmo::player {

QString skipSegmentLabel(const std::optional<QString> &segmentKind)
{
    // Lower-cased and matched by substring, intro first: "IntroCredits" gives SALTAR INTRO, while
    // "Recap" falls through to SALTAR RECAP.
    const QString kind = segmentKind.value_or(QString()).toLower();
    if (kind.contains(QLatin1String("intro")))
        return QStringLiteral("SALTAR INTRO");
    if (kind.contains(QLatin1String("credit")))
        return QStringLiteral("SALTAR CRÉDITOS");
    // A non-empty kind proves segmentKind holds a value, so dereferencing it is valid.
    if (!kind.isEmpty())
        return QStringLiteral("SALTAR ") + segmentKind->toUpper();
    return QStringLiteral("SALTAR");
}

void SkipIntroOverlayModel::start()
{
    watch(playerControllerProvider, [this](const PlayerState &state) {
        const bool shown = state.showSkipButton;
        const QString label = skipSegmentLabel(state.activeSkippableSegment);
        // A player update that leaves both values alone emits nothing, so bindings are not
        // re-evaluated.
        if (shown == m_shown && label == m_label)
            return;
        m_shown = shown;
        m_label = label;
        Q_EMIT changed();
    });
}

void SkipIntroOverlayModel::skip()
{
    if (!container() || !m_shown)
        return;
    // Not waited for: the controller's state takes the button away.
    container()->read(playerControllerProvider.notifier())->skipCurrentSegment();
}

} // namespace velmo::player
