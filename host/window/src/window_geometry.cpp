/*
 * Works out where the screen, touches and display layers land, from sizes alone and without
 * keeping state. screenViewport() yields the letterboxed area of a window, and windowToTouch()
 * takes such an area to turn a window pixel into a touch. layerDraw() pairs a layer's drawing
 * rectangle with the one that clips it.
 */
#include "velkorhost/window_geometry.hpp"

#include <switch/vi.h>

#include <algorithm>
#include <cmath>

namespace velkorhost {

Rect screenViewport(s32 width, s32 height) {
    if (width <= 0 || height <= 0) return {};
    const s64 sw = nxhost::ScreenWidth, sh = nxhost::ScreenHeight;
    Rect r;
    // Cross-multiplied, so the shapes compare without rounding. Were the screen 1280 by 720, a
    // 1000 by 1000 window would give width 1000, height 562 and y 219.
    if (s64(width) * sh <= s64(height) * sw) {
        r.w = width;
        r.h = s32(std::max<s64>(1, s64(width) * sh / sw));
    } else {
        r.h = height;
        r.w = s32(std::max<s64>(1, s64(height) * sw / sh));
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

std::optional<nxhost::TouchPoint> windowToTouch(s32 x, s32 y, const Rect& viewport) {
    if (viewport.w <= 0 || viewport.h <= 0) return std::nullopt;
    // The right and bottom edges are exclusive, and the offsets cast to u64 below cannot be
    // negative past this test.
    if (x < viewport.x || y < viewport.y || x >= viewport.x + viewport.w || y >= viewport.y + viewport.h) {
        return std::nullopt;
    }
    // The window pixel's centre, in touch units; exact integer arithmetic so
    // that at scale 1 every screen pixel lands on the buffer pixel shown there.
    const u64 tx = (2 * u64(x - viewport.x) + 1) * nxhost::InputDevice::TouchWidth / (2 * u64(viewport.w));
    const u64 ty = (2 * u64(y - viewport.y) + 1) * nxhost::InputDevice::TouchHeight / (2 * u64(viewport.h));
    return nxhost::TouchPoint{0, u32(tx), u32(ty)};
}

double windowScale(double requested, s32 desktopWidth, s32 desktopHeight) {
    if (requested > 0) return requested;
    if (desktopWidth <= 0 || desktopHeight <= 0) return 1;
    const double fit = std::min(0.9 * desktopWidth / nxhost::ScreenWidth, 0.9 * desktopHeight / nxhost::ScreenHeight);
    // Enlarging uses whole factors, so 2.7 becomes 2, while a fit of 0.6 stays as it is.
    return fit >= 1 ? std::floor(fit) : fit;
}

LayerDraw layerDraw(const nxhost::LayerPlacement& p, u32 bufferWidth, u32 bufferHeight) {
    const Rect layer{p.x, p.y, s32(p.width), s32(p.height)};
    switch (p.scalingMode) {
        case ViScalingMode_None:
            return {Rect{p.x, p.y, s32(bufferWidth), s32(bufferHeight)}, layer};
        case ViScalingMode_PreserveAspectRatio: {
            if (bufferWidth == 0 || bufferHeight == 0) return {Rect{}, layer};
            // The largest size of the buffer's shape that fits, centred.
            s64 w = p.width, h = s64(p.width) * bufferHeight / bufferWidth;
            // A 100 by 200 buffer in a 300 by 300 layer first gets height 600, then 300 with width
            // 150, starting 75 in.
            if (h > s64(p.height)) {
                h = p.height;
                w = s64(p.height) * bufferWidth / bufferHeight;
            }
            return {Rect{s32(p.x + (s64(p.width) - w) / 2), s32(p.y + (s64(p.height) - h) / 2), s32(w), s32(h)}, layer};
        }
        default:
            return {layer, layer};
    }
}

}  // namespace velkorhost
