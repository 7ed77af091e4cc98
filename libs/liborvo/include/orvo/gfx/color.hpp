// Colours and blending: the 4444 pixel, the blend by table, and a colour prepared for glyph coverage.
#pragma once

#include <switch.h>

#include <algorithm>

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

/** Blending by look-up: what blendChannel computes, for every input. */
inline constexpr BlendTable Blend = makeBlendTable();

/** One channel of @p dst blended over @p src with @p alpha, in single precision and truncated. */
inline u8 blendChannel(u8 src, u8 dst, u8 alpha) {
    const u8 oneMinusAlpha = 0x0F - alpha;
    return u8(float(dst * alpha + src * oneMinusAlpha) / 15.0F);
}

/** @p color blended over @p old: the channels by table, the alphas added up. */
inline u16 blendOver(u16 old, Color color) {
    const auto& t = Blend.channel[color.a];
    return u16(t[color.r][old & 0xF] | t[color.g][(old >> 4) & 0xF] << 4 | t[color.b][(old >> 8) & 0xF] << 8 |
               std::min<u32>((old >> 12) + color.a, 15) << 12);
}

/**
 * A text colour ready for glyphs: for each coverage, what blending it over
 * each old channel value gives, shifted into place.
 */
struct Ink {
    void prepare(Color c) {
        color = c.rgba;
        for (u32 coverage = 1; coverage < 15; coverage++) {
            // The colour's alpha scaled by the coverage, in single precision as the per-pixel path has it.
            const u32 alpha = u32((float(c.a) / 0xF) * float(coverage));
            const auto& t = Blend.channel[alpha];
            for (u32 v = 0; v < 16; v++) {
                red[coverage][v] = t[c.r][v];
                green[coverage][v] = u16(t[c.g][v] << 4);
                blue[coverage][v] = u16(t[c.b][v] << 8);
                alphas[coverage][v] = u16(std::min<u32>(v + alpha, 15) << 12);
            }
        }
    }

    /** One pixel of coverage 1 to 15. */
    void put(u16& pixel, u32 coverage) const {
        if (coverage == 0xF) {
            pixel = color;
            return;
        }
        const u32 old = pixel;
        pixel = red[coverage][old & 0xF] | green[coverage][(old >> 4) & 0xF] | blue[coverage][(old >> 8) & 0xF] |
                alphas[coverage][old >> 12];
    }

    u16 color = 0;
    u16 red[15][16], green[15][16], blue[15][16], alphas[15][16];
};

}  // namespace gfx

}  // namespace orvo
