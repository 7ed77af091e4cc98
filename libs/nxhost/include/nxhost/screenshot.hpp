#pragma once

#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/display.hpp"

namespace nxhost {

/** An RGBA8 picture, rows top to bottom, 4 bytes per pixel. */
struct Image {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> rgba;

    Image() = default;
    Image(u32 w, u32 h) : width(w), height(h), rgba(size_t(w) * h * 4) {}
    u8* at(u32 x, u32 y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const u8* at(u32 x, u32 y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    bool operator==(const Image&) const = default;
};

inline constexpr u32 ScreenWidth = 1920;
inline constexpr u32 ScreenHeight = 1080;

/**
 * De-tiles a block-linear RGBA 4444 buffer (@p stride bytes per row, height
 * padded to whole 128-row blocks) into @p width x @p height pixels; each
 * 4-bit channel v becomes v * 17. Nothing if the buffer is too short for
 * that or the stride is not whole 64-byte GOBs.
 */
std::optional<Image> detileRgba4444(const u8* data, size_t size, u32 width, u32 height, u32 stride);

/** A presented frame as a picture; nothing for a format other than RGBA 4444. */
std::optional<Image> frameImage(const PresentedFrame& frame);

/** The neutral stand-in for the game: a soft vertical gradient with a faint 60-pixel grid. */
Image defaultBackground(u32 width = ScreenWidth, u32 height = ScreenHeight);

/** Where a layer shows on the screen, as the display records it. */
struct LayerPlacement {
    s32 x = 0;
    s32 y = 0;
    u32 width = 0;
    u32 height = 0;
    u32 scalingMode = 2;  ///< ViScalingMode_FitToLayer
};

LayerPlacement placementOf(const LayerInfo& layer, u32 bufferWidth, u32 bufferHeight);

/**
 * Draws @p layer over @p screen in its placement, alpha-blended
 * (result = (src * a + dst * (255 - a) + 127) / 255, opaque). Scaling picks
 * the nearest source pixel to each target pixel's centre, so 448 -> 672
 * repeats every other column. FitToLayer stretches to the layer's size,
 * PreserveAspectRatio fits it centred, None draws the buffer unscaled at the
 * layer's corner; all clip to the layer and the screen.
 */
void composeLayer(Image& screen, const Image& layer, const LayerPlacement& placement);

/**
 * The screen as the display shows it: @p background (scaled to 1920 x 1080
 * by nearest pixel if its size differs; null: defaultBackground()) under
 * every layer that is on the default layer stack, not destroyed and has
 * presented a frame, lowest Z first (ties by layer id).
 */
Image screenImage(const Display& display, const Image* background = nullptr);

bool writePng(const std::filesystem::path& file, const Image& image, std::string* error);
std::optional<Image> readPng(const std::filesystem::path& file, std::string* error);

/** Nothing when the two are the same; else what differs: the sizes, or the first pixel in row order. */
std::optional<std::string> compareImages(const Image& expected, const Image& actual);

}  // namespace nxhost
