#pragma once

// The display service's results, each named here once; the values are the console's.

#include <switch/result.h>

enum {
    Module_Vi = 114,
};

enum {
    ViError_OperationFailed = 1,
    ViError_NotSupported = 6,
    ViError_NotFound = 7,
};

namespace nxhost {

constexpr Result viResult(u32 description) { return MAKERESULT(Module_Vi, description); }

}  // namespace nxhost
