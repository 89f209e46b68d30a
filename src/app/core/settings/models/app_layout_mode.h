#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// How the main shell lays itself out, stored by position. `auto` (spelled auto_, a C++ keyword)
// picks the layout from the window width.
enum class AppLayoutMode { auto_, mobile, tablet };

inline constexpr std::array kAllAppLayoutModes{AppLayoutMode::auto_, AppLayoutMode::mobile, AppLayoutMode::tablet};

// The value's identifier, e.g. "auto".
QString name(AppLayoutMode value);
// "AppLayoutMode.<name>", the value's text form.
QString textForm(AppLayoutMode value);
// The value at a stored position; none outside the range.
std::optional<AppLayoutMode> appLayoutModeFromPosition(qint64 position);
inline int position(AppLayoutMode value) { return static_cast<int>(value); }

} // namespace velmo::settings
