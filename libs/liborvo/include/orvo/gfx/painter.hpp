// The painter: clipping, blending, rectangles, circles, pixels and glyphs on any bitmap it is given.
// Each operation has a per-pixel path and a fast one by runs of a GOB's row; both give the same pixels.
//
//   ScissoringConfig, pushScissor ... visibleArea   the clip stack and the clip in force
//   drawableIndex ... blendPixel                    single pixels, clipped
//   fillArea ... blitGlyph                          the fast path, within a clip given
//   fill ... blitGlyphPerPixel                      whole operations within the clip in force
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stack>

#include "orvo/gfx/bitmap.hpp"
#include "orvo/gfx/color.hpp"

namespace orvo::gfx {

/** A clip rectangle; its right and bottom edges are inclusive. */
struct ScissoringConfig {
    s32 x, y, w, h;
};

/** A glyph's coverage: a byte a pixel, row after row, its level in the upper four bits. */
struct Coverage {
    const u8* bits;
    s32 width, height;
};

/** Where a glyph drawn with its top-left pixel at (left, top) lies. */
inline Bounds glyphBounds(s32 left, s32 top, s32 width, s32 height) {
    const Bounds far = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    if (width <= 0 || height <= 0) return far;
    return {left, top, s32(std::min<s64>(s64(left) + width - 1, INT32_MAX)),
            s32(std::min<s64>(s64(top) + height - 1, INT32_MAX))};
}

/**
 * Calls @p plot(from, to, y) for every row of the midpoint disc (or every
 * pixel of its outline, from = to), in the order and as often as the
 * algorithm meets it: a translucent colour shows the pixels met twice.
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

/**
 * Draws on the bitmap it is given, within the clip on top of its stack. The
 * bitmap may change under it (a frame's buffer after another); the clip
 * stack stays. Nothing is drawn on a bitmap without pixels: its caller
 * checks.
 */
class Painter {
public:
    Painter() = default;
    explicit Painter(const Bitmap& bitmap) : m_bitmap(bitmap) {}

    const Bitmap& bitmap() const { return m_bitmap; }
    void setBitmap(const Bitmap& bitmap) { m_bitmap = bitmap; }

    /* The clip stack. */

    /** Pushes a clip rectangle; it replaces the one in force, it is not intersected with it. */
    void pushScissor(s32 x, s32 y, s32 w, s32 h) { m_scissors.push(ScissoringConfig{x, y, w, h}); }
    void popScissor() { m_scissors.pop(); }

    /** The bitmap within the clip in force. */
    Bounds clip() const {
        Bounds clip = m_bitmap.bounds();
        if (!m_scissors.empty()) {
            const ScissoringConfig& c = m_scissors.top();
            clip.left = s32(std::max<s64>(clip.left, c.x));
            clip.top = s32(std::max<s64>(clip.top, c.y));
            clip.right = s32(std::min<s64>(clip.right, s64(c.x) + c.w));
            clip.bottom = s32(std::min<s64>(clip.bottom, s64(c.y) + c.h));
        }
        return clip;
    }

    /** The pixels of the rectangle (x, y, w, h) that lie on the bitmap and inside the clip in force. */
    Bounds visibleArea(s32 x, s32 y, s32 w, s32 h) const {
        const Bounds in = clip();
        return {s32(std::max<s64>(x, in.left)), s32(std::max<s64>(y, in.top)),
                s32(std::min<s64>(s64(x) + w - 1, in.right)), s32(std::min<s64>(s64(y) + h - 1, in.bottom))};
    }

    /** The bounds of the disc of @p radius about the centre, within @p within. */
    static Bounds discBox(s32 centerX, s32 centerY, s32 radius, const Bounds& within) {
        return {s32(std::max<s64>(s64(centerX) - radius, within.left)),
                s32(std::max<s64>(s64(centerY) - radius, within.top)),
                s32(std::min<s64>(s64(centerX) + radius, within.right)),
                s32(std::min<s64>(s64(centerY) + radius, within.bottom))};
    }

    /* Single pixels, each clipped, addressed and blended on its own: the per-pixel path. */

    /** The index of (x, y), or UINT32_MAX outside the scissor in force; the bitmap's edges are not checked. */
    u32 clippedIndex(s32 x, s32 y) const {
        if (!m_scissors.empty()) {
            const ScissoringConfig& c = m_scissors.top();
            if (x < c.x || y < c.y || x > c.x + c.w || y > c.y + c.h) return UINT32_MAX;
        }
        return m_bitmap.index(x, y);
    }

    /** The index of (x, y), or UINT32_MAX off the bitmap or outside the scissor in force. */
    u32 drawableIndex(s32 x, s32 y) const { return m_bitmap.contains(x, y) ? clippedIndex(x, y) : UINT32_MAX; }

    void setPixelAt(u32 index, Color color) { m_bitmap.pixels[index] = color.rgba; }

    /** Blends @p color over the pixel in single precision; the alphas add up. */
    void blendPixelAt(u32 index, Color color) {
        u16& pixel = m_bitmap.pixels[index];
        const Color src(pixel);
        Color end(0);
        end.r = blendChannel(src.r, color.r, color.a);
        end.g = blendChannel(src.g, color.g, color.a);
        end.b = blendChannel(src.b, color.b, color.a);
        end.a = std::min(src.a + color.a, 0xF);
        pixel = end.rgba;
    }

    void setPixel(s32 x, s32 y, Color color) {
        if (const u32 i = drawableIndex(x, y); i != UINT32_MAX) setPixelAt(i, color);
    }
    void blendPixel(s32 x, s32 y, Color color) {
        if (const u32 i = drawableIndex(x, y); i != UINT32_MAX) blendPixelAt(i, color);
    }

    /* The fast path, within a clip given: areas by runs of a GOB's row, blends by table. */

    void fillArea(const Bounds& area, u16 value) {
        u16 eight[8];
        std::fill(eight, eight + 8, value);
        m_bitmap.forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
            if (n == 8) {
                std::memcpy(pixels, eight, sizeof eight);
            } else {
                std::fill(pixels, pixels + n, value);
            }
        });
    }

    void blendArea(const Bounds& area, Color color) {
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
            m_bitmap.forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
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
        m_bitmap.forEachRun(area, [&](u16* pixels, s32, s32, s32 n) {
            for (u16* const end = pixels + n; pixels != end; pixels++)
                *pixels = low[*pixels & 0xFF] | high[*pixels >> 8];
        });
    }

    /** What a rectangle does to @p area: opaque colours replace the pixels outright, transparent ones change nothing. */
    void paintArea(const Bounds& area, Color color) {
        if (area.empty() || color.a == 0) return;
        if (color.a == 0xF) {
            fillArea(area, color.rgba);
        } else {
            blendArea(area, color);
        }
    }

    void blendPixelWithin(s32 x, s32 y, Color color, const Bounds& clip) {
        if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
        u16& pixel = m_bitmap.at(x, y);
        pixel = blendOver(pixel, color);
    }

    void discWithin(s32 centerX, s32 centerY, s32 radius, bool filled, Color color, const Bounds& clip) {
        // A filled row blends each of its pixels once; only the part inside the clip is walked.
        forEachDiscPixel(centerX, centerY, radius, filled, [&](s32 from, s32 to, s32 y) {
            if (y < clip.top || y > clip.bottom) return;
            for (s32 x = std::max(from, clip.left), last = std::min(to, clip.right); x <= last; x++)
                blendPixelWithin(x, y, color, clip);
        });
    }

    /**
     * Draws a glyph's coverage with its top-left pixel at (left, top), within
     * @p clip: the pixels setPixel (coverage 15) and blendPixel (1 to 14,
     * alpha scaled by the coverage) would draw. Eight pixels of a row of a
     * GOB lie side by side, so they are one run: one address, and when their
     * coverage is all none or all full, skipped or stored at once. Inlined
     * into the walk of the string, as it was when the renderer drew glyphs.
     */
    [[gnu::always_inline]] void blitGlyph(const Coverage& glyph, s32 left, s32 top, const Ink& ink,
                                          const Bounds& clip) {
        const Bounds area = glyphBounds(left, top, glyph.width, glyph.height) & clip;
        if (area.empty()) return;
        // In locals: the stores of a run may alias whatever lies behind a reference.
        const u8* const bits = glyph.bits;
        const size_t pitch = size_t(glyph.width);
        u16 solid[8];
        std::fill(solid, solid + 8, ink.color);
        m_bitmap.forEachRun(area, [&](u16* pixels, s32 y, s32 x, s32 n) {
            const u8* coverage = bits + pitch * size_t(y - top) + size_t(x - left);
            if (n == 8) {
                u64 eight;
                std::memcpy(&eight, coverage, sizeof eight);
                eight &= 0xF0F0F0F0F0F0F0F0;  // the coverage is the upper four bits of each byte
                if (eight == 0) return;
                if (eight == 0xF0F0F0F0F0F0F0F0) {
                    std::memcpy(pixels, solid, sizeof solid);
                    return;
                }
            }
            for (s32 i = 0; i < n; i++) {
                const u32 level = coverage[i] >> 4;
                if (level != 0) ink.put(pixels[i], level);
            }
        });
    }

    /** Every slot of the bitmap, padding included, unclipped. */
    void fill(u16 value) {
        u16 block[32];
        std::fill(block, block + 32, value);
        u8* bytes = reinterpret_cast<u8*>(m_bitmap.pixels);
        const size_t size = m_bitmap.size;
        size_t done = 0;
        for (; done + sizeof block <= size; done += sizeof block) std::memcpy(bytes + done, block, sizeof block);
        std::memcpy(bytes + done, block, size - done);
    }

    /* Whole operations within the clip in force: the fast path, then the per-pixel one with the same pixels. */

    /** Blends @p color over every pixel of the rectangle. */
    void drawRect(s32 x, s32 y, s32 w, s32 h, Color color) {
        if (w > 0 && h > 0) paintArea(visibleArea(x, y, w, h), color);
    }

    void drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
        const Bounds in = clip();
        if (!discBox(centerX, centerY, radius, in).empty() && color.a != 0)
            discWithin(centerX, centerY, radius, filled, color, in);
    }

    void blitGlyph(const Coverage& glyph, s32 left, s32 top, const Ink& ink) {
        blitGlyph(glyph, left, top, ink, clip());
    }

    void fillPerPixel(u16 value) {
        for (size_t i = 0; i < m_bitmap.size / sizeof(u16); i++) m_bitmap.pixels[i] = value;
    }

    void drawRectPerPixel(s32 x, s32 y, s32 w, s32 h, Color color) {
        if (w <= 0 || h <= 0) return;
        const s32 right = s32(std::min<s64>(s64(x) + w, m_bitmap.width));
        const s32 bottom = s32(std::min<s64>(s64(y) + h, m_bitmap.height));
        for (s32 py = std::max(y, 0); py < bottom; py++)
            for (s32 px = std::max(x, 0); px < right; px++) blendPixel(px, py, color);
    }

    void drawCirclePerPixel(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
        forEachDiscPixel(centerX, centerY, radius, filled, [&](s32 from, s32 to, s32 y) {
            for (s32 x = from; x <= to; x++) blendPixel(x, y, color);
        });
    }

    void blitGlyphPerPixel(const Coverage& glyph, s32 left, s32 top, Color color) {
        for (s32 by = 0; by < glyph.height; by++) {
            for (s32 bx = 0; bx < glyph.width; bx++) {
                const u8 coverage = glyph.bits[by * glyph.width + bx] >> 4;
                if (coverage == 0xF) {
                    setPixel(left + bx, top + by, color);
                } else if (coverage != 0) {
                    Color partial = color;
                    partial.a = u8((float(color.a) / 0xF) * float(coverage));
                    blendPixel(left + bx, top + by, partial);
                }
            }
        }
    }

private:
    Bitmap m_bitmap;
    std::stack<ScissoringConfig, std::deque<ScissoringConfig>> m_scissors;
};

}  // namespace orvo::gfx
