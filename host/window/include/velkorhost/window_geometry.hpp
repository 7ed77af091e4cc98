#pragma once

#include <switch/types.h>

#include <optional>

#include "nxhost/input.hpp"
#include "nxhost/screenshot.hpp"

namespace velkorhost {

/** A rectangle in pixels: corner, width, height. */
struct Rect {
    s32 x = 0;
    s32 y = 0;
    s32 w = 0;
    s32 h = 0;
    bool operator==(const Rect&) const = default;
};

/** Where the 1920 x 1080 screen shows in a window of @p width x @p height: as large as fits, centred. */
Rect screenViewport(s32 width, s32 height);

/**
 * The touch point under window point (@p x, @p y) when the screen shows in
 * @p viewport; nothing outside it. The screen's 1920 x 1080 map to the
 * 1280 x 720 touch space by 2/3, so over the panel (448 x 720 pixels shown
 * at 672 x 1080) the point is the framebuffer pixel drawn there.
 */
std::optional<nxhost::TouchPoint> windowToTouch(s32 x, s32 y, const Rect& viewport);

/**
 * The window's scale: @p requested when given (non-zero), else the largest
 * that fits 90% of the desktop's usable area, in whole steps above 1 so that
 * big desktops show sharp pixels.
 */
double windowScale(double requested, s32 desktopWidth, s32 desktopHeight);

/** How a layer's buffer is drawn on the screen: its target rectangle and the clip. */
struct LayerDraw {
    Rect target;
    Rect clip;
};

/** The drawing of a @p bufferWidth x @p bufferHeight buffer placed as @p placement, as nxhost composes it. */
LayerDraw layerDraw(const nxhost::LayerPlacement& placement, u32 bufferWidth, u32 bufferHeight);

}  // namespace velkorhost
