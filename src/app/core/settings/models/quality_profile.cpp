/*
 * Numbers and display text for the streaming-quality presets. The bit rates and picture sizes come
 * from one private table, limits(), which the public getters read field by field. Presets without
 * limits give none there, and the OrUnlimited forms replace that with kUnlimitedBitrate for
 * callers that need a number.
 */
#include "app/core/settings/models/quality_profile.h"

namespace velmo::settings {

namespace {

// In bit/s, like the video rates it is added to.
constexpr qint64 kAudioAllowance = 1'536'000;

struct Limits {
    qint64 videoBitRate;
    int width;
    int height;
};

// direct and ask are listed beside the limited presets instead of under a default, so a compiler
// that warns about unhandled enumerators can point out a new preset.
std::optional<Limits> limits(QualityProfile profile)
{
    switch (profile) {
    case QualityProfile::high:
        return Limits{20'000'000, 1920, 1080};
    case QualityProfile::medium:
        return Limits{10'000'000, 1280, 720};
    case QualityProfile::low:
        return Limits{3'000'000, 854, 480};
    case QualityProfile::veryLow:
        return Limits{1'500'000, 640, 360};
    case QualityProfile::minimal:
        return Limits{600'000, 426, 240};
    case QualityProfile::direct:
    case QualityProfile::ask:
        break;
    }
    return std::nullopt;
}

} // namespace

// The figures are written out by hand, so a change in limits() must be repeated here: 10'000'000
// and 720 there are "720p - 10 Mbps" here.
QString label(QualityProfile profile)
{
    switch (profile) {
    case QualityProfile::direct:
        return QStringLiteral("Direct Play");
    case QualityProfile::high:
        return QStringLiteral("High (1080p - 20 Mbps)");
    case QualityProfile::medium:
        return QStringLiteral("Medium (720p - 10 Mbps)");
    case QualityProfile::low:
        return QStringLiteral("Low (480p - 3 Mbps)");
    case QualityProfile::veryLow:
        return QStringLiteral("Very Low (360p - 1.5 Mbps)");
    case QualityProfile::minimal:
        return QStringLiteral("Minimal (240p - 600 Kbps)");
    case QualityProfile::ask:
        return QStringLiteral("Preguntar siempre");
    }
    return {};
}

std::optional<qint64> videoBitRate(QualityProfile profile)
{
    if (const auto l = limits(profile))
        return l->videoBitRate;
    return std::nullopt;
}

// For medium, 10,000,000 + 1,536,000 = 11,536,000 bit/s.
std::optional<qint64> maxStreamingBitrate(QualityProfile profile)
{
    if (const auto l = limits(profile))
        return l->videoBitRate + kAudioAllowance;
    return std::nullopt;
}

qint64 videoBitRateOrUnlimited(QualityProfile profile)
{
    return videoBitRate(profile).value_or(kUnlimitedBitrate);
}

// The audio allowance is not added to the fallback: high gives 21,536,000, while direct gives
// exactly 120,000,000.
qint64 maxStreamingBitrateOrUnlimited(QualityProfile profile)
{
    return maxStreamingBitrate(profile).value_or(kUnlimitedBitrate);
}

// Width and height are separate bounds from the same row, so minimal gives 426 here and 240 from
// maxHeight.
std::optional<int> maxWidth(QualityProfile profile)
{
    if (const auto l = limits(profile))
        return l->width;
    return std::nullopt;
}

std::optional<int> maxHeight(QualityProfile profile)
{
    if (const auto l = limits(profile))
        return l->height;
    return std::nullopt;
}

} // namespace velmo::settings
