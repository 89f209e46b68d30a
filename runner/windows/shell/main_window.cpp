/*
 * Ties the life of the engine's view to that of the top-level window. Opening creates the view
 * controller, registers the plug-ins, embeds the child window and requests a frame, whose callback
 * shows the window. Messages go to the engine first, and closing ends the controller before the
 * base class does its part.
 */
#include "main_window.h"

#include "plugin_registration.h"

#include <utility>

namespace velmo::runner {

MainWindow::MainWindow(EngineProject project, TitleBarTheme theme)
    : Win32Window(std::move(theme)), m_project(std::move(project))
{}

MainWindow::~MainWindow()
{
    m_viewController.reset();
}

bool MainWindow::onOpened()
{
    if (!Win32Window::onOpened())
        return false;
    const RECT area = clientArea();
    // The earlier view, if any, ends before the new one starts.
    m_viewController.reset();
    m_viewController = std::make_unique<ViewController>(area.right - area.left, area.bottom - area.top, m_project);
    if (!m_viewController->engine() || !m_viewController->view())
        return false;
    registerNativePlugins(velmo_engine_plugin_registry(m_viewController->engine()));
    embedChild(m_viewController->nativeWindow());
    // Set before the forced redraw, so that the frame it causes is the one reported. The callback
    // gets a raw pointer to this window.
    velmo_engine_on_next_frame(m_viewController->engine(), &MainWindow::showOnFirstFrame, this);
    m_viewController->forceRedraw();
    return true;
}

void MainWindow::showOnFirstFrame(void *self)
{
    static_cast<MainWindow *>(self)->showNow();
}

void MainWindow::onClosing()
{
    m_viewController.reset();
    Win32Window::onClosing();
}

LRESULT MainWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // There is no controller before opening or after closing; messages then go straight to the
    // base class.
    if (m_viewController) {
        if (const auto result = m_viewController->offerTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_viewController && m_viewController->engine())
        velmo_engine_reload_system_fonts(m_viewController->engine());
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

} // namespace velmo::runner
