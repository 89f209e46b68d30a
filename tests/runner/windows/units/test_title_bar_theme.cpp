// The title bar is dark while applications use the dark theme, and follows the setting when it
// changes. The value lives under a key of the tests' own; the window attribute is a fake, since
// Wine accepts the real one without acting on it.
#include "check.h"
#include "title_bar_theme.h"
#include "win32_window.h"

#include <optional>

using namespace velmo::runner;

namespace {

const wchar_t kTestKey[] = L"Software\\KorvelWorks\\VelmoTests\\Personalize";
const wchar_t kValue[] = L"AppsUseLightTheme";

struct AttributeWrites {
    std::vector<BOOL> values;
};

// Pairs a reader of the test key with a writer that only records. The reader goes to the registry
// at each call, so a test can change the value under an open window. The theme keeps the bare
// pointer, so the writes must outlive it.
TitleBarTheme themeFromTestKey(AttributeWrites *writes)
{
    return {
        [] { return readRegistryDword(HKEY_CURRENT_USER, kTestKey, kValue); },
        [writes](HWND, BOOL dark) { writes->values.push_back(dark); },
    };
}

void setDword(DWORD value)
{
    // Creates the key if it is not there yet, so no test needs a setup step.
    RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, kValue, REG_DWORD, &value, sizeof(value));
}

void removeValue()
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kTestKey, kValue);
}

// Puts a blank after each word, the last one too: {FALSE, TRUE} becomes "light dark ".
std::string describeWrites(const std::vector<BOOL> &values)
{
    std::string out;
    for (BOOL value : values)
        out += value ? "dark " : "light ";
    return out;
}

} // namespace

TEST(lightThemeValueChoosesTheTitleBar)
{
    const DWORD zero = 0;
    // The wrongly typed values all stand for zero, which as a DWORD means dark. The binary case
    // even has the same four bytes as DWORD 0, so only the registry type tells them apart.
    const unsigned long long wideZero = 0;
    const wchar_t text[] = L"0";
    const struct {
        const char *what;
        std::function<void()> store;
        // An empty optional means that no write at all is expected, which differs from a write of
        // FALSE.
        std::optional<BOOL> dark;
    } cases[] = {
        {"0", [] { setDword(0); }, TRUE},
        {"1", [] { setDword(1); }, FALSE},
        {"2", [] { setDword(2); }, FALSE},
        {"missing", [] { removeValue(); }, std::nullopt},
        {"text", [&] { RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, kValue, REG_SZ, text, sizeof(text)); },
         std::nullopt},
        {"64-bit",
         [&] { RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, kValue, REG_QWORD, &wideZero, sizeof(wideZero)); },
         std::nullopt},
        {"binary", [&] { RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, kValue, REG_BINARY, &zero, sizeof(zero)); },
         std::nullopt},
    };
    for (const auto &c : cases) {
        AttributeWrites writes;
        // Each case replaces what the case before it left in the registry; "missing" removes the
        // 2.
        c.store();
        applyTitleBarTheme(nullptr, themeFromTestKey(&writes));
        // Comparing whole lists also catches a second write: "0" expects exactly {TRUE}, and
        // "missing" expects {}.
        const std::vector<BOOL> expected = c.dark ? std::vector<BOOL>{*c.dark} : std::vector<BOOL>{};
        if (writes.values != expected)
            ::velmo::runner_test::fail(__FILE__, __LINE__,
                                       std::string("value ") + c.what + " wrote: " + describeWrites(writes.values));
    }
    removeValue();
}

TEST(windowFollowsTheSettingWhenItChanges)
{
    AttributeWrites writes;
    // Set before the window opens, because opening already applies the theme once.
    setDword(1);
    {
        Win32Window window(themeFromTestKey(&writes));
        CHECK(window.open(L"theme", {10, 10}, {320, 200}));
        HWND native = window.nativeWindow();
        CHECK_EQ(describeWrites(writes.values), std::string("light "));

        setDword(0);
        // The changed value alone does nothing; the message makes the window read it again.
        // SendMessageW returns after the window procedure has run, so the writes can be checked at
        // once.
        SendMessageW(native, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        CHECK_EQ(describeWrites(writes.values), std::string("light dark "));

        setDword(1);
        SendMessageW(native, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
        CHECK_EQ(describeWrites(writes.values), std::string("light dark light "));

        // Other settings leave the title bar alone.
        setDword(0);
        // The stored value is now dark while the last write was light, so a window that reacted to
        // either message would add "dark ".
        SendMessageW(native, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
        SendMessageW(native, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
        CHECK_EQ(describeWrites(writes.values), std::string("light dark light "));

        // A value that went away keeps the last choice.
        removeValue();
        // This message caused a write earlier in the test, so the unchanged list is due to the
        // missing value.
        SendMessageW(native, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        CHECK_EQ(describeWrites(writes.values), std::string("light dark light "));
    }
    removeValue();
}
