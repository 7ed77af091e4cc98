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

// A bit of a 32-bit mask, and of a 64-bit one.
#ifndef BIT
#define BIT(n) (1U << (n))
#endif
#ifndef BITL
#define BITL(n) (1UL << (n))
#endif

#define NX_INLINE __attribute__((always_inline)) static inline
#define NX_NORETURN __attribute__((noreturn))
