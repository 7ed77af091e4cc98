#pragma once

#include "types.h"

// A result packs a module (bits 0-8) and a description (bits 9-21).
#define R_SUCCEEDED(res) ((res) == 0)
#define R_FAILED(res) ((res) != 0)
#define R_MODULE(res) ((res) & 0x1FF)
#define R_DESCRIPTION(res) (((res) >> 9) & 0x1FFF)
#define R_VALUE(res) ((res) & 0x3FFFFF)
// Of the type its operands promote to, as on the console: int for enum constants.
#define MAKERESULT(module, description) (((module) & 0x1FF) | (((description) & 0x1FFF) << 9))

/* The kernel's module and the system library's own; the services' are the simulation's (nxhost/results.hpp). */
enum {
    Module_Kernel = 1,
    Module_Libnx = 345,
};

enum {
    KernelError_InvalidHandle = 114,
    KernelError_TimedOut = 117,
    KernelError_Cancelled = 118,
    KernelError_OutOfRange = 119,     ///< e.g. more handles than a wait takes
    KernelError_OutOfResource = 132,  ///< a resource limit reached
};

/* Results of the system library itself rather than of a service. */
enum {
    LibnxError_NotInitialized = 8,
    LibnxError_NotFound = 9,
    LibnxError_BadInput = 11,
};

#define KERNELRESULT(desc) MAKERESULT(Module_Kernel, KernelError_##desc)
