#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// What the player does at an intro segment, stored by position. `auto` is spelled auto_.
enum class SkipMode { disabled, manual, auto_ };

inline constexpr std::array kAllSkipModes{SkipMode::disabled, SkipMode::manual, SkipMode::auto_};

// The value's identifier, e.g. "disabled".
QString name(SkipMode value);
// "SkipMode.<name>", the value's text form.
QString textForm(SkipMode value);
// The value at a stored position; none outside the range.
std::optional<SkipMode> skipModeFromPosition(qint64 position);
inline int position(SkipMode value) { return static_cast<int>(value); }
// Fixed Spanish text shown by the settings screen: "Desactivado", "Manual", "Automático".
QString label(SkipMode value);

} // namespace velmo::settings
