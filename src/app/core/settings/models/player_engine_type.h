#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// The playback engine, stored by name (not by position): there is only one.
enum class PlayerEngineType { mpv };

inline constexpr std::array kAllPlayerEngineTypes{PlayerEngineType::mpv};

// The value's identifier, e.g. "mpv".
QString name(PlayerEngineType value);
// "PlayerEngineType.<name>", the value's text form.
QString textForm(PlayerEngineType value);
// The value at a stored position; none outside the range.
std::optional<PlayerEngineType> playerEngineTypeFromPosition(qint64 position);
inline int position(PlayerEngineType value) { return static_cast<int>(value); }
// The value of a stored name; none when no value has that name.
std::optional<PlayerEngineType> playerEngineTypeFromName(const QString &name);

} // namespace velmo::settings
