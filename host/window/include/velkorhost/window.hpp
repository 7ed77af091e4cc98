#pragma once

#include "velkorhost/program_main.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost {

/** The window cannot be opened: there is no display, or it refuses a window. */
inline constexpr int NoWindowStatus = 2;
/** The window was closed and the program did not end through its own exit in time. */
inline constexpr int CloseTimedOutStatus = 1;

/**
 * Runs @p programMain on the simulated console in a desktop window, on the
 * real clock: the window, its input and its drawing on the calling thread
 * (the process's first), the program on a second OS thread attached as the
 * simulated main thread. Returns when the program has ended, with its status.
 * Closing the window makes the program end through its own exit (see
 * WindowCloser); if it does not within two seconds the process ends.
 */
int runWindow(const HostOptions& options, ProgramMain programMain, const char* name);

}  // namespace velkorhost
