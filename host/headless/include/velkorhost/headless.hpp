#pragma once

#include "velkorhost/program_main.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost {

/* Exit statuses of a headless run besides the program's own (and 70, nxhost's fatal error). */

/** The command line is wrong, or names a background or output directory that cannot be used. */
inline constexpr int UsageErrorStatus = 2;
/** The script cannot be read or does not parse; the program did not start. */
inline constexpr int ScriptErrorStatus = 3;
/** An assertion failed, or a step such as a screenshot could not be carried out. */
inline constexpr int ScriptFailedStatus = 4;

/**
 * Runs @p programMain on the simulated console under the options' script:
 * the whole script is parsed first, then the program runs on the calling
 * thread while a second simulated thread plays the script, both on the
 * options' clock. Prints a summary at the end. Returns the exit status:
 * the program's, or 0 when the program was still running at the end of the
 * script, or one of the statuses above. Does not return when the script
 * ends (or fails) while the program still runs: the process ends then.
 */
int runHeadless(const HostOptions& options, ProgramMain programMain, const char* name);

}  // namespace velkorhost
