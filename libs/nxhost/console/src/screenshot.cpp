#include "nxhost/screenshot.hpp"

#include <switch/display.h>
#include <switch/vi.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "format.hpp"
#include "nxhost/block_linear.hpp"

namespace nxhost {

namespace {

/** Whether a block-linear RGBA 4444 buffer holds @p width x @p height pixels at @p stride bytes a row. */
bool tiledBufferHolds(const u8* data, size_t size, u32 width, u32 height, u32 stride) {
    if (data == nullptr || stride % 64 != 0 || u64(width) * 2 > stride) return false;
    return size >= u64(stride) * ((u64(height) + 127) / 128 * 128);
}

/** Row @p y of a checked buffer (rowPixels = stride / 2), each 4-bit channel v widened to v * 17. */
void detileRow(const u8* data, u32 width, u32 rowPixels, u32 y, u8* out) {
    for (u32 x = 0; x < width; x++) {
        const u8* src = data + blockLinearOffset(x, y, rowPixels);
        const u16 px = u16(src[0] | (src[1] << 8));
        for (int c = 0; c < 4; c++) out[x * 4 + c] = u8(((px >> (4 * c)) & 0xF) * 17);
    }
}

}  // namespace

std::optional<Image> detileRgba4444(const u8* data, size_t size, u32 width, u32 height, u32 stride) {
    if (!tiledBufferHolds(data, size, width, height, stride)) return std::nullopt;
    Image image(width, height);
    for (u32 y = 0; y < height; y++) detileRow(data, width, stride / 2, y, image.at(0, y));
    return image;
}

std::optional<FrameRows> FrameRows::of(const PresentedFrame& frame) {
    if (frame.format != PIXEL_FORMAT_RGBA_4444 || !frame.pixels ||
        !tiledBufferHolds(frame.pixels->data(), frame.pixels->size(), frame.width, frame.height, frame.stride)) {
        return std::nullopt;
    }
    FrameRows rows;
    rows.m_pixels = frame.pixels;
    rows.m_width = frame.width;
    rows.m_height = frame.height;
    rows.m_rowPixels = frame.stride / 2;
    return rows;
}

void FrameRows::row(u32 y, u8* out) const { detileRow(m_pixels->data(), m_width, m_rowPixels, y, out); }

std::optional<Image> frameImage(const PresentedFrame& frame) {
    std::optional<FrameRows> rows = FrameRows::of(frame);
    if (!rows) return std::nullopt;
    Image image(rows->width(), rows->height());
    for (u32 y = 0; y < image.height; y++) rows->row(y, image.at(0, y));
    return image;
}

namespace {

/** Row @p y of the neutral background: slate blue at the top to a darker one at the bottom, a faint grid. */
void defaultBackgroundRow(u32 y, u32 width, u32 height, u8* out) {
    const u32 t = height > 1 ? y * 255 / (height - 1) : 0;
    const u8 r = u8(70 - t * 30 / 255), g = u8(82 - t * 34 / 255), b = u8(100 - t * 36 / 255);
    for (u32 x = 0; x < width; x++) {
        const u8 grid = x % 60 == 0 || y % 60 == 0 ? 14 : 0;
        u8* px = out + size_t(x) * 4;
        px[0] = u8(r + grid);
        px[1] = u8(g + grid);
        px[2] = u8(b + grid);
        px[3] = 255;
    }
}

}  // namespace

Image defaultBackground(u32 width, u32 height) {
    Image image(width, height);
    for (u32 y = 0; y < height; y++) defaultBackgroundRow(y, width, height, image.at(0, y));
    return image;
}

LayerPlacement placementOf(const LayerInfo& layer, u32 bufferWidth, u32 bufferHeight) {
    LayerPlacement p;
    p.x = s32(std::lround(layer.x));
    p.y = s32(std::lround(layer.y));
    p.width = layer.sizeSet ? u32(std::max(layer.width, 0)) : bufferWidth;
    p.height = layer.sizeSet ? u32(std::max(layer.height, 0)) : bufferHeight;
    p.scalingMode = layer.scalingMode;
    return p;
}

namespace {

/** The source index whose pixel lies nearest the centre of target pixel @p t (of @p targetSize). */
u32 nearest(u64 t, u64 targetSize, u32 sourceSize) { return u32((2 * t + 1) * sourceSize / (2 * targetSize)); }

/**
 * Where a source picture lands on a screen: scaled to its target rectangle, drawn in the part
 * of it inside the layer and the screen (rows y0 to y1, columns x0 to x1, ends excluded).
 */
struct Landing {
    s64 tx = 0, ty = 0;
    u64 tw = 0, th = 0;
    s64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    u32 sourceHeight = 0;
    std::vector<u32> columns;  // the source column of each drawn screen column, from x0

    bool covers(u32 y) const { return s64(y) >= y0 && s64(y) < y1; }
    u32 sourceRow(u32 y) const { return nearest(u64(s64(y) - ty), th, sourceHeight); }
};

/** Nothing when none of it shows. */
std::optional<Landing> landing(const LayerPlacement& p, u32 sourceWidth, u32 sourceHeight, u32 screenWidth,
                               u32 screenHeight) {
    if (sourceWidth == 0 || sourceHeight == 0) return std::nullopt;
    const s64 lx = p.x, ly = p.y, lw = p.width, lh = p.height;
    Landing l;
    l.tx = lx;
    l.ty = ly;
    l.tw = u64(lw);
    l.th = u64(lh);
    switch (p.scalingMode) {
        case ViScalingMode_None:
            l.tw = sourceWidth;
            l.th = sourceHeight;
            break;
        case ViScalingMode_PreserveAspectRatio: {
            // The largest size of the buffer's shape that fits, centred.
            u64 w = u64(lw), h = u64(lw) * sourceHeight / sourceWidth;
            if (h > u64(lh)) {
                h = u64(lh);
                w = u64(lh) * sourceWidth / sourceHeight;
            }
            l.tx = lx + (lw - s64(w)) / 2;
            l.ty = ly + (lh - s64(h)) / 2;
            l.tw = w;
            l.th = h;
            break;
        }
        default: break;
    }
    if (l.tw == 0 || l.th == 0) return std::nullopt;
    l.x0 = std::max<s64>({l.tx, lx, 0});
    l.y0 = std::max<s64>({l.ty, ly, 0});
    l.x1 = std::min<s64>({l.tx + s64(l.tw), lx + lw, s64(screenWidth)});
    l.y1 = std::min<s64>({l.ty + s64(l.th), ly + lh, s64(screenHeight)});
    if (l.x0 >= l.x1 || l.y0 >= l.y1) return std::nullopt;
    l.sourceHeight = sourceHeight;
    l.columns.resize(size_t(l.x1 - l.x0));
    for (s64 x = l.x0; x < l.x1; x++) l.columns[size_t(x - l.x0)] = nearest(u64(x - l.tx), l.tw, sourceWidth);
    return l;
}

/** Blends a source row over a screen row where @p l says (result = (src * a + dst * (255 - a) + 127) / 255, opaque). */
void blendRow(u8* screenRow, const u8* sourceRow, const Landing& l) {
    u8* d = screenRow + l.x0 * 4;
    for (u32 column : l.columns) {
        const u8* s = sourceRow + size_t(column) * 4;
        const u32 a = s[3];
        for (int c = 0; c < 3; c++) d[c] = u8((s[c] * a + d[c] * (255 - a) + 127) / 255);
        d[3] = 255;
        d += 4;
    }
}

}  // namespace

void composeLayer(Image& screen, const Image& layer, const LayerPlacement& p) {
    std::optional<Landing> l = landing(p, layer.width, layer.height, screen.width, screen.height);
    if (!l) return;
    for (s64 y = l->y0; y < l->y1; y++) blendRow(screen.at(0, u32(y)), layer.at(0, l->sourceRow(u32(y))), *l);
}

struct ScreenRows::Layer {
    FrameRows frame;
    Landing landing;
    std::vector<u8> row;  // the frame's row last read
    u32 rowIndex = UINT32_MAX;
};

ScreenRows::ScreenRows(const Display& display, const Image* background) {
    if (background != nullptr && background->width != 0 && background->height != 0) {
        m_background = background;
        m_backgroundColumns.resize(ScreenWidth);
        for (u32 x = 0; x < ScreenWidth; x++) m_backgroundColumns[x] = nearest(x, ScreenWidth, background->width);
    }

    std::vector<LayerInfo> layers = display.layers();
    std::stable_sort(layers.begin(), layers.end(), [](const LayerInfo& a, const LayerInfo& b) {
        return a.z != b.z ? a.z < b.z : a.id < b.id;
    });
    for (const LayerInfo& layer : layers) {
        const bool onScreen = std::find(layer.stacks.begin(), layer.stacks.end(), u32(ViLayerStack_Default)) !=
                              layer.stacks.end();
        if (layer.destroyed || !onScreen) continue;
        std::optional<PresentedFrame> presented = display.lastFrame(layer.id);
        if (!presented) continue;
        std::optional<FrameRows> frame = FrameRows::of(*presented);
        if (!frame) continue;
        std::optional<Landing> l = landing(placementOf(layer, frame->width(), frame->height()), frame->width(),
                                           frame->height(), ScreenWidth, ScreenHeight);
        if (!l) continue;
        const size_t rowBytes = size_t(frame->width()) * 4;
        m_layers.push_back(Layer{std::move(*frame), std::move(*l), std::vector<u8>(rowBytes)});
    }
}

ScreenRows::~ScreenRows() = default;
ScreenRows::ScreenRows(ScreenRows&&) noexcept = default;
ScreenRows& ScreenRows::operator=(ScreenRows&&) noexcept = default;

void ScreenRows::row(u32 y, u8* out) {
    if (m_background == nullptr) {
        defaultBackgroundRow(y, ScreenWidth, ScreenHeight, out);
    } else {
        // An opaque copy at the screen's size: the background's own alpha does not matter.
        const u8* src = m_background->at(0, nearest(y, ScreenHeight, m_background->height));
        for (u32 x = 0; x < ScreenWidth; x++) {
            std::memcpy(out + size_t(x) * 4, src + size_t(m_backgroundColumns[x]) * 4, 3);
            out[size_t(x) * 4 + 3] = 255;
        }
    }
    for (Layer& layer : m_layers) {
        if (!layer.landing.covers(y)) continue;
        // Scaled up, neighbouring screen rows share a frame row: it is de-tiled once.
        const u32 sourceRow = layer.landing.sourceRow(y);
        if (sourceRow != layer.rowIndex) {
            layer.frame.row(sourceRow, layer.row.data());
            layer.rowIndex = sourceRow;
        }
        blendRow(out, layer.row.data(), layer.landing);
    }
}

Image screenImage(const Display& display, const Image* background) {
    Image screen(ScreenWidth, ScreenHeight);
    ScreenRows rows(display, background);
    for (u32 y = 0; y < ScreenHeight; y++) rows.row(y, screen.at(0, y));
    return screen;
}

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
