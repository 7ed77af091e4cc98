/*
 * The C library lock types that the console's system headers build on. The console toolchain's
 * C library has this header; the C library headers used to compile for the console's CPU on a
 * PC do not, so the console check puts this one first on the include path.
 */
#pragma once

#include <stdint.h>

typedef int32_t _LOCK_T;

typedef struct {
    _LOCK_T lock;
    uint32_t thread_tag;
    uint32_t counter;
} _LOCK_RECURSIVE_T;
