#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmo::settings {

// The streaming-quality presets, in their stored order: settings keep a preset by its position,
// download ids and smart-download rules by its name. Never reorder or rename them.
//
// `direct` plays the source as it is (no server transcoding, no limits). `ask` is no quality of
// its own: the player asks the user to pick another preset, and a download made with it is made
// as `direct`. Both have no limits; callers that need a number substitute their own.
enum class QualityProfile { direct, high, medium, low, veryLow, minimal, ask };

inline constexpr std::array kAllQualityProfiles{
    QualityProfile::direct, QualityProfile::high,    QualityProfile::medium, QualityProfile::low,
    QualityProfile::veryLow, QualityProfile::minimal, QualityProfile::ask,
};

// Fixed display text, e.g. "Medium (720p - 10 Mbps)" (not a translation key).
QString label(QualityProfile profile);
// Target video bit rate in bit/s; none for direct and ask.
std::optional<qint64> videoBitRate(QualityProfile profile);
// videoBitRate plus 1,536,000 bit/s of room for audio; none for direct and ask.
std::optional<qint64> maxStreamingBitrate(QualityProfile profile);
// The largest picture of the preset; none for direct and ask.
std::optional<int> maxWidth(QualityProfile profile);
std::optional<int> maxHeight(QualityProfile profile);
// The identifier, e.g. "veryLow".
QString name(QualityProfile profile);
// "QualityProfile.<name>", the value's text form.
QString textForm(QualityProfile profile);
// 0 for direct ... 6 for ask.
int position(QualityProfile profile);

std::optional<QualityProfile> qualityProfileFromName(const QString &name);
std::optional<QualityProfile> qualityProfileFromPosition(qint64 position);

} // namespace velmo::settings
