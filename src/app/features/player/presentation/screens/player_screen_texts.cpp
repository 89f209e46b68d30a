/*
 * Turns playback values into the player page's texts and key presses into intents. The functions
 * keep no state, so equal input gives equal output.
 */
#include "player_screen_texts.h"

#include "platform/time/duration_text.h"

#include <Qt>

#include <algorithm>

namespace velmo::player {

namespace {
bool hasText(const std::optional<QString> &text)
{
    // An empty string counts as missing, so a blank field falls through to the next choice like an
    // absent one.
    return text && !text->isEmpty();
}
} // namespace

QString formatDuration(std::chrono::microseconds duration)
{
    // A negative duration is raised to zero first, so the text never carries a minus sign.
    return durationText(std::max(duration, std::chrono::microseconds(0)), DurationStyle::compactClock);
}

QString audioStreamLabel(const media::MediaStream &stream, const QString &unknown)
{
    if (hasText(stream.displayTitle))
        return *stream.displayTitle;
    // Language "spa" with codec "aac" gives "SPA (AAC)". The `unknown` text keeps its own case.
    const QString language = hasText(stream.language) ? stream.language->toUpper() : unknown;
    const QString codec = hasText(stream.codec) ? stream.codec->toUpper() : QString();
    return language + QStringLiteral(" (") + codec + QLatin1Char(')');
}

QString subtitleStreamLabel(const media::MediaStream &stream, const QString &unknown)
{
    if (hasText(stream.displayTitle))
        return *stream.displayTitle;
    if (hasText(stream.language))
        return stream.language->toUpper();
    return unknown;
}

std::optional<PlayerIntent> intentForKey(int key, int modifiers)
{
    // Qt sets the keypad flag on arrow keys on macOS, so it is masked out before the test. Ctrl+S
    // still has a modifier left and stays unbound.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Space:
        return PlayerIntent::PlayPause;
    case Qt::Key_Right:
        return PlayerIntent::SeekForward;
    case Qt::Key_Left:
        return PlayerIntent::SeekBackward;
    case Qt::Key_Up:
        return PlayerIntent::VolumeUp;
    case Qt::Key_Down:
        return PlayerIntent::VolumeDown;
    case Qt::Key_A:
        return PlayerIntent::RotateAudio;
    case Qt::Key_S:
        return PlayerIntent::RotateSubtitle;
    case Qt::Key_Q:
        return PlayerIntent::RotateQuality;
    case Qt::Key_Escape:
        return PlayerIntent::ClosePlayer;
    default:
        return std::nullopt;
    }
}

} // namespace velmo::player
