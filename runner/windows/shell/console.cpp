/*
 * Gives the program's output a console, either the parent's or a newly allocated one.
 */
#include "console.h"

#include "velmo_engine.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace velmo::runner {

void attachConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        openDebugConsole();
}

void openDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stdout);
    freopen_s(&reopened, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
    // Comes after both reopenings, because the engine picks up whatever the streams point at now.
    velmo_desktop_resync_output_streams();
}

} // namespace velmo::runner
