#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// The toolkit's theme mode, stored by position. The app has one dark theme, so every mode
// currently looks the same; the setting is kept for the settings screen.
enum class ThemeMode { system, light, dark };

inline constexpr std::array kAllThemeModes{ThemeMode::system, ThemeMode::light, ThemeMode::dark};

// The value's identifier, e.g. "system".
QString name(ThemeMode value);
// "ThemeMode.<name>", the value's text form.
QString textForm(ThemeMode value);
// The value at a stored position; none outside the range.
std::optional<ThemeMode> themeModeFromPosition(qint64 position);
inline int position(ThemeMode value) { return static_cast<int>(value); }

} // namespace velmo::settings
