// Pixel drawing: Color, blending and opacity, rectangles, circles, the fill, clipping and the block-linear offset.
// Each operation has a per-pixel path and a fast one by runs of a GOB's row; both give the same pixels.
//
//   Color                                    the colour, also the framebuffer's pixel
//   BlendTable, blendOver, a, setOpacity     blending by table; the fade's opacity
//   getPixelOffset ... forEachRun            the block-linear offset, by pixel and by runs
//   framebufferBounds ... visibleArea        the framebuffer within the clip in force
//   setPixel, blendColor, setPixelBlendDst   the per-pixel path
//   enableScissoring, disableScissoring      the clip stack
//   fillArea ... fillWholeBuffer             the fast path
//   forEachDiscPixel, discWithin             circles
//   drawRect ... clearScreen                 the operations, recorded or drawn at once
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
    // The channels by name over the bits of rgba: an anonymous struct, an extension to ISO C++
    // that the console's and the host's compilers both have.
    __extension__ struct {
        u16 r : 4;
        u16 g : 4;
        u16 b : 4;
        u16 a : 4;
    } __attribute__((packed));

    constexpr Color(u16 raw) : rgba(raw) {}
    constexpr Color(u8 red, u8 green, u8 blue, u8 alpha)
        : r(red & 0xF), g(green & 0xF), b(blue & 0xF), a(alpha & 0xF) {}
};
static_assert(sizeof(Color) == 2);

namespace gfx {

/** (new × alpha + old × (15 − alpha)) ÷ 15 for every alpha, new and old channel value. */
struct BlendTable {
    u8 channel[16][16][16];  ///< [alpha][new][old]
};

inline constexpr BlendTable makeBlendTable() {
    BlendTable t{};
    for (u32 alpha = 0; alpha < 16; alpha++)
        for (u32 n = 0; n < 16; n++)
            for (u32 o = 0; o < 16; o++) t.channel[alpha][n][o] = u8((n * alpha + o * (15 - alpha)) / 15);
    return t;
}

/** Blending by look-up: what blendColor computes, for every input. */
inline constexpr BlendTable Blend = makeBlendTable();

/** @p color blended over @p old: the channels by table, the alphas added up. */
inline u16 blendOver(u16 old, Color color) {
    const auto& t = Blend.channel[color.a];
    return u16(t[color.r][old & 0xF] | t[color.g][(old >> 4) & 0xF] << 4 | t[color.b][(old >> 8) & 0xF] << 8 |
               std::min<u32>((old >> 12) + color.a, 15) << 12);
}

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

/* The index is a sum of a part of x and a part of y, so a row's start and a column's place add up. */

inline u32 Renderer::rowIndex(s32 y) const { return blockLinearIndex(0, u32(y)); }

inline u32 columnIndex(s32 x) {
    return ((u32(x) >> 5) << 12) + (((u32(x) & 31) >> 4) << 7) + (((u32(x) & 15) >> 3) << 4) + (u32(x) & 7);
}

/**
 * Calls @p run(pixels, y, x, n) for the runs of every row of @p area (on
 * the framebuffer): pixels x to x + n − 1 of row y, side by side in memory;
 * a run ends where eight pixels of a GOB's row end. The runs' columns are
 * worked out once for all rows.
 */
template <class Run>
inline void Renderer::forEachRun(const Bounds& area, Run&& run) {
    struct Column {
        u32 index;
        s32 x, n;
    };
    constexpr u32 MaxColumns = 64;
    u16* const framebuffer = framebufferPixels();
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
            u16* const row = framebuffer + rowIndex(y);
            for (u32 i = 0; i < count; i++) run(row + columns[i].index, y, columns[i].x, columns[i].n);
        }
        chunk = x;
    }
}

inline Bounds Renderer::framebufferBounds() const {
    return {0, 0, s32(cfg::FramebufferWidth) - 1, s32(cfg::FramebufferHeight) - 1};
}

/** The framebuffer within the clip in force, whose right and bottom edges are inclusive. */
inline Bounds Renderer::clipInForce() const {
    Bounds clip = framebufferBounds();
    if (!m_scissoringStack.empty()) {
        const ScissoringConfig& c = m_scissoringStack.top();
        clip.left = s32(std::max<s64>(clip.left, c.x));
        clip.top = s32(std::max<s64>(clip.top, c.y));
        clip.right = s32(std::min<s64>(clip.right, s64(c.x) + c.w));
        clip.bottom = s32(std::min<s64>(clip.bottom, s64(c.y) + c.h));
    }
    return clip;
}

/** The pixels of the rectangle (x, y, w, h) that lie on the framebuffer and inside the clip in force. */
inline Bounds Renderer::visibleArea(s32 x, s32 y, s32 w, s32 h) const {
    const Bounds clip = clipInForce();
    return {s32(std::max<s64>(x, clip.left)), s32(std::max<s64>(y, clip.top)),
            s32(std::min<s64>(s64(x) + w - 1, clip.right)), s32(std::min<s64>(s64(y) + h - 1, clip.bottom))};
}

/* The per-pixel path: each pixel clipped, addressed and blended on its own. */

inline void Renderer::setPixel(s32 x, s32 y, Color color) {
    if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
    const u32 offset = getPixelOffset(x, y);
    if (offset == UINT32_MAX) return;
    if (m_recording && record(DrawOp::Kind::Pixel, color, {x, y, x, y}, {x, y, x, y}) != nullptr) return;
    if (m_currentFramebuffer == nullptr) return;
    framebufferPixels()[offset] = color.rgba;
}

/** One channel of @p dst blended over @p src with @p alpha, in single precision and truncated. */
inline u8 Renderer::blendColor(u8 src, u8 dst, u8 alpha) {
    const u8 oneMinusAlpha = 0x0F - alpha;
    return u8(float(dst * alpha + src * oneMinusAlpha) / 15.0F);
}

/** Blends @p color over the pixel; the alphas add up. */
inline void Renderer::setPixelBlendDst(s32 x, s32 y, Color color) {
    if (x < 0 || y < 0 || x >= s32(cfg::FramebufferWidth) || y >= s32(cfg::FramebufferHeight)) return;
    const u32 offset = getPixelOffset(x, y);
    if (offset == UINT32_MAX) return;
    if (m_recording && record(DrawOp::Kind::BlendPixel, color, {x, y, x, y}, {x, y, x, y}) != nullptr) return;
    if (m_currentFramebuffer == nullptr) return;
    u16& pixel = framebufferPixels()[offset];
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

/* The fast path: areas by runs of a GOB's row, blends by table; the same pixels as the per-pixel path. */

inline void Renderer::fillArea(const Bounds& area, u16 value) {
    u16 eight[8];
    std::fill(eight, eight + 8, value);
    forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
        if (n == 8) {
            std::memcpy(pixels, eight, sizeof eight);
        } else {
            std::fill(pixels, pixels + n, value);
        }
    });
}

inline void Renderer::blendArea(const Bounds& area, Color color) {
    /* Each channel's blend for every old value, shifted into place. */
    const auto& t = Blend.channel[color.a];
    u16 red[16], green[16], blue[16], alphas[16];
    for (u32 v = 0; v < 16; v++) {
        red[v] = t[color.r][v];
        green[v] = u16(t[color.g][v] << 4);
        blue[v] = u16(t[color.b][v] << 8);
        alphas[v] = u16(std::min<u32>(v + color.a, 15) << 12);
    }
    // Large areas pay for a table per byte of the pixel: two look-ups instead of four.
    if (area.pixels() < 2048) {
        forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
            for (u16* const end = pixels + n; pixels != end; pixels++) {
                const u16 old = *pixels;
                *pixels = red[old & 0xF] | green[(old >> 4) & 0xF] | blue[(old >> 8) & 0xF] | alphas[old >> 12];
            }
        });
        return;
    }
    u16 low[256], high[256];
    for (u32 v = 0; v < 256; v++) {
        low[v] = red[v & 0xF] | green[v >> 4];
        high[v] = blue[v & 0xF] | alphas[v >> 4];
    }
    forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
        for (u16* const end = pixels + n; pixels != end; pixels++) *pixels = low[*pixels & 0xFF] | high[*pixels >> 8];
    });
}

/** What drawRect does to @p area: opaque colours replace the pixels outright, transparent ones change nothing. */
inline void Renderer::paintArea(const Bounds& area, Color color) {
    if (area.empty() || color.a == 0) return;
    if (color.a == 0xF) {
        fillArea(area, color.rgba);
    } else {
        blendArea(area, color);
    }
}

inline void Renderer::blendPixelWithin(s32 x, s32 y, Color color, const Bounds& clip) {
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
    u16& pixel = framebufferPixels()[rowIndex(y) + columnIndex(x)];
    pixel = blendOver(pixel, color);
}

/** Every slot of the buffer, padding included. */
inline void Renderer::fillWholeBuffer(u16 value) {
    u16 block[32];
    std::fill(block, block + 32, value);
    u8* bytes = static_cast<u8*>(m_currentFramebuffer);
    const size_t size = getFramebufferSize();
    size_t done = 0;
    for (; done + sizeof block <= size; done += sizeof block) std::memcpy(bytes + done, block, sizeof block);
    std::memcpy(bytes + done, block, size - done);
}

/**
 * Calls @p plot(x, y) for every pixel of the midpoint disc (or its outline), in the order and as
 * often as the algorithm meets it: a translucent colour shows the pixels met twice.
 */
template <class Plot>
inline void forEachDiscPixel(s32 centerX, s32 centerY, s32 radius, bool filled, Plot&& plot) {
    s32 x = radius, y = 0, radiusError = 0;
    s32 xChange = 1 - (radius << 1), yChange = 0;

    while (x >= y) {
        if (filled) {
            plot(centerX - x, centerX + x, centerY + y);
            plot(centerX - x, centerX + x, centerY - y);
            plot(centerX - y, centerX + y, centerY + x);
            plot(centerX - y, centerX + y, centerY - x);
        } else {
            // The outline: the eight symmetric points of the step.
            const s32 pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
            for (const auto& p : pts) plot(centerX + p[0], centerX + p[0], centerY + p[1]);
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

inline void Renderer::discWithin(s32 centerX, s32 centerY, s32 radius, bool filled, Color color,
                                 const Bounds& clip) {
    // A filled row blends each of its pixels once; only the part inside the clip is walked.
    forEachDiscPixel(centerX, centerY, radius, filled, [&](s32 from, s32 to, s32 y) {
        if (y < clip.top || y > clip.bottom) return;
        for (s32 x = std::max(from, clip.left), last = std::min(to, clip.right); x <= last; x++)
            blendPixelWithin(x, y, color, clip);
    });
}

/* The operations: recorded while the frame records, else drawn at once by the fast or the per-pixel path. */

/** Blends @p color over every pixel of the rectangle: the pixels setPixelBlendDst gives. */
inline void Renderer::drawRect(s32 x, s32 y, s32 w, s32 h, Color color) {
    if (w <= 0 || h <= 0) return;
    if (m_referencePath) {
        const s32 right = s32(std::min<s64>(s64(x) + w, cfg::FramebufferWidth));
        const s32 bottom = s32(std::min<s64>(s64(y) + h, cfg::FramebufferHeight));
        for (s32 py = std::max(y, 0); py < bottom; py++)
            for (s32 px = std::max(x, 0); px < right; px++) setPixelBlendDst(px, py, color);
        return;
    }
    const Bounds area = visibleArea(x, y, w, h);
    if (area.empty() || color.a == 0) return;
    if (m_recording && record(DrawOp::Kind::Rect, color, area, area) != nullptr) return;
    if (m_currentFramebuffer == nullptr) return;
    paintArea(area, color);
}

inline void Renderer::drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
    if (m_referencePath) {
        forEachDiscPixel(centerX, centerY, radius, filled, [&](s32 from, s32 to, s32 y) {
            for (s32 x = from; x <= to; x++) setPixelBlendDst(x, y, color);
        });
        return;
    }
    const Bounds clip = clipInForce();
    const Bounds box = Bounds{s32(std::max<s64>(s64(centerX) - radius, clip.left)),
                              s32(std::max<s64>(s64(centerY) - radius, clip.top)),
                              s32(std::min<s64>(s64(centerX) + radius, clip.right)),
                              s32(std::min<s64>(s64(centerY) + radius, clip.bottom))};
    if (box.empty() || color.a == 0) return;
    if (m_recording) {
        if (DrawOp* op = record(DrawOp::Kind::Circle, color, clip, box)) {
            op->params.flag = filled;
            op->params.x = centerX;
            op->params.y = centerY;
            op->params.radius = radius;
            return;
        }
    }
    if (m_currentFramebuffer == nullptr) return;
    discWithin(centerX, centerY, radius, filled, color, clip);
}

/** Writes @p color to every slot of the buffer, padding included, without clipping. */
inline void Renderer::fillScreen(Color color) {
    if (m_referencePath) {
        if (m_currentFramebuffer == nullptr) return;
        u16* pixels = framebufferPixels();
        for (size_t i = 0; i < getFramebufferSize() / sizeof(u16); i++) pixels[i] = color.rgba;
        return;
    }
    const Bounds all = framebufferBounds();
    if (m_recording && record(DrawOp::Kind::Fill, color, all, all) != nullptr) return;
    if (m_currentFramebuffer == nullptr) return;
    fillWholeBuffer(color.rgba);
}

inline void Renderer::clearScreen() { fillScreen(Color(0x0000)); }

}  // namespace gfx

}  // namespace orvo
