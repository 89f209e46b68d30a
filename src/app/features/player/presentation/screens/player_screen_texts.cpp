#include "player_screen_texts.h"

#include <Qt>

namespace velmo::player {

namespace {
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}
} // namespace

QString formatDuration(std::chrono::microseconds duration)
{
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (total <= 0)
        return QStringLiteral("0:00");
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    if (hours == 0)
        return QString::number(minutes) + QLatin1Char(':') + twoDigits(seconds);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

QString audioStreamLabel(const media::MediaStream &stream, const QString &unknown)
{
    if (hasText(stream.displayTitle))
        return *stream.displayTitle;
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
