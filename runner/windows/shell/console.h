// The console the program writes its output to, when there is one.
#pragma once

namespace velmo::runner {

// Attaches to the console of the parent process; without one, opens a console of its own only
// while a debugger watches the program.
void attachConsole();

// Opens a new console and points the standard output and error (the program's and the UI
// engine's) at it.
void openDebugConsole();

} // namespace velmo::runner
