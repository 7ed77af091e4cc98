#pragma once

#include "types.h"

// A result packs a module (bits 0-8) and a description (bits 9-21).
#define R_SUCCEEDED(res) ((res) == 0)
#define R_FAILED(res) ((res) != 0)
#define R_MODULE(res) ((res) & 0x1FF)
#define R_DESCRIPTION(res) (((res) >> 9) & 0x1FFF)
#define R_VALUE(res) ((res) & 0x3FFFFF)
#define MAKERESULT(module, description) \
    ((((u32)(module)) & 0x1FF) | ((((u32)(description)) & 0x1FFF) << 9))

enum {
    Module_Kernel = 1,
    Module_Fs = 2,
    Module_Sm = 21,
    Module_Pm = 15,
    Module_Hid = 202,
    Module_Vi = 114,
    Module_Settings = 105,
    Module_Platform = 345,
};

enum {
    KernelError_OutOfResource = 103,
    KernelError_InvalidHandle = 114,
    KernelError_TimedOut = 117,
    KernelError_Cancelled = 118,
    KernelError_LimitReached = 132,
};

/* Results of the system library itself rather than of a service. */
enum {
    PlatformError_BadInput = 3,
    PlatformError_NotInitialized = 8,
    PlatformError_NotFound = 14,
    PlatformError_InvalidCmdmagic = 23,
    PlatformError_ShouldNotHappen = 25,
};

#define KERNELRESULT(desc) MAKERESULT(Module_Kernel, KernelError_##desc)
#define PLATFORM_RESULT(desc) MAKERESULT(Module_Platform, PlatformError_##desc)
