/*
 * Asks the process manager whether a program runs and the card whether its boot flag exists; the
 * flag check leaves its path in pathBuffer.
 */
#include "module_state.hpp"

#include "module_paths.hpp"

bool moduleIsRunning(u64 programId) {
    u64 pid = 0;
    if (R_FAILED(pmdmntGetProcessId(&pid, programId))) return false;
    return pid > 0;
}

bool moduleHasFlag(FsFileSystem* fs, u64 programId) {
    FsFile flagFile;
    formatFlagPath(programId);
    if (R_SUCCEEDED(fsFsOpenFile(fs, pathBuffer, FsOpenMode_Read, &flagFile))) {
        fsFileClose(&flagFile);
        return true;
    }
    return false;
}
