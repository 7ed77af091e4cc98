#pragma once

#include <switch.h>

/** Whether the program runs: the process manager knows a process for it. A failed query counts as not. */
bool moduleIsRunning(u64 programId);

/** Whether the program starts at boot: its flag file opens. Leaves the flag path in pathBuffer. */
bool moduleHasFlag(FsFileSystem* fs, u64 programId);
