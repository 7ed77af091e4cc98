#pragma once

#include <switch/types.h>

namespace nxhost {

/**
 * Byte offset of the 2-byte pixel (x, y) in a block-linear buffer
 * @p widthPixels wide (a multiple of 32), with blocks 16 GOBs tall.
 *
 * A GOB is 64 bytes x 8 rows (32 x 8 pixels); a block is one GOB wide and 16
 * tall (32 x 128 pixels, 8192 bytes); blocks run left to right, then down.
 * Inside a block the offset's bits are, from bit 1 up: x0 x1 x2 | y0 | x3 |
 * y1 y2 | x4 | y3 y4 y5 y6 (the GOB within the block); bit 0 is the byte
 * within the pixel.
 */
constexpr u32 blockLinearOffset(u32 x, u32 y, u32 widthPixels) {
    return (y / 128) * (widthPixels / 32) * 8192 + (x / 32) * 8192 + ((y % 128) / 8) * 512 + ((x % 32) / 16) * 256 +
           ((y % 8) / 2) * 64 + ((x % 16) / 8) * 32 + (y % 2) * 16 + (x % 8) * 2;
}

}  // namespace nxhost
