#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Shows the system's fatal-error screen with @p err and ends the process. */
NX_NORETURN void fatalThrow(Result err);

#ifdef __cplusplus
}
#endif
