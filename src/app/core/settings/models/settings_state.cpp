/*
 * Builds the settings snapshot at its defaults, derives changed copies of it and renders it as
 * text. The constructor and toString() both walk kStateSettings, so a field without an entry there
 * would keep its zero value and be missing from the text. The with...() functions leave the object
 * they are called on untouched: with() copies the whole snapshot and replaces one member of the
 * copy.
 */
#include "app/core/settings/models/settings_state.h"

#include "app/core/settings/settings_table.h"

namespace velmo::settings {

namespace {

QString valueText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(int value)
{
    return QString::number(value);
}

// Constrained to enumerations so that bool and int keep their own overloads. An enumeration used
// as a field needs a textForm() overload, or toString() does not compile.
template <class E>
    requires std::is_enum_v<E>
QString valueText(E value)
{
    return textForm(value);
}

} // namespace

SettingsState::SettingsState()
{
    // The in-class initialisers have already zeroed the fields; this replaces them with the
    // table's fallbacks, so playerControlsTimeout goes from 0 to 5.
    forEachStateSetting([this](const auto &setting) { this->*setting.field = setting.fallback; });
}

SettingsState SettingsState::withEnableSubtitleReading(bool value) const
{
    return with(&SettingsState::enableSubtitleReading, value);
}

SettingsState SettingsState::withThemeMode(ThemeMode value) const
{
    return with(&SettingsState::themeMode, value);
}

SettingsState SettingsState::withLayoutMode(AppLayoutMode value) const
{
    return with(&SettingsState::layoutMode, value);
}

SettingsState SettingsState::withDefaultPlaybackQuality(QualityProfile value) const
{
    return with(&SettingsState::defaultPlaybackQuality, value);
}

SettingsState SettingsState::withPreferredTranscodingCodec(TranscodingCodec value) const
{
    return with(&SettingsState::preferredTranscodingCodec, value);
}

SettingsState SettingsState::withSkipIntroMode(SkipMode value) const
{
    return with(&SettingsState::skipIntroMode, value);
}

SettingsState SettingsState::withPlayerEngine(PlayerEngineType value) const
{
    return with(&SettingsState::playerEngine, value);
}

SettingsState SettingsState::withAutoPlayNextEpisode(bool value) const
{
    return with(&SettingsState::autoPlayNextEpisode, value);
}

SettingsState SettingsState::withDownloadsWifiOnly(bool value) const
{
    return with(&SettingsState::downloadsWifiOnly, value);
}

SettingsState SettingsState::withPlayerControlsTimeout(int value) const
{
    // The range is not checked here; Setting::write does that before storing.
    return with(&SettingsState::playerControlsTimeout, value);
}

SettingsState SettingsState::withEnableHardwareAcceleration(bool value) const
{
    return with(&SettingsState::enableHardwareAcceleration, value);
}

QString SettingsState::toString() const
{
    QString text = QStringLiteral("SettingsState(");
    bool first = true;
    forEachStateSetting([&](const auto &setting) {
        // The separator precedes every entry but the first, so none trails before the closing
        // bracket.
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        text += setting.fieldName + QStringLiteral(": ") + valueText(this->*setting.field);
    });
    return text + QStringLiteral(")");
}

} // namespace velmo::settings
