// The title bar follows the system's light or dark setting for applications.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace velmo::runner {

// Where the setting is read from and where the choice goes. system() is the real pair; tests
// put a fake window attribute (and a key of their own) in its place.
struct TitleBarTheme {
    // "AppsUseLightTheme", when it is there as a 32-bit value.
    std::function<std::optional<DWORD>()> readAppsUseLightTheme;
    // Sets the window's immersive dark-mode attribute.
    std::function<void(HWND, BOOL)> setImmersiveDarkMode;

    static TitleBarTheme system();
};

// A REG_DWORD value; none when it is missing or of another type.
std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t *subkey, const wchar_t *name);

// Dark when the applications' light theme is off (0), light for any other value, unchanged when
// the value cannot be read.
void applyTitleBarTheme(HWND window, const TitleBarTheme &theme);

// Whether a message says that the light/dark setting may have changed.
bool isThemeChangeMessage(UINT message, LPARAM lparam);

} // namespace velmo::runner
