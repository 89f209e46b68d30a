#pragma once

#include "app/core/media/media_stream.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velmo::player {

// The seek bar's time text: "0:00" for zero, "m:ss" under an hour, "h:mm:ss" from an hour on
// (whole seconds, rounded down).
QString formatDuration(std::chrono::microseconds duration);

// A settings-sheet row of a server audio stream: its display title, or "<LANGUAGE> (<CODEC>)"
// with `unknown` for a stream without language and nothing inside the brackets without a codec.
QString audioStreamLabel(const media::MediaStream &stream, const QString &unknown);
// A subtitle row: its display title, else its language upper-cased, else `unknown`.
QString subtitleStreamLabel(const media::MediaStream &stream, const QString &unknown);

// What a key pressed alone does on the player page.
enum class PlayerIntent {
    PlayPause,
    SeekForward,
    SeekBackward,
    VolumeUp,
    VolumeDown,
    RotateAudio,
    RotateSubtitle,
    RotateQuality,
    ClosePlayer,
};

// The binding of `key` (a Qt::Key) with `modifiers` (Qt::KeyboardModifiers; the keypad flag is
// ignored), or none: only a key pressed alone is bound.
std::optional<PlayerIntent> intentForKey(int key, int modifiers);

} // namespace velmo::player
