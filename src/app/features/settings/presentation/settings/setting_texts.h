#pragma once

#include "app/core/settings/models/setting_enums.h"

#include <QString>

#include <array>

namespace velmo::settings {

// How the settings screen names each value, in the language in use.
QString themeModeText(ThemeMode mode);
QString layoutModeText(AppLayoutMode mode);
QString skipModeText(SkipMode mode);
QString codecText(TranscodingCodec codec);
QString qualityText(QualityProfile profile);
// 0: never hide; otherwise after that many seconds.
QString controlsTimeoutText(int seconds);
// What a screen reader says for the version line, e.g. for "1.0.10".
QString versionLabelText(const QString &version);

// The choices the controls time-out dialog offers, in order: seconds, 0 last for "never".
inline constexpr std::array kControlsTimeoutChoices{3, 5, 10, 20, 0};

} // namespace velmo::settings
