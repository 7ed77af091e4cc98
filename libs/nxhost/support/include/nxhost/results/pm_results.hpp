#pragma once

// The process manager's results, each named here once; the values are the console's.

#include <switch/result.h>

enum {
    Module_Pm = 15,
};

enum {
    PmError_ProcessNotFound = 1,
    PmError_AlreadyStarted = 2,
    PmError_NotTerminated = 3,
    PmError_DebugHookInUse = 4,
    PmError_ApplicationRunning = 5,
    PmError_InvalidSize = 6,
};

namespace nxhost {

constexpr Result pmResult(u32 description) { return MAKERESULT(Module_Pm, description); }

}  // namespace nxhost
