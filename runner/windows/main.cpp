// The Windows program: opens the main window around the UI engine's view of the application in
// the folder "data" beside the program, and runs the message loop until the window is closed.
#include "arguments.h"
#include "console.h"
#include "engine_project.h"
#include "main_window.h"
#include "program_folder.h"

#include <windows.h>

#include <objbase.h>

using namespace velmo::runner;

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    attachConsole();
    // The engine's plug-ins use COM on this thread; a failure leaves them to report it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project(dataFolder());
    project.setEntrypointArguments(commandLineArguments());

    int exitCode = 0;
    {
        MainWindow window(project);
        if (!window.open(L"Korvel Velmo", {10, 10}, {1280, 720})) {
            exitCode = 1;
        } else {
            window.setQuitWhenClosed(true);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize(); // only a successful initialisation is balanced
    return exitCode;
}
