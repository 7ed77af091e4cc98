#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Shows the system's fatal-error screen with @p err and ends the process. */
void NX_NORETURN fatalThrow(Result err);

#ifdef __cplusplus
}
#endif
