/*
 * Builds one opaque RGBA picture of the screen from the frames its layers last presented, and
 * writes, reads and compares such pictures as PNG. screenImage leads: it starts from a background,
 * sorts the layers, then decodes, places and blends each visible one in turn. Later layers cover
 * earlier ones, so the order decides the result. A layer whose frame is absent or cannot be
 * decoded is left out, and the rest is still drawn.
 */
#include "nxhost/screenshot.hpp"

#include <switch/display.h>
#include <switch/vi.h>

#include <algorithm>
#include <cmath>

#include "call.hpp"
#include "nxhost/block_linear.hpp"

// The PNG coder, private to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace nxhost {

std::optional<Image> detileRgba4444(const u8* data, size_t size, u32 width, u32 height, u32 stride) {
    if (data == nullptr || stride % 64 != 0 || u64(width) * 2 > stride) return std::nullopt;
    // The tiled layout spreads visible rows over whole blocks of 128 rows, so the buffer must hold
    // the height rounded up: 720 rows need 768 times the stride. The 64-bit product cannot wrap.
    const u64 needed = u64(stride) * ((u64(height) + 127) / 128 * 128);
    if (size < needed) return std::nullopt;

    Image image(width, height);
    // The stride counts bytes, while the offset function takes the row length in pixels of two
    // bytes.
    const u32 rowPixels = stride / 2;
    for (u32 y = 0; y < height; y++) {
        for (u32 x = 0; x < width; x++) {
            const u8* src = data + blockLinearOffset(x, y, rowPixels);
            const u16 px = u16(src[0] | (src[1] << 8));
            u8* dst = image.at(x, y);
            // Channel 0 sits in the lowest four bits. Multiplying by 17 spreads 0..15 over the
            // full byte range: 8 becomes 136 and 15 becomes 255.
            for (int c = 0; c < 4; c++) dst[c] = u8(((px >> (4 * c)) & 0xF) * 17);
        }
    }
    return image;
}

std::optional<Image> frameImage(const PresentedFrame& frame) {
    if (frame.format != PIXEL_FORMAT_RGBA_4444 || !frame.pixels) return std::nullopt;
    return detileRgba4444(frame.pixels->data(), frame.pixels->size(), frame.width, frame.height, frame.stride);
}

Image defaultBackground(u32 width, u32 height) {
    Image image(width, height);
    for (u32 y = 0; y < height; y++) {
        // Slate blue at the top to a darker one at the bottom.
        const u32 t = height > 1 ? y * 255 / (height - 1) : 0;
        // The colour runs from (70, 82, 100) at t = 0 to (40, 48, 64) at t = 255. A single-row
        // image keeps t at 0, which avoids dividing by zero.
        const u8 r = u8(70 - t * 30 / 255), g = u8(82 - t * 34 / 255), b = u8(100 - t * 36 / 255);
        for (u32 x = 0; x < width; x++) {
            const bool grid = x % 60 == 0 || y % 60 == 0;
            u8* px = image.at(x, y);
            px[0] = u8(r + (grid ? 14 : 0));
            px[1] = u8(g + (grid ? 14 : 0));
            px[2] = u8(b + (grid ? 14 : 0));
            px[3] = 255;
        }
    }
    return image;
}

LayerPlacement placementOf(const LayerInfo& layer, u32 bufferWidth, u32 bufferHeight) {
    LayerPlacement p;
    p.x = s32(std::lround(layer.x));
    p.y = s32(std::lround(layer.y));
    // Until a size is set the layer takes its buffer's size. A negative size becomes 0 and draws
    // nothing; cast directly to u32 it would turn into a huge one.
    p.width = layer.sizeSet ? u32(std::max(layer.width, 0)) : bufferWidth;
    p.height = layer.sizeSet ? u32(std::max(layer.height, 0)) : bufferHeight;
    p.scalingMode = layer.scalingMode;
    return p;
}

namespace {

/** The source index whose pixel lies nearest the centre of target pixel @p t (of @p targetSize). */
u32 nearest(u64 t, u64 targetSize, u32 sourceSize) { return u32((2 * t + 1) * sourceSize / (2 * targetSize)); }

/** Blends @p src scaled into the target rectangle, clipped to @p clip and the screen. */
void blendScaled(Image& screen, const Image& src, s64 tx, s64 ty, u64 tw, u64 th, s64 cx0, s64 cy0, s64 cx1,
                 s64 cy1) {
    // A zero target size would make nearest() divide by zero, and an empty source has no pixel to
    // read.
    if (tw == 0 || th == 0 || src.width == 0 || src.height == 0) return;
    // Starting no lower than the target's own corner keeps the offsets passed to nearest() from
    // going negative; starting no lower than 0 keeps the screen coordinates valid.
    const s64 x0 = std::max<s64>({tx, cx0, 0}), y0 = std::max<s64>({ty, cy0, 0});
    const s64 x1 = std::min<s64>({tx + s64(tw), cx1, s64(screen.width)});
    const s64 y1 = std::min<s64>({ty + s64(th), cy1, s64(screen.height)});
    for (s64 y = y0; y < y1; y++) {
        // Sampling at pixel centres keeps the index below the source size: four target rows over
        // two source rows read 0, 0, 1, 1, and two over four read 1, 3.
        const u32 sy = nearest(u64(y - ty), th, src.height);
        for (s64 x = x0; x < x1; x++) {
            const u8* s = src.at(nearest(u64(x - tx), tw, src.width), sy);
            u8* d = screen.at(u32(x), u32(y));
            const u32 a = s[3];
            // Adding 127 rounds the division to the nearest value. Alpha 0 leaves the screen's
            // colour as it was and alpha 255 replaces it.
            for (int c = 0; c < 3; c++) d[c] = u8((s[c] * a + d[c] * (255 - a) + 127) / 255);
            d[3] = 255;
        }
    }
}

/** An opaque copy of @p src at the screen's size; the background's own alpha does not matter. */
Image screenBackground(const Image& src) {
    if (src.width == 0 || src.height == 0) return defaultBackground();
    Image screen(ScreenWidth, ScreenHeight);
    for (u32 y = 0; y < ScreenHeight; y++) {
        // Each axis is scaled on its own, so a background of another shape than the screen is
        // stretched.
        const u32 sy = nearest(y, ScreenHeight, src.height);
        for (u32 x = 0; x < ScreenWidth; x++) {
            const u8* s = src.at(nearest(x, ScreenWidth, src.width), sy);
            u8* d = screen.at(x, y);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    return screen;
}

}  // namespace

void composeLayer(Image& screen, const Image& layer, const LayerPlacement& p) {
    // Widened to 64 bits so that the sums of position and size below cannot overflow.
    const s64 lx = p.x, ly = p.y, lw = p.width, lh = p.height;
    switch (p.scalingMode) {
        case ViScalingMode_None:
            // The buffer keeps its own size from the layer's top left corner: a larger one is
            // cropped to the layer, a smaller one leaves the rest uncovered.
            blendScaled(screen, layer, lx, ly, layer.width, layer.height, lx, ly, lx + lw, ly + lh);
            break;
        case ViScalingMode_PreserveAspectRatio: {
            if (layer.width == 0 || layer.height == 0) return;
            // The largest size of the buffer's shape that fits, centred.
            u64 w = lw, h = u64(lw) * layer.height / layer.width;
            // Full width is tried first. A 640x480 buffer in a 1280x720 layer would be 960 high,
            // so the height becomes 720, the width 960, and 160 pixels stay free on either side.
            if (h > u64(lh)) {
                h = lh;
                w = u64(lh) * layer.width / layer.height;
            }
            blendScaled(screen, layer, lx + (lw - s64(w)) / 2, ly + (lh - s64(h)) / 2, w, h, lx, ly, lx + lw, ly + lh);
            break;
        }
        default: blendScaled(screen, layer, lx, ly, lw, lh, lx, ly, lx + lw, ly + lh); break;
    }
}

Image screenImage(const Display& display, const Image* background) {
    Image screen = background != nullptr ? screenBackground(*background) : defaultBackground();

    std::vector<LayerInfo> layers = display.layers();
    std::stable_sort(layers.begin(), layers.end(), [](const LayerInfo& a, const LayerInfo& b) {
        // Layers of equal z are ordered by id, so the higher id ends up on top.
        return a.z != b.z ? a.z < b.z : a.id < b.id;
    });
    for (const LayerInfo& layer : layers) {
        const bool onScreen = std::find(layer.stacks.begin(), layer.stacks.end(), u32(ViLayerStack_Default)) !=
                              layer.stacks.end();
        if (layer.destroyed || !onScreen) continue;
        std::optional<PresentedFrame> frame = display.lastFrame(layer.id);
        if (!frame) continue;
        std::optional<Image> image = frameImage(*frame);
        if (!image) continue;
        composeLayer(screen, *image, placementOf(layer, image->width, image->height));
    }
    return screen;
}

bool writePng(const std::filesystem::path& file, const Image& image, std::string* error) {
    // The PNG writer gets only a bare pointer and would read past a buffer shorter than four bytes
    // a pixel.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4) {
        *error = "empty or inconsistent image";
        return false;
    }
    // Light compression: screenshots are written often and compared by their pixels.
    stbi_write_png_compression_level = 2;
    // One fixed filter for every row spares the writer from trying them all. PNG is lossless, so
    // the pixels do not change.
    stbi_write_force_png_filter = 1;
    if (stbi_write_png(file.c_str(), int(image.width), int(image.height), 4, image.rgba.data(),
                       int(image.width * 4)) == 0) {
        *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::optional<Image> readPng(const std::filesystem::path& file, std::string* error) {
    int w = 0, h = 0, channels = 0;
    // The last argument has the pixels converted to four channels whatever the file holds, which
    // the copy below relies on.
    u8* data = stbi_load(file.c_str(), &w, &h, &channels, 4);
    if (data == nullptr) {
        *error = "cannot read " + file.string() + ": " + stbi_failure_reason();
        return std::nullopt;
    }
    Image image{u32(w), u32(h)};
    std::copy(data, data + image.rgba.size(), image.rgba.begin());
    stbi_image_free(data);
    return image;
}

// Returns nothing when the images are equal, otherwise a text about the first difference in row
// order. Alpha counts like the colours, with no tolerance.
std::optional<std::string> compareImages(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return format("size %ux%u, expected %ux%u", actual.width, actual.height, expected.width, expected.height);
    }
    for (u32 y = 0; y < expected.height; y++) {
        for (u32 x = 0; x < expected.width; x++) {
            const u8* e = expected.at(x, y);
            const u8* a = actual.at(x, y);
            if (std::equal(e, e + 4, a)) continue;
            return format("pixel (%u, %u) is rgba(%u, %u, %u, %u), expected rgba(%u, %u, %u, %u)", x, y, a[0], a[1],
                          a[2], a[3], e[0], e[1], e[2], e[3]);
        }
    }
    return std::nullopt;
}

}  // namespace nxhost
