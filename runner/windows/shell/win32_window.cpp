#include "win32_window.h"

#include "velmo_engine.h"

#include <utility>

namespace velmo::runner {

namespace {

const wchar_t kWindowClassName[] = L"RUNNER_WIN32_WINDOW";
constexpr WORD kApplicationIcon = 101;

// The process's windows share one window class, registered while any of them lives.
int g_liveWindows = 0;
bool g_classRegistered = false;

void registerWindowClass()
{
    if (g_classRegistered)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kApplicationIcon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    g_classRegistered = RegisterClassExW(&windowClass) != 0;
}

void unregisterWindowClass()
{
    if (!g_classRegistered)
        return;
    // Fails while a window of the class is still being destroyed (the nested close of its
    // WM_DESTROY): the flag stays up, so the outer close unregisters once the window is gone.
    if (UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr)))
        g_classRegistered = false;
}

// Scales the title bar and borders with the monitor, where the system can (Windows 10 1607 on).
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    // Through the generic function type, which any function pointer may be cast from and to.
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

int scaled(unsigned int logical, double scale)
{
    return static_cast<int>(logical * scale);
}

} // namespace

Win32Window::Win32Window(TitleBarTheme theme) : m_theme(std::move(theme))
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    --g_liveWindows;
    close();
}

bool Win32Window::open(const std::wstring &title, Point origin, Size size)
{
    close();
    registerWindowClass();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = velmo_desktop_monitor_dpi(monitor) / 96.0;

    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                  scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return onOpened();
}

void Win32Window::close()
{
    onClosing();
    // Forgotten first: destroying it sends WM_DESTROY, which closes again.
    if (HWND window = std::exchange(m_window, nullptr))
        DestroyWindow(window);
    m_content = nullptr;
    if (g_liveWindows == 0)
        unregisterWindowClass();
}

void Win32Window::embedChild(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

bool Win32Window::showNow()
{
    return ShowWindow(m_window, SW_SHOWNORMAL);
}

void Win32Window::setQuitWhenClosed(bool quitWhenClosed)
{
    m_quitWhenClosed = quitWhenClosed;
}

RECT Win32Window::clientArea() const
{
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        m_window = nullptr;
        close();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            const RECT area = clientArea();
            MoveWindow(m_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    default:
        break;
    }
    if (isThemeChangeMessage(message, lparam))
        applyTitleBarTheme(window);
    // The message's own window: after WM_DESTROY the object no longer holds it, but the window
    // still gets WM_NCDESTROY and must have its default handling.
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::onOpened()
{
    return true;
}

void Win32Window::onClosing() {}

void Win32Window::applyTitleBarTheme(HWND window)
{
    runner::applyTitleBarTheme(window, m_theme);
}

} // namespace velmo::runner
