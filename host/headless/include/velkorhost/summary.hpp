#pragma once

#include <switch/types.h>

#include <optional>
#include <string>
#include <vector>

#include "nxhost/heap.hpp"
#include "nxhost/process_table.hpp"
#include "velkorhost/screenshot_writer.hpp"

namespace velkorhost {

/** What a headless run did, for the lines it prints at its end. */
struct RunSummary {
    u64 framesPresented = 0;
    u64 virtualNs = 0;  ///< the clock at the end
    bool virtualClock = true;
    std::vector<ScreenshotFiles> screenshots;
    u64 assertionsPassed = 0;
    /** The program's status if it ended during the run; empty: it was still running and was ended. */
    std::optional<int> programStatus;
    /** The programs running at the end, in launch order. */
    std::vector<nxhost::RunningProgram> running;
    /** Set when the run stopped at a failed step: "FILE:LINE". */
    std::string stoppedAt;
    /** The program's own heap at the end and at its peak; nothing where the build does not count it. */
    std::optional<nxhost::heap::Use> programHeap;
    /** The budget the program's heap is held to (enforced only where it is counted). */
    u64 heapBudget = nxhost::heap::DefaultBudget;
    /** The program is a console binary: its heap is its own memory, which the PC does not count. */
    bool consoleBinary = false;
};

/**
 * The summary lines, each "NAME: ...", with a line feed after each. On the virtual clock the same
 * script gives the same lines.
 */
std::string formatSummary(const char* name, const RunSummary& summary);

/**
 * "NAME: the process's peak resident memory: N KiB", for standard error: unlike the summary, it
 * differs from run to run.
 */
std::string formatPeakResidentMemory(const char* name);

}  // namespace velkorhost
