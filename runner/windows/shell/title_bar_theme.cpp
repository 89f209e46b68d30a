/*
 * Reads the user's light-theme setting and passes its opposite to the window manager as the
 * dark-mode flag. Both ends are reached through the functions held in TitleBarTheme, so
 * applyTitleBarTheme itself touches neither the registry nor the window.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace velmo::runner {

namespace {

const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE: older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

} // namespace

TitleBarTheme TitleBarTheme::system()
{
    // Neither function captures anything, so the pair can be copied and kept after this call.
    return {
        [] { return readRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue); },
        [](HWND window, BOOL dark) { DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark)); },
    };
}

std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t *subkey, const wchar_t *name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value of another type fail just like a missing one.
    if (RegGetValueW(root, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void applyTitleBarTheme(HWND window, const TitleBarTheme &theme)
{
    const std::optional<DWORD> light = theme.readAppsUseLightTheme();
    if (!light)
        return;
    theme.setImmersiveDarkMode(window, *light == 0 ? TRUE : FALSE);
}

bool isThemeChangeMessage(UINT message, LPARAM lparam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Sent to every top-level window when the user switches between light and dark.
    const auto *area = reinterpret_cast<const wchar_t *>(lparam);
    // The message is compared first because lparam is a string pointer only for some messages, and
    // even for WM_SETTINGCHANGE it may be null.
    return message == WM_SETTINGCHANGE && area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

} // namespace velmo::runner
