// The program's entry: assembles the host in its fixed order and runs it.
#pragma once

namespace murendal::host {

// Returns the process exit code: 0 after a hand-over to the running instance, 101 when
// start-up fails before the event loop runs.
int run(int argc, char **argv);

// Does nothing; kept as the one place for start-up work that needs the windows to exist.
bool configurar_app();

} // namespace murendal::host
