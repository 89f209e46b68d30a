// The program's main window: hosts the UI engine's view.
#pragma once

#include "engine_project.h"
#include "view_controller.h"
#include "win32_window.h"

#include <memory>

namespace velmo::runner {

class MainWindow : public Win32Window {
public:
    explicit MainWindow(EngineProject project, TitleBarTheme theme = TitleBarTheme::system());
    ~MainWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // Starts the engine's view at the client area's size and embeds it; the window shows itself
    // with the first drawn picture.
    bool onOpened() override;
    void onClosing() override;

private:
    static void showOnFirstFrame(void *self);

    EngineProject m_project;
    // Declared after the project: it goes first, and ends the engine.
    std::unique_ptr<ViewController> m_viewController;
};

} // namespace velmo::runner
