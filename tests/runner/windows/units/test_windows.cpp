// The window base and the main window, against the stand-in engine.
#include "check.h"
#include "engine_project.h"
#include "main_window.h"
#include "win32_window.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace velmo::runner;

namespace {

const wchar_t kClassName[] = L"RUNNER_WIN32_WINDOW";

// Reports no stored value and discards writes, which keeps these tests independent of the user's
// theme setting.
TitleBarTheme noTheme()
{
    return {[] { return std::optional<DWORD>(); }, [](HWND, BOOL) {}};
}

std::wstring scratch(const std::wstring &name)
{
    return velmo::runner_test::runArguments().scratchFolder + L"\\" + name;
}

// A data folder with the files the engine needs.
std::wstring makeDataFolder(const std::wstring &name)
{
    const std::wstring folder = scratch(name);
    // The parent has to come first, since CreateDirectoryW makes one level only. A folder left by
    // an earlier run makes the call fail without harm, and its files are written again.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\assets").c_str(), nullptr);
    for (const wchar_t *file : {L"\\icudtl.dat", L"\\app.so"})
        std::ofstream(std::filesystem::path(folder + file)) << "stand-in";
    return folder;
}

// The stand-in's log of this test alone.
class EngineLog {
public:
    // Create it before the window under test. Locals are destroyed in reverse order, so the
    // variable then still names this log while the window and its engine shut down. The variable
    // belongs to the whole process, so only one log can be in use at a time.
    explicit EngineLog(const std::wstring &name) : m_path(scratch(name))
    {
        // Removes the log of an earlier run, whose entries could otherwise satisfy has().
        DeleteFileW(m_path.c_str());
        SetEnvironmentVariableW(L"VELMO_STAND_IN_LOG", m_path.c_str());
    }
    ~EngineLog() { SetEnvironmentVariableW(L"VELMO_STAND_IN_LOG", nullptr); }

    // Reads the file anew at each call, so entries written since the last check are seen. A log
    // that does not exist reads as empty.
    std::string text() const
    {
        std::ifstream file{std::filesystem::path(m_path)};
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }
    bool has(const std::string &fragment) const { return text().find(fragment) != std::string::npos; }

private:
    std::wstring m_path;
};

bool classRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), kClassName, &info) != FALSE;
}

RECT rectOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Runs what is queued for this thread.
void pumpMessages()
{
    MSG message;
    // The limit ends the loop even if handling a message keeps producing another, as an
    // unvalidated WM_PAINT does.
    for (int round = 0; round < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++round) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

TEST(windowClassLivesAsLongAsAWindowObject)
{
    // Holds only if the tests that ran before have destroyed all their window objects.
    CHECK(!classRegistered());
    {
        Win32Window first(noTheme());
        CHECK(first.open(L"first", {10, 10}, {320, 200}));
        {
            Win32Window second(noTheme());
            CHECK(second.open(L"second", {20, 20}, {320, 200}));
        }
        // The second window object is gone, but the first still needs the class, so it must not go
        // with whichever object is destroyed first.
        CHECK(classRegistered());
        // Reopening replaces the native window.
        HWND before = first.nativeWindow();
        CHECK(first.open(L"first again", {10, 10}, {320, 200}));
        CHECK(!IsWindow(before));
        CHECK(IsWindow(first.nativeWindow()));
    }
    CHECK(!classRegistered());
    // Opening once more shows that the class can be registered again after it was removed.
    Win32Window later(noTheme());
    CHECK(later.open(L"later", {10, 10}, {320, 200}));
    CHECK(IsWindow(later.nativeWindow()));
}

TEST(windowIsAHiddenOverlappedWindow)
{
    Win32Window window(noTheme());
    CHECK(window.open(L"style", {10, 10}, {320, 200}));
    const auto style = static_cast<DWORD>(GetWindowLongW(window.nativeWindow(), GWL_STYLE));
    // Only these bits are compared, since Windows may add others such as WS_CLIPSIBLINGS.
    // WS_VISIBLE is in the mask but not in the expected value, so a visible window fails.
    const DWORD kinds = WS_OVERLAPPEDWINDOW | WS_POPUP | WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE
        | WS_HSCROLL | WS_VSCROLL;
    CHECK_EQ(style & kinds, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
}

TEST(closingAWindowEndsTheLoopOnlyWhenAsked)
{
    const struct {
        const char *what;
        // Empty leaves the setter uncalled, which tests the default.
        std::optional<bool> quitWhenClosed;
        bool quits;
    } cases[] = {
        {"not asked", std::nullopt, false},
        {"asked not to", false, false},
        {"asked to", true, true},
    };
    for (const auto &c : cases) {
        Win32Window window(noTheme());
        CHECK(window.open(L"quit", {10, 10}, {320, 200}));
        if (c.quitWhenClosed)
            window.setQuitWhenClosed(*c.quitWhenClosed);
        SendMessageW(window.nativeWindow(), WM_CLOSE, 0, 0);
        CHECK(window.nativeWindow() == nullptr);
        MSG message{};
        // Takes only WM_QUIT from the queue and removes it, so that a quit from this case is not
        // counted in the next one.
        const bool quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        if (quit != c.quits)
            ::velmo::runner_test::fail(__FILE__, __LINE__,
                                       std::string(c.what) + (quit ? ": the loop was ended" : ": the loop went on"));
    }
}

TEST(dpiChangeMovesTheWindowToTheSuggestedRectangle)
{
    Win32Window window(noTheme());
    CHECK(window.open(L"dpi", {10, 10}, {320, 200}));
    // Both the position and the size differ from those at opening, so a window that ignored the
    // message fails. The expected size is 520 - 40 = 480 by 350 - 50 = 300.
    RECT suggested{40, 50, 40 + 480, 50 + 300};
    CHECK_EQ(
        SendMessageW(window.nativeWindow(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
        0L);
    const RECT now = rectOf(window.nativeWindow());
    CHECK_EQ(now.left, 40L);
    CHECK_EQ(now.top, 50L);
    CHECK_EQ(now.right - now.left, 480L);
    CHECK_EQ(now.bottom - now.top, 300L);
}

TEST(mainWindowKeepsTheViewFillingItsClientArea)
{
    EngineLog log(L"fill.log");
    MainWindow window(EngineProject(makeDataFolder(L"fill-data")), noTheme());
    CHECK(window.open(L"fill", {10, 10}, {400, 300}));
    HWND top = window.nativeWindow();
    HWND view = GetWindow(top, GW_CHILD);
    CHECK(view != nullptr);
    // Opening alone does not show the window; it appears only once queued messages have been
    // handled.
    CHECK(!IsWindowVisible(top));
    pumpMessages();
    CHECK(IsWindowVisible(top));

    // WM_SIZE is sent during this call, so the view must have its new size without another pump.
    SetWindowPos(top, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(top, &client);
    RECT child{};
    GetWindowRect(view, &child);
    // Treats the RECT as two points and turns its corners from screen into client coordinates. A
    // view that fills the window then starts at 0, 0 and ends where the client area ends.
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT *>(&child), 2);
    CHECK_EQ(child.left, 0L);
    CHECK_EQ(child.top, 0L);
    CHECK_EQ(child.right, client.right);
    CHECK_EQ(child.bottom, client.bottom);
    // More than the width asked for at opening, so the match above was not made at the old size.
    CHECK(client.right > 400);
}

TEST(activatingTheMainWindowGivesTheViewTheKeyboardFocus)
{
    EngineLog log(L"focus.log");
    MainWindow window(EngineProject(makeDataFolder(L"focus-data")), noTheme());
    CHECK(window.open(L"focus", {10, 10}, {400, 300}));
    pumpMessages();
    HWND top = window.nativeWindow();
    HWND view = GetWindow(top, GW_CHILD);
    CHECK(view != nullptr);

    // The user turns to another window and back.
    Win32Window other(noTheme());
    CHECK(other.open(L"other", {40, 40}, {320, 200}));
    other.showNow();
    SetActiveWindow(other.nativeWindow());
    // Confirms that the focus really left the view; otherwise the last check could pass without
    // anything having moved it back.
    CHECK(GetFocus() == other.nativeWindow());
    SetActiveWindow(top);
    CHECK(GetActiveWindow() == top);
    CHECK(GetFocus() == view);
}

TEST(mainWindowOffersMessagesToTheEngineFirst)
{
    EngineLog log(L"offer.log");
    MainWindow window(EngineProject(makeDataFolder(L"offer-data")), noTheme());
    CHECK(window.open(L"offer", {10, 10}, {400, 300}));
    HWND top = window.nativeWindow();

    SendMessageW(top, WM_FONTCHANGE, 0, 0);
    CHECK(log.has("\"call\":\"engine_reload_system_fonts\""));

    // A message the engine handles gets the engine's result, not the default one.
    const UINT claimed = WM_APP + 7;
    SetEnvironmentVariableW(L"VELMO_STAND_IN_CLAIM_MESSAGE", std::to_wstring(claimed).c_str());
    CHECK_EQ(SendMessageW(top, claimed, 0, 0), 4242L);
    SetEnvironmentVariableW(L"VELMO_STAND_IN_CLAIM_MESSAGE", nullptr);
    // The same message without the claim gives 0, which shows that 4242 came from the engine.
    CHECK_EQ(SendMessageW(top, claimed, 0, 0), 0L);
}

TEST(mainWindowDoesNotOpenWithoutTheApplicationFiles)
{
    EngineLog log(L"missing.log");
    // This folder is never created here, unlike those from makeDataFolder.
    MainWindow window(EngineProject(scratch(L"no-such-data")), noTheme());
    CHECK(!window.open(L"missing", {10, 10}, {400, 300}));
    CHECK(log.has("\"started\":false"));
    // After the failed start the window must give up before it asks for a view.
    CHECK(!log.has("view_controller_create"));
}

TEST(closingTheMainWindowEndsTheEngineAndTheLoop)
{
    EngineLog log(L"close.log");
    MainWindow window(EngineProject(makeDataFolder(L"close-data")), noTheme());
    CHECK(window.open(L"close", {10, 10}, {400, 300}));
    window.setQuitWhenClosed(true);
    // Handles the messages left from opening first, so that the close meets a window that is
    // already running.
    pumpMessages();
    HWND top = window.nativeWindow();
    SendMessageW(top, WM_CLOSE, 0, 0);
    CHECK(!IsWindow(top));
    CHECK(window.nativeWindow() == nullptr);
    // Destroying the native window must be enough to end the engine's view, as the MainWindow
    // object itself is still alive here.
    CHECK(log.has("\"call\":\"view_controller_destroy\""));
    MSG message{};
    CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // For WM_QUIT, wParam is the exit code given to PostQuitMessage.
    CHECK_EQ(static_cast<int>(message.wParam), 0);
}
