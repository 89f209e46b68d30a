/*
 * Turns setting values into text for display. Theme, layout, version and timeout texts are looked
 * up by key in the translator, codec names are fixed strings, and skip mode and quality rely on
 * label().
 */
#include "app/features/settings/presentation/settings/setting_texts.h"

#include "app/core/settings/models/quality_profile.h"
#include "app/core/settings/models/skip_mode.h"
#include "app/shared/widgets/l10n.h"

namespace velmo::settings {

namespace {

QString translated(const char *key, const QStringList &args = {})
{
    const auto translator = L10n::translator();
    const QString name = QLatin1String(key);
    // With no translator the bare key is shown and the arguments are dropped.
    return translator ? translator->tr(name, args) : name;
}

} // namespace

QString themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return translated("theme_system");
    case ThemeMode::light:
        return translated("theme_light");
    case ThemeMode::dark:
        return translated("theme_dark");
    }
    // Reached when the value matches no enumerator, for example after a cast from an integer; the
    // text is then empty.
    return {};
}

QString layoutModeText(AppLayoutMode mode)
{
    switch (mode) {
    case AppLayoutMode::auto_:
        return translated("layout_auto");
    case AppLayoutMode::mobile:
        return translated("layout_mobile");
    case AppLayoutMode::tablet:
        return translated("layout_tablet");
    }
    return {};
}

QString skipModeText(SkipMode mode)
{
    return label(mode);
}

QString codecText(TranscodingCodec codec)
{
    switch (codec) {
    case TranscodingCodec::h264:
        return QStringLiteral("H.264 (AVC)");
    case TranscodingCodec::h265:
        return QString::fromUtf8("H.265 (HEVC) - Más eficiente");
    }
    return {};
}

QString qualityText(QualityProfile profile)
{
    return label(profile);
}

QString versionLabelText(const QString &version)
{
    // The prefix is added here, so callers pass "1.2" and the translation receives "v1.2".
    return translated("version_semantics", {QStringLiteral("v") + version});
}

QString controlsTimeoutText(int seconds)
{
    // Zero stands for controls that stay visible; any other number, say 5, is passed as "5" to the
    // translation.
    if (seconds == 0)
        return translated("never_hide");
    return translated("after_seconds", {QString::number(seconds)});
}

} // namespace velmo::settings
