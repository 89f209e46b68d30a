// A stand-in for the desktop window manager's dwmapi.dll, which Wine accepts without acting on:
// loaded in its place (the harness prefers it to Wine's own for the program), it logs each window
// attribute the program sets, so the title bar's choice can be read. It exports what the program
// imports from the real one.
#include "json_log.h"

#include <windows.h>

using velmo::stand_in::JsonLine;

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    JsonLine line;
    line.text("call", "dwm_set_window_attribute").number("attribute", attribute).number("size", size);
    if (value && size == sizeof(BOOL))
        line.number("value", *static_cast<const BOOL *>(value));
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    line.text("window", velmo::stand_in::utf8(title)).write();
    return S_OK;
}
