#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <type_traits>

// The enumerations of the settings, known to Qt's meta-object system: their values reach QML as
// they are, and their names come from one place. A setting keeps its value by its position in
// the kAll... array (see settings_table.h); never reorder or rename the values.
namespace velmo::settings {
Q_NAMESPACE

// The streaming-quality presets: settings keep a preset by its position, download ids and
// smart-download rules by its name.
//
// `direct` plays the source as it is (no server transcoding, no limits). `ask` is no quality of
// its own: the player asks the user to pick another preset, and a download made with it is made
// as `direct`. Both have no limits; callers that need a number take kUnlimitedBitrate
// (quality_profile.h).
enum class QualityProfile { direct, high, medium, low, veryLow, minimal, ask };
Q_ENUM_NS(QualityProfile)

inline constexpr std::array kAllQualityProfiles{
    QualityProfile::direct,  QualityProfile::high,    QualityProfile::medium, QualityProfile::low,
    QualityProfile::veryLow, QualityProfile::minimal, QualityProfile::ask,
};

// The toolkit's theme mode. The app has one dark theme, so every mode currently looks the same;
// the setting is kept for the settings screen.
enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)

inline constexpr std::array kAllThemeModes{ThemeMode::system, ThemeMode::light, ThemeMode::dark};

// How the main shell lays itself out. `auto` (spelled auto_, a C++ keyword) picks the layout from
// the window width.
enum class AppLayoutMode { auto_, mobile, tablet };
Q_ENUM_NS(AppLayoutMode)

inline constexpr std::array kAllAppLayoutModes{AppLayoutMode::auto_, AppLayoutMode::mobile, AppLayoutMode::tablet};

// The video codec asked of the server when it transcodes.
enum class TranscodingCodec { h264, h265 };
Q_ENUM_NS(TranscodingCodec)

inline constexpr std::array kAllTranscodingCodecs{TranscodingCodec::h264, TranscodingCodec::h265};

// What the player does at an intro segment. `auto` is spelled auto_.
enum class SkipMode { disabled, manual, auto_ };
Q_ENUM_NS(SkipMode)

inline constexpr std::array kAllSkipModes{SkipMode::disabled, SkipMode::manual, SkipMode::auto_};

// The playback engine, stored by name (not by position): there is only one.
enum class PlayerEngineType { mpv };
Q_ENUM_NS(PlayerEngineType)

inline constexpr std::array kAllPlayerEngineTypes{PlayerEngineType::mpv};

template <class E>
concept SettingEnumeration =
    std::is_same_v<E, QualityProfile> || std::is_same_v<E, ThemeMode> || std::is_same_v<E, AppLayoutMode> || std::
        is_same_v<E, TranscodingCodec> || std::is_same_v<E, SkipMode> || std::is_same_v<E, PlayerEngineType>;

// The value's identifier, e.g. "system", "veryLow", "auto" (the "_" of a C++ keyword dropped).
template <SettingEnumeration E>
QString name(E value)
{
    QString key = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
    if (key.endsWith(QLatin1Char('_')))
        key.chop(1);
    return key;
}

// "<Enumeration>.<name>", the value's text form, e.g. "ThemeMode.system".
template <SettingEnumeration E>
QString textForm(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().enumName()) + QLatin1Char('.') + name(value);
}

// The value with that name; none when no value has it (names are exact).
template <SettingEnumeration E, std::size_t N>
std::optional<E> valueNamed(const std::array<E, N> &values, const QString &text)
{
    for (const E value : values) {
        if (name(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace velmo::settings
