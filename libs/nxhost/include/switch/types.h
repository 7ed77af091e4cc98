#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>
#include <sys/types.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

typedef u32 Result;  ///< 0 is success; anything else a failure.
typedef u32 Handle;  ///< Kernel object handle; 0 is invalid.

#define INVALID_HANDLE ((Handle)0)

#ifndef BIT
#define BIT(n) (1ULL << (n))
#endif

#define NX_INLINE static inline
#define NX_NORETURN [[noreturn]]
