#pragma once

// The results the simulated services answer with, one header per service, and the system
// library's own.

#include <switch/result.h>

#include "nxhost/results/fs_results.hpp"
#include "nxhost/results/pm_results.hpp"
#include "nxhost/results/settings_results.hpp"
#include "nxhost/results/vi_results.hpp"

/* The stand-in's own description in the system library's module: a fault rule that names no result. */
enum {
    NxhostError_Injected = 999,
};

/** A result of the system library itself rather than of a service: PLATFORM_RESULT(BadInput). */
#define PLATFORM_RESULT(desc) MAKERESULT(Module_Libnx, LibnxError_##desc)
