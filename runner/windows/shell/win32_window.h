// A top-level window bound to its native window that scales with the monitor's DPI.
#pragma once

#include "title_bar_theme.h"

#include <windows.h>

#include <string>

namespace velmo::runner {

class Win32Window {
public:
    struct Point {
        unsigned int x = 0;
        unsigned int y = 0;
    };
    struct Size {
        unsigned int width = 0;
        unsigned int height = 0;
    };

    explicit Win32Window(TitleBarTheme theme = TitleBarTheme::system());
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the native window, not yet visible, with origin and size given in logical pixels
    // (96 DPI) and scaled for the monitor nearest to the origin; then onOpened. False when
    // either fails.
    bool open(const std::wstring &title, Point origin, Size size);
    // onClosing, then destroys the native window.
    void close();
    // Makes content a child filling the client area, with the keyboard focus.
    void embedChild(HWND content);
    // Shows the window in its normal state; the result of showing it.
    bool showNow();
    // Whether destroying the window ends the thread's message loop.
    void setQuitWhenClosed(bool quitWhenClosed);
    RECT clientArea() const;
    HWND nativeWindow() const { return m_window; }

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called once the native window exists; open fails when this returns false.
    virtual bool onOpened();
    // Called before the native window is destroyed.
    virtual void onClosing();

    void applyTitleBarTheme(HWND window);

private:
    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_quitWhenClosed = false;
    TitleBarTheme m_theme;
};

} // namespace velmo::runner
