// The renderer's pixel operations: opacity, pixels, rectangles, circles, the fill and the clip stack,
// drawn by its painter on the buffer being drawn, or recorded while the frame records.
//
//   a, setOpacity, getOpacity                the fade's opacity
//   framebuffer, painter                     the buffer being drawn as a bitmap, and its painter
//   getPixelOffset, setPixel ... setPixelBlendDst   single pixels
//   enableScissoring, disableScissoring      the clip stack
//   drawRect ... clearScreen                 the operations: recorded, or drawn at once by the
//                                            fast or the per-pixel path
#pragma once

#include <switch.h>

#include <algorithm>

#include "orvo/gfx/color.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/painter.hpp"
#include "orvo/gfx/renderer.hpp"

namespace orvo::gfx {

/** @p c with its alpha scaled by the global opacity. */
inline Color Renderer::a(Color c) {
    c.a = u8(float(c.a) * s_opacity);
    return c;
}

inline void Renderer::setOpacity(float opacity) { s_opacity = std::min(opacity, 1.0f); }
inline float Renderer::getOpacity() { return s_opacity; }

inline Bitmap Renderer::framebuffer() const {
    const s32 width = s32(cfg::FramebufferWidth);
    return Bitmap{static_cast<u16*>(m_display.buffer()), width, s32(cfg::FramebufferHeight),
                  Bitmap::strideFor(width, Layout::BlockLinear), Layout::BlockLinear, m_display.bufferSize()};
}

// The geometry and the buffer are taken anew each time: either may change between two calls.
inline Painter& Renderer::painter() {
    m_painter.setBitmap(framebuffer());
    return m_painter;
}

/** Index of pixel (x, y) in the block-linear buffer, or UINT32_MAX outside the clip. */
inline u32 Renderer::getPixelOffset(s32 x, s32 y) { return painter().clippedIndex(x, y); }

inline void Renderer::setPixel(s32 x, s32 y, Color color) {
    Painter& p = painter();
    const u32 offset = p.drawableIndex(x, y);
    if (offset == UINT32_MAX) return;
    if (m_records.recording && record(DrawOp::Kind::Pixel, color, {x, y, x, y}, {x, y, x, y}) != nullptr) return;
    if (m_display.buffer() == nullptr) return;
    p.setPixelAt(offset, color);
}

inline u8 Renderer::blendColor(u8 src, u8 dst, u8 alpha) { return blendChannel(src, dst, alpha); }

/** Blends @p color over the pixel; the alphas add up. */
inline void Renderer::setPixelBlendDst(s32 x, s32 y, Color color) {
    Painter& p = painter();
    const u32 offset = p.drawableIndex(x, y);
    if (offset == UINT32_MAX) return;
    if (m_records.recording && record(DrawOp::Kind::BlendPixel, color, {x, y, x, y}, {x, y, x, y}) != nullptr) return;
    if (m_display.buffer() == nullptr) return;
    p.blendPixelAt(offset, color);
}

/** Pushes a clip rectangle; it replaces the one in force, it is not intersected with it. */
inline void Renderer::enableScissoring(s32 x, s32 y, s32 w, s32 h) { m_painter.pushScissor(x, y, w, h); }
inline void Renderer::disableScissoring() { m_painter.popScissor(); }

/* The operations: recorded while the frame records, else drawn at once by the fast or the per-pixel path. */

/** Blends @p color over every pixel of the rectangle: the pixels setPixelBlendDst gives. */
inline void Renderer::drawRect(s32 x, s32 y, s32 w, s32 h, Color color) {
    if (w <= 0 || h <= 0) return;
    Painter& p = painter();
    if (m_referencePath) {
        if (m_display.buffer() != nullptr) p.drawRectPerPixel(x, y, w, h, color);
        return;
    }
    const Bounds area = p.visibleArea(x, y, w, h);
    if (area.empty() || color.a == 0) return;
    if (m_records.recording && record(DrawOp::Kind::Rect, color, area, area) != nullptr) return;
    if (m_display.buffer() == nullptr) return;
    p.paintArea(area, color);
}

inline void Renderer::drawCircle(s32 centerX, s32 centerY, u16 radius, bool filled, Color color) {
    Painter& p = painter();
    if (m_referencePath) {
        if (m_display.buffer() != nullptr) p.drawCirclePerPixel(centerX, centerY, radius, filled, color);
        return;
    }
    const Bounds clip = p.clip();
    const Bounds box = Painter::discBox(centerX, centerY, radius, clip);
    if (box.empty() || color.a == 0) return;
    if (m_records.recording) {
        if (DrawOp* op = record(DrawOp::Kind::Circle, color, clip, box)) {
            op->params.flag = filled;
            op->params.x = centerX;
            op->params.y = centerY;
            op->params.radius = radius;
            return;
        }
    }
    if (m_display.buffer() == nullptr) return;
    p.discWithin(centerX, centerY, radius, filled, color, clip);
}

/** Writes @p color to every slot of the buffer, padding included, without clipping. */
inline void Renderer::fillScreen(Color color) {
    Painter& p = painter();
    if (m_referencePath) {
        if (m_display.buffer() != nullptr) p.fillPerPixel(color.rgba);
        return;
    }
    const Bounds all = p.bitmap().bounds();
    if (m_records.recording && record(DrawOp::Kind::Fill, color, all, all) != nullptr) return;
    if (m_display.buffer() == nullptr) return;
    p.fill(color.rgba);
}

inline void Renderer::clearScreen() { fillScreen(Color(0x0000)); }

}  // namespace orvo::gfx
