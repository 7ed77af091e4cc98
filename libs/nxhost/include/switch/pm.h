/*
 * Declares two separate interfaces, each with its own initialise and exit: one looks up process
 * ids, the other launches a program from an NcmProgramLocation or terminates one by its id.
 */
#pragma once

#include "types.h"
#include "ncm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Debug-monitor interface. */
Result pmdmntInitialize(void);
void pmdmntExit(void);
Result pmdmntGetProcessId(u64* pid_out, u64 program_id);
Result pmdmntGetApplicationProcessId(u64* pid_out);

/* Shell interface. */
Result pmshellInitialize(void);
void pmshellExit(void);
Result pmshellLaunchProgram(u32 launch_flags, const NcmProgramLocation* location, u64* pid);
Result pmshellTerminateProgram(u64 program_id);

#ifdef __cplusplus
}
#endif
