#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Decodes one UTF-8 sequence of 1 to 4 bytes. Returns its length, or -1 for a
 * malformed one (bad continuation byte, overlong form, lead byte above 0xF4,
 * code point above U+10FFFF). A NUL byte decodes as code point 0 of length 1.
 */
ssize_t decode_utf8(uint32_t* out, const uint8_t* in);

#ifdef __cplusplus
}
#endif
