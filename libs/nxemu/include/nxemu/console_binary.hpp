#pragma once

// The console binary run on the PC: loaded as the console's loader loads it, its code on an
// emulated 64-bit ARM CPU, its system calls answered by the simulated console.

#include <string>
#include <vector>

#include "nxemu/loader.hpp"
#include "nxhost/operations.hpp"

namespace nxemu {

/**
 * Runs @p image as the loader starts a program, with @p args as its arguments, on the calling
 * thread as the process's main thread (a thread of the simulated kernel: runApplication makes
 * it one). Returns the program's status: what it returned to the loader with, or 0 for
 * svcExitProcess. A crash ends the process through the fatal end.
 */
int runImage(const Image& image, const std::vector<std::string>& args);

/**
 * Loads the emulated CPU's library, which the PC build does not load until a console binary
 * runs. False with the reason in @p error when it cannot be had.
 */
bool loadCpuLibrary(std::string* error);

/** What the CPU ran in the last run of a console binary: the instructions in all, and before the first frame. */
struct RunCounts {
    u64 instructions = 0;
    u64 toFirstFrame = 0;  ///< 0 when no frame was presented
};
RunCounts lastRunCounts();

/**
 * The system calls a fault rule may name in a run of a console binary: those answered here that
 * return a result to the program, each failed by default with a result the console's kernel
 * gives for that call.
 */
const nxhost::AddedOperations& systemCallFaults();

}  // namespace nxemu
