#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Opens a session to the service manager; services can only be opened inside one. */
Result smInitialize(void);
void smExit(void);

#ifdef __cplusplus
}
#endif
