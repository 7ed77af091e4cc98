#pragma once

#include <switch/types.h>

#include <filesystem>
#include <functional>
#include <memory>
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

/**
 * A presented RGBA 4444 frame read one de-tiled row at a time, as frameImage() reads it whole.
 * Keeps the frame's pixels alive.
 */
class FrameRows {
public:
    /** Nothing for a format other than RGBA 4444 or a buffer that detileRgba4444() refuses. */
    static std::optional<FrameRows> of(const PresentedFrame& frame);

    u32 width() const { return m_width; }
    u32 height() const { return m_height; }
    /** Writes row @p y, width() * 4 bytes of RGBA8, to @p out. */
    void row(u32 y, u8* out) const;

private:
    FrameRows() = default;
    std::shared_ptr<const std::vector<u8>> m_pixels;
    u32 m_width = 0;
    u32 m_height = 0;
    u32 m_rowPixels = 0;
};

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

/**
 * The same screen one row at a time, for writing it without holding it: only each layer's
 * frame (which the display keeps anyway) and a row of it at a time. The layers and their
 * frames are taken when it is made; @p background must outlive it.
 */
class ScreenRows {
public:
    explicit ScreenRows(const Display& display, const Image* background = nullptr);
    ~ScreenRows();
    ScreenRows(ScreenRows&&) noexcept;
    ScreenRows& operator=(ScreenRows&&) noexcept;

    /** Writes row @p y, ScreenWidth * 4 bytes of RGBA8, to @p out; fastest top to bottom. */
    void row(u32 y, u8* out);

private:
    struct Layer;
    const Image* m_background = nullptr;
    std::vector<u32> m_backgroundColumns;  // the background's source column for each screen column
    std::vector<Layer> m_layers;
};

/** Fills row @p y of a picture: its width times 4 bytes of RGBA8. */
using RowFill = std::function<void(u32 y, u8* row)>;

/**
 * Writes a @p width x @p height RGBA8 PNG as @p fill gives its rows, top to bottom, so that
 * neither the picture nor the encoded file is ever held whole. Every row has the Sub filter and
 * the compression is light: screenshots are written often and compared by their pixels. The
 * same rows make the same file. On failure, a regular file left half written is removed and
 * @p error says what went wrong.
 */
bool writePng(const std::filesystem::path& file, u32 width, u32 height, const RowFill& fill, std::string* error);
bool writePng(const std::filesystem::path& file, const Image& image, std::string* error);
/**
 * The largest PNG file readPng() reads: 64 MiB, which a picture of PicturePixelLimit pixels
 * holds even at 16 bits a channel with alpha, stored without compression.
 */
inline constexpr u64 PictureFileLimit = u64(64) << 20;
/** The most pixels a decoded picture may have, in any shape: those of 3840 x 2160, twice the screen each way. */
inline constexpr u32 PictureLimitWidth = 3840;
inline constexpr u32 PictureLimitHeight = 2160;
inline constexpr u64 PicturePixelLimit = u64(PictureLimitWidth) * PictureLimitHeight;
/** How far a picture's image data may inflate past what its pixels take: some encoders leave zeros behind. */
inline constexpr u64 PictureDataSlack = u64(1) << 20;

/**
 * Why @p file cannot be a picture to read, from what the file system says of it: it is not a
 * regular file (a directory, a device, a pipe...) or it is larger than PictureFileLimit.
 * Nothing when it can be read, and when it cannot be looked at (readPng() then says why).
 */
std::optional<std::string> pictureFileUnfit(const std::filesystem::path& file);
/**
 * A PNG file's picture; nothing when it cannot be read or decoded, with @p error saying why.
 * Only a regular file is opened, and it is read up to PictureFileLimit.
 */
std::optional<Image> readPng(const std::filesystem::path& file, std::string* error);
/**
 * The picture of a PNG held in @p size bytes; nothing when it is not one, with @p error saying
 * why. Before anything is decoded, a picture of more than PicturePixelLimit pixels is refused,
 * and so is a chunk whose data runs past the end, image data that cannot make the picture's
 * pixels, or that inflates more than PictureDataSlack past them: no buffer is sized from what
 * the bytes claim before they are there.
 */
std::optional<Image> decodePng(const u8* bytes, size_t size, std::string* error);

/** Nothing when the two are the same; else what differs: the sizes, or the first pixel in row order. */
std::optional<std::string> compareImages(const Image& expected, const Image& actual);

}  // namespace nxhost
