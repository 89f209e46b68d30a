#pragma once

namespace velmo {

// Runs the application: prepares the start-up steps in order, shows the main window and runs
// the event loop. Returns the process exit code.
int runApplication(int argc, char **argv);

} // namespace velmo
