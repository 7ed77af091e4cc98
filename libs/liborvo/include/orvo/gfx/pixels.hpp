// Pixel drawing: Color, blending and opacity, rectangles, circles, the fill, clipping and the block-linear offset.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>

#include "orvo/gfx/display.hpp"
#include "orvo/gfx/renderer.hpp"

namespace orvo {

/** A 16-bit RGBA 4444 colour, red in the lowest nibble: also the framebuffer's pixel. */
union Color {
    u16 rgba;
    struct {
        u16 r : 4;
        u16 g : 4;
        u16 b : 4;
        u16 a : 4;
    } __attribute__((packed));

    constexpr Color(u16 raw) : rgba(raw) {}
    constexpr Color(u8 r, u8 g, u8 b, u8 a) : r(r & 0xF), g(g & 0xF), b(b & 0xF), a(a & 0xF) {}
};
static_assert(sizeof(Color) == 2);

namespace gfx {

/** @p c with its alpha scaled by the global opacity. */
inline Color Renderer::a(Color c) {
    c.a = u8(float(c.a) * s_opacity);
    return c;
}

inline void Renderer::setOpacity(float opacity) { s_opacity = std::min(opacity, 1.0f); }
inline float Renderer::getOpacity() { return s_opacity; }

/**
 * Index of pixel (x, y) in the block-linear buffer, or UINT32_MAX outside
 * the clip. A GOB is 32 x 8 pixels (512 bytes), a block one GOB wide and
 * 16 GOBs tall (32 x 128 pixels); blocks run left to right, then down.
 * Inside a GOB the byte offset takes, from high to low: x bit 4 (256),
 * y bits 1-2 (64 each), x bit 3 (32), y bit 0 (16), x bits 0-2 (2 each).
 */
inline u32 Renderer::getPixelOffset(s32 x, s32 y) {
    if (!m_scissoringStack.empty()) {
        const ScissoringConfig& c = m_scissoringStack.top();
        if (x < c.x || y < c.y || x > c.x + c.w || y > c.y + c.h) return UINT32_MAX;
    }
    return blockLinearIndex(u32(x), u32(y));
}

inline u32 Renderer::blockLinearIndex(u32 x, u32 y) const {
    const u32 byteOffset = ((y >> 7) * (u32(cfg::FramebufferWidth) >> 5) << 13) + ((x >> 5) << 13) +
                           (((y & 127) >> 3) << 9) + (((x & 31) >> 4) << 8) + (((y & 7) >> 1) << 6) +
                           (((x & 15) >> 3) << 5) + ((y & 1) << 4) + ((x & 7) << 1);
    return byteOffset >> 1;
}

inline void Renderer::setPixel(s32 x, s32 y, Color color) {
    if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
    const u32 offset = getPixelOffset(x, y);
    if (offset == UINT32_MAX) return;
    static_cast<u16*>(m_currentFramebuffer)[offset] = color.rgba;
}

/**
 * One channel of @p dst blended over @p src with @p alpha. The sum is at
 * most 225, so integer division gives exactly the float quotient's
 * truncation.
 */
inline u8 Renderer::blendColor(u8 src, u8 dst, u8 alpha) {
    const u8 oneMinusAlpha = 0x0F - alpha;
    return u8((dst * alpha + src * oneMinusAlpha) / 0xF);
}

/** Blends @p color over the pixel; the alphas add up. */
inline void Renderer::setPixelBlendDst(s32 x, s32 y, Color color) {
    if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
    const u32 offset = getPixelOffset(x, y);
    if (offset == UINT32_MAX) return;
    u16& pixel = static_cast<u16*>(m_currentFramebuffer)[offset];
    Color src(pixel);
    Color end(0);
    end.r = blendColor(src.r, color.r, color.a);
    end.g = blendColor(src.g, color.g, color.a);
    end.b = blendColor(src.b, color.b, color.a);
    end.a = std::min(src.a + color.a, 0xF);
    pixel = end.rgba;
}

/** Pushes a clip rectangle; it replaces the one in force, it is not intersected with it. */
inline void Renderer::enableScissoring(s32 x, s32 y, s32 w, s32 h) {
    m_scissoringStack.push(ScissoringConfig{x, y, w, h});
}
inline void Renderer::disableScissoring() { m_scissoringStack.pop(); }

/**
 * The pixels of the rectangle (x, y, w, h) that lie on the framebuffer and
 * inside the clip in force (whose right and bottom edges are inclusive),
 * as inclusive bounds; false when there are none.
 */
inline bool Renderer::visibleArea(s32 x, s32 y, s32 w, s32 h, s64* left, s64* top, s64* right, s64* bottom) const {
    *left = std::max<s64>(x, 0);
    *top = std::max<s64>(y, 0);
    *right = std::min<s64>(s64(x) + w - 1, cfg::FramebufferWidth - 1);
    *bottom = std::min<s64>(s64(y) + h - 1, cfg::FramebufferHeight - 1);
    if (!m_scissoringStack.empty()) {
        const ScissoringConfig& c = m_scissoringStack.top();
        *left = std::max<s64>(*left, c.x);
        *top = std::max<s64>(*top, c.y);
        *right = std::min<s64>(*right, s64(c.x) + c.w);
        *bottom = std::min<s64>(*bottom, s64(c.y) + c.h);
    }
    return *left <= *right && *top <= *bottom;
}

/** Blends @p color over every pixel of the rectangle; the same pixels as setPixelBlendDst, faster. */
inline void Renderer::drawRect(s32 x, s32 y, s32 w, s32 h, Color color) {
    if (w <= 0 || h <= 0) return;

    s64 left, top, right, bottom;
    if (!visibleArea(x, y, w, h, &left, &top, &right, &bottom)) return;

    /* The blend of each old channel value, taken once per rectangle. */
    const u32 alpha = color.a, rest = 15 - alpha;
    u16 red[16], green[16], blue[16], alphas[16];
    for (u32 v = 0; v < 16; v++) {
        red[v] = u16((color.r * alpha + v * rest) / 15);
        green[v] = u16(((color.g * alpha + v * rest) / 15) << 4);
        blue[v] = u16(((color.b * alpha + v * rest) / 15) << 8);
        alphas[v] = u16(std::min<u32>(v + alpha, 15) << 12);
    }
    // Large areas pay for a table per byte of the pixel: two look-ups instead of four.
    u16 low[256], high[256];
    const bool byteTables = (right - left + 1) * (bottom - top + 1) >= 2048;
    if (byteTables) {
        for (u32 v = 0; v < 256; v++) {
            low[v] = red[v & 0xF] | green[v >> 4];
            high[v] = blue[v & 0xF] | alphas[v >> 4];
        }
    }

    /* Rows of runs: eight pixels in a row of a GOB lie side by side in memory. */
    u16* fb = static_cast<u16*>(m_currentFramebuffer);
    for (s64 py = top; py <= bottom; py++) {
        u16* row = fb + blockLinearIndex(0, u32(py));
        for (s64 runStart = left; runStart <= right;) {
            const s64 runEnd = std::min<s64>(right, runStart | 7);
            u16* pixel = row + blockLinearIndex(u32(runStart), 0);
            u16* const end = pixel + (runEnd - runStart + 1);
            if (byteTables) {
                for (; pixel != end; pixel++) *pixel = low[*pixel & 0xFF] | high[*pixel >> 8];
            } else {
                for (; pixel != end; pixel++) {
                    const u16 old = *pixel;
                    *pixel = red[old & 0xF] | green[(old >> 4) & 0xF] | blue[(old >> 8) & 0xF] | alphas[old >> 12];
                }
            }
            runStart = runEnd + 1;
        }
    }
}

inline void Renderer::drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
    s32 x = radius, y = 0, radiusError = 0;
    s32 xChange = 1 - (radius << 1), yChange = 0;

    while (x >= y) {
        if (filled) {
            for (s32 i = centerX - x; i <= centerX + x; i++) {
                setPixelBlendDst(i, centerY + y, color);
                setPixelBlendDst(i, centerY - y, color);
            }
            for (s32 i = centerX - y; i <= centerX + y; i++) {
                setPixelBlendDst(i, centerY + x, color);
                setPixelBlendDst(i, centerY - x, color);
            }
        } else {
            // The outline: the eight symmetric points of the step.
            const s32 pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
            for (const auto& p : pts) setPixelBlendDst(centerX + p[0], centerY + p[1], color);
        }

        y++;
        radiusError += yChange;
        yChange += 2;
        if (((radiusError << 1) + xChange) > 0) {
            x--;
            radiusError += xChange;
            xChange += 2;
        }
    }
}

/** Writes @p color to every slot of the buffer, padding included, without clipping. */
inline void Renderer::fillScreen(Color color) {
    // One GOB's worth by hand, then copies of what is filled already.
    u8* bytes = static_cast<u8*>(m_currentFramebuffer);
    const size_t size = getFramebufferSize();
    u16* pixels = static_cast<u16*>(m_currentFramebuffer);
    const size_t first = std::min<size_t>(size, 512) / sizeof(u16);
    for (size_t i = 0; i < first; i++) pixels[i] = color.rgba;
    for (size_t done = first * sizeof(u16); done < size;) {
        const size_t n = std::min(done, size - done);
        std::memcpy(bytes + done, bytes, n);
        done += n;
    }
}

inline void Renderer::clearScreen() { fillScreen(Color(0x0000)); }

}  // namespace gfx

}  // namespace orvo
