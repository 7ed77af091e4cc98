// A bitmap of 4444 pixels, in the console's block-linear layout or in plain rows, and where each pixel lies.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstddef>

namespace orvo::gfx {

/** Pixel bounds with all four edges inclusive; empty when left > right or top > bottom. */
struct Bounds {
    s32 left, top, right, bottom;

    bool empty() const { return left > right || top > bottom; }
    u32 pixels() const { return empty() ? 0 : u32(right - left + 1) * u32(bottom - top + 1); }
    Bounds operator&(const Bounds& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    /** The smallest bounds holding both. */
    Bounds operator|(const Bounds& o) const {
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    bool overlaps(const Bounds& o) const { return !(*this & o).empty(); }
    bool operator==(const Bounds&) const = default;
};

/**
 * Index of pixel (x, y) in a block-linear buffer whose rows of blocks are
 * @p widthInBlocks blocks wide. A GOB is 32 x 8 pixels (512 bytes), a block
 * one GOB wide and 16 GOBs tall (32 x 128 pixels); blocks run left to right,
 * then down. Inside a GOB the byte offset takes, from high to low: x bit 4
 * (256), y bits 1-2 (64 each), x bit 3 (32), y bit 0 (16), x bits 0-2 (2
 * each). Every term is a part of x or a part of y alone, so a row's start
 * (x = 0) and a column's place (y = 0) add up to the pixel's index.
 */
constexpr u32 blockLinearIndex(u32 x, u32 y, u32 widthInBlocks) {
    const u32 byteOffset = ((y >> 7) * widthInBlocks << 13) + ((x >> 5) << 13) + (((y & 127) >> 3) << 9) +
                           (((x & 31) >> 4) << 8) + (((y & 7) >> 1) << 6) + (((x & 15) >> 3) << 5) +
                           ((y & 1) << 4) + ((x & 7) << 1);
    return byteOffset >> 1;
}

/** How a bitmap's pixels lie in memory. */
enum class Layout : u8 {
    BlockLinear,  ///< the console's framebuffer layout: GOBs in blocks of 32 x 128 pixels
    Linear,       ///< row after row
};

/** Pixels a painter draws on; the bitmap does not own them. */
struct Bitmap {
    u16* pixels = nullptr;
    s32 width = 0, height = 0;
    /** Pixels from the start of a row to the next; block-linear: a row of blocks' width, a multiple of 32. */
    u32 stride = 0;
    Layout layout = Layout::BlockLinear;
    size_t size = 0;  ///< bytes, padding included

    /** The stride that fits @p width. */
    static constexpr u32 strideFor(s32 width, Layout layout) {
        return layout == Layout::Linear ? u32(width) : (u32(width) + 31) & ~u32(31);
    }
    /** The bytes a bitmap of that size needs: block-linear ones are whole blocks tall. */
    static constexpr size_t sizeFor(s32 width, s32 height, Layout layout) {
        const size_t rows = layout == Layout::Linear ? size_t(height) : (size_t(height) + 127) & ~size_t(127);
        return size_t(strideFor(width, layout)) * rows * sizeof(u16);
    }

    Bounds bounds() const { return {0, 0, width - 1, height - 1}; }
    bool contains(s32 x, s32 y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    /* The index of (x, y) is rowIndex(y) + columnIndex(x) in both layouts. */

    u32 rowIndex(s32 y) const {
        return layout == Layout::Linear ? u32(y) * stride : blockLinearIndex(0, u32(y), stride >> 5);
    }
    u32 columnIndex(s32 x) const { return layout == Layout::Linear ? u32(x) : blockLinearIndex(u32(x), 0, 0); }
    u32 index(s32 x, s32 y) const { return rowIndex(y) + columnIndex(x); }
    u16& at(s32 x, s32 y) const { return pixels[index(x, y)]; }

    /**
     * Calls @p run(pixels, y, x, n) for the runs of every row of @p area:
     * pixels x to x + n − 1 of row y, side by side in memory. A run ends
     * where eight pixels of a GOB's row end (in rows too, so that both
     * layouts take the same runs). The runs' columns are worked out once for
     * all rows. Always inlined: out of line, every run would load the
     * caller's state again through the closure after each store.
     */
    template <class Run>
    [[gnu::always_inline]] void forEachRun(const Bounds& area, Run&& run) const {
        struct Column {
            u32 index;
            s32 x, n;
        };
        constexpr u32 MaxColumns = 64;
        for (s32 chunk = area.left; chunk <= area.right;) {
            Column columns[MaxColumns];
            u32 count = 0;
            s32 x = chunk;
            for (; x <= area.right && count < MaxColumns; count++) {
                const s32 end = std::min(area.right, x | 7);
                columns[count] = {columnIndex(x), x, end - x + 1};
                x = end + 1;
            }
            for (s32 y = area.top; y <= area.bottom; y++) {
                u16* const row = pixels + rowIndex(y);
                for (u32 i = 0; i < count; i++) run(row + columns[i].index, y, columns[i].x, columns[i].n);
            }
            chunk = x;
        }
    }
};

}  // namespace orvo::gfx
