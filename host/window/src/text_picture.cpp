/*
 * Renders lines of text into a new image: a box of one colour with the glyphs blended over it. A
 * first pass over the lines measures the widest one, which fixes the image's size; a second pass
 * draws them with the same advances, so that the text fits what was measured. A font that cannot
 * be read or parsed gives no picture.
 */
#include "velkorhost/text_picture.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

// The glyph rasteriser, private to this file: the front end must not depend
// on the copy that a program links with its framework.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace velkorhost {

std::optional<nxhost::Image> textPicture(const std::filesystem::path& font, const std::vector<std::string>& lines,
                                         const TextStyle& style) {
    std::ifstream in(font, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    if (data.empty() || stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)) == 0) {
        return std::nullopt;
    }
    const float scale = stbtt_ScaleForPixelHeight(&info, style.pixelHeight);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int baseline = int(std::lround(ascent * scale));
    // The descent is negative below the baseline, so subtracting it adds to the height: 800, -200
    // and a gap of 100 make 1100 font units before scaling.
    const int lineHeight = int(std::lround((ascent - descent + gap) * scale));

    // Measure, then draw each line's glyphs at their advance.
    auto advanceOf = [&](unsigned char c) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        return advance * scale;
    };
    float widest = 0;
    for (const std::string& line : lines) {
        float w = 0;
        for (unsigned char c : line) w += advanceOf(c);
        widest = std::max(widest, w);
    }
    const u32 pad = style.padding;
    nxhost::Image image(u32(std::ceil(widest)) + 2 * pad, u32(lineHeight * lines.size()) + 2 * pad);
    for (u32 y = 0; y < image.height; y++) {
        for (u32 x = 0; x < image.width; x++) std::copy(style.box, style.box + 4, image.at(x, y));
    }

    for (size_t row = 0; row < lines.size(); row++) {
        float penX = float(pad);
        const int baseY = int(pad) + int(row) * lineHeight + baseline;
        for (unsigned char c : lines[row]) {
            int w = 0, h = 0, xoff = 0, yoff = 0;
            unsigned char* glyph = stbtt_GetCodepointBitmap(&info, scale, scale, c, &w, &h, &xoff, &yoff);
            for (int gy = 0; gy < h; gy++) {
                for (int gx = 0; gx < w; gx++) {
                    // The pen keeps its fraction and is rounded only here, so rounding errors do
                    // not add up along a line. Glyphs may reach past their advance, hence the
                    // bounds test on each pixel.
                    const int x = int(std::lround(penX)) + xoff + gx, y = baseY + yoff + gy;
                    if (x < 0 || y < 0 || u32(x) >= image.width || u32(y) >= image.height) continue;
                    // Coverage blends the text colour over the box.
                    const u32 a = glyph[gy * w + gx] * style.text[3] / 255;
                    u8* d = image.at(u32(x), u32(y));
                    // Adding 127 rounds to nearest. White text over a black box at a = 128 gives
                    // (255 * 128 + 127) / 255 = 128.
                    for (int ch = 0; ch < 3; ch++) d[ch] = u8((style.text[ch] * a + d[ch] * (255 - a) + 127) / 255);
                    // The larger alpha wins, so a glyph's faint edge never makes the box more
                    // transparent: 220 under 128 stays 220.
                    d[3] = u8(std::max<u32>(d[3], a));
                }
            }
            stbtt_FreeBitmap(glyph, nullptr);
            penX += advanceOf(c);
        }
    }
    return image;
}

}  // namespace velkorhost
