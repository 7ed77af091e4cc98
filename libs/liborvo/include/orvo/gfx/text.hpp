// Text: drawing, measuring and shortening UTF-8 strings in the shared fonts, through the glyph cache.
// Glyphs are rasterised on first use and kept within a byte bound; their coverage is blended by table.
//
//   initFonts, sharedFontFor                 the fonts (orvo/gfx/fonts.hpp), loaded and asked
//   glyphCache ... setGlyphCacheLimit        the glyph cache (orvo/gfx/glyph_cache.hpp), its use and its bound
//   inkFor                                   the few text colours, prepared for every coverage
//   walkString, drawString, measureString    a string walked, drawn or measured
//   glyphReach, limitStringLength            how far glyphs reach; a string shortened to a width
#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>

#include "orvo/gfx/color.hpp"
#include "orvo/gfx/fonts.hpp"
#include "orvo/gfx/glyph_cache.hpp"
#include "orvo/gfx/painter.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/renderer.hpp"

namespace orvo::gfx {

inline Result Renderer::initFonts() {
    const Result res = m_fonts.load();
    if (R_FAILED(res)) return res;
    forgetGlyphs();  // a cached glyph's font was chosen among the fonts loaded before
    return 0;
}

/**
 * The shared font that draws @p codepoint: the first that has it or, where
 * none has it, the one whose missing-glyph shape is drawn.
 */
inline PlSharedFontType Renderer::sharedFontFor(u32 codepoint) { return m_fonts.sharedFontFor(codepoint); }

inline GlyphCache& Renderer::glyphCache() {
    static GlyphCache s_glyphCache;
    return s_glyphCache;
}

inline void Renderer::forgetGlyphs() { glyphCache().clear(); }

/** What the glyph cache holds, and its bound. */
struct Renderer::GlyphCacheUse {
    size_t glyphs = 0;
    size_t bitmapBytes = 0;
    size_t bytes = 0;  ///< what the bound counts: the bitmaps and the records
    size_t limit = 0;
    u64 evictions = 0;  ///< glyphs dropped to keep the bound, since the process began
};

inline Renderer::GlyphCacheUse Renderer::glyphCacheUse() {
    const GlyphCache& cache = glyphCache();
    return {cache.size(), cache.bitmapBytes(), cache.bytes(), cache.limit(), cache.evictions()};
}

inline void Renderer::setGlyphCacheLimit(size_t bytes) { glyphCache().setLimit(bytes); }

/** The ink of @p color; the few colours text comes in are prepared once. */
inline const Ink& Renderer::inkFor(Color color) {
    static Ink s_inks[4];
    static bool s_prepared[4] = {};
    static u32 s_next = 0;
    for (u32 i = 0; i < 4; i++) {
        if (s_prepared[i] && s_inks[i].color == color.rgba) return s_inks[i];
    }
    const u32 i = s_next++ % 4;
    s_inks[i].prepare(color);
    s_prepared[i] = true;
    return s_inks[i];
}

/**
 * Walks a UTF-8 string as drawString lays it out, rasterising glyphs on
 * first use, and calls @p visit(glyph, left, top) for each glyph it draws.
 * Returns what drawString returns; @p consumed, if given, receives how
 * many bytes the walk read.
 */
template <class Visit>
inline std::pair<u32, u32> Renderer::walkString(const char* string, bool monospace, s32 x, s32 y, float fontSize,
                                                ssize_t maxWidth, Visit&& visit, size_t* consumed) {
    auto& cache = glyphCache();

    s32 maxX = x;
    s32 currX = x;
    s32 currY = y;
    u32 i = 0;

    // No sequence runs over the NUL: it is no continuation byte.
    while (string[i] != '\0') {
        if (maxWidth > 0 && maxWidth < currX - x) break;

        u32 currCharacter = 0;
        const ssize_t codepointWidth = decode_utf8(&currCharacter, reinterpret_cast<const u8*>(string + i));
        if (codepointWidth <= 0) break;
        i += u32(codepointWidth);

        if (currCharacter == '\n') {
            maxX = std::max(currX, maxX);
            currX = x;
            currY = s32(float(currY) + fontSize);
            continue;
        }

        u32 fontBits;
        std::memcpy(&fontBits, &fontSize, sizeof fontBits);
        // The monospace flag has a bit of its own: in the size's sign bit it would hand a negative
        // size's glyphs to the monospace ones of the same positive size.
        const u64 key = (u64(currCharacter) << 33) | (monospace ? u64(1) << 32 : 0) | u64(fontBits);

        /* Rasterise on first use. */
        const Glyph* found = cache.find(key);
        if (found == nullptr) {
            Glyph glyph{};
            glyph.currFont = m_fonts.forCodepoint(currCharacter);
            glyph.currFontSize = stbtt_ScaleForPixelHeight(glyph.currFont, fontSize);
            stbtt_GetCodepointBitmapBoxSubpixel(glyph.currFont, int(currCharacter), glyph.currFontSize,
                                                glyph.currFontSize, 0, 0, &glyph.bounds[0], &glyph.bounds[1],
                                                &glyph.bounds[2], &glyph.bounds[3]);
            s32 leftSideBearing;
            stbtt_GetCodepointHMetrics(glyph.currFont, monospace ? 'W' : int(currCharacter), &glyph.xAdvance,
                                       &leftSideBearing);
            glyph.glyphBmp = stbtt_GetCodepointBitmap(glyph.currFont, glyph.currFontSize, glyph.currFontSize,
                                                      int(currCharacter), &glyph.width, &glyph.height, nullptr,
                                                      nullptr);
            found = cache.insert(key, glyph);
        }
        const Glyph& glyph = *found;

        if (glyph.glyphBmp != nullptr && fontSize > 0 && !std::iswspace(wint_t(currCharacter))) {
            visit(glyph, currX + glyph.bounds[0], currY + glyph.bounds[1]);
        }

        currX += s32(float(glyph.xAdvance) * glyph.currFontSize);
    }

    if (consumed != nullptr) *consumed = i;
    maxX = std::max(currX, maxX);
    return {u32(maxX - x), u32(currY - y)};
}

/**
 * Draws (and measures) a UTF-8 string with its first baseline at @p y.
 * Returns the width of its widest line and how far line feeds moved the
 * baseline. A colour with alpha 0 only measures. @p maxWidth > 0 stops
 * before a character that starts beyond it. Full coverage is written as
 * is; partial coverage blends.
 */
inline std::pair<u32, u32> Renderer::drawString(const char* string, bool monospace, s32 x, s32 y, float fontSize,
                                                Color color, ssize_t maxWidth) {
    auto nothing = [](const Glyph&, s32, s32) {};
    if (color.a == 0 || m_display.buffer() == nullptr) {
        return walkString(string, monospace, x, y, fontSize, maxWidth, nothing, nullptr);
    }
    Painter& p = painter();
    if (m_referencePath) {
        return walkString(
            string, monospace, x, y, fontSize, maxWidth,
            [&](const Glyph& glyph, s32 left, s32 top) { p.blitGlyphPerPixel(coverageOf(glyph), left, top, color); },
            nullptr);
    }

    const Bounds clip = p.clip();
    std::pair<u32, u32> size;
    if (m_records.recording && recordString(string, monospace, x, y, fontSize, color, maxWidth, clip, &size)) return size;

    const Ink& ink = inkFor(color);
    return walkString(
        string, monospace, x, y, fontSize, maxWidth,
        [&](const Glyph& glyph, s32 left, s32 top) { p.blitGlyph(coverageOf(glyph), left, top, ink, clip); },
        nullptr);
}

/**
 * What drawString returns for @p string, drawing nothing; @p consumed, if
 * given, receives how many bytes it reads: all, unless a malformed sequence
 * or, with @p maxWidth > 0, a character starting beyond it stops it.
 */
inline std::pair<u32, u32> Renderer::measureString(const char* string, bool monospace, float fontSize,
                                                   ssize_t maxWidth, size_t* consumed) {
    return walkString(string, monospace, 0, 0, fontSize, maxWidth, [](const Glyph&, s32, s32) {}, consumed);
}

/**
 * How far from its pen position a glyph's pixels may lie at @p fontSize:
 * every pixel of a character drawn with its pen at x is within columns
 * x − reach to x + reach − 1. From the fonts' bounding boxes, which hold
 * every glyph's; so a part of a line that far outside a clip need not be
 * drawn at all.
 */
inline s32 Renderer::glyphReach(float fontSize) {
    s32 reach = 0;
    const auto widen = [&](const stbtt_fontinfo& font) {
        if (font.data == nullptr) return;
        s32 x0, y0, x1, y1;
        stbtt_GetFontBoundingBox(&font, &x0, &y0, &x1, &y1);
        const float scale = stbtt_ScaleForPixelHeight(&font, fontSize);
        // A bitmap box runs from floor(x0 × scale) to ceil(x1 × scale), its last column one short.
        reach = std::max({reach, s32(std::ceil(-float(x0) * scale)), s32(std::ceil(float(x1) * scale))});
    };
    m_fonts.forEach(widen);
    return reach;
}

/** @p string cut before the character that reaches @p maxLength, followed by an ellipsis. */
inline std::string Renderer::limitStringLength(std::string string, bool monospace, float fontSize,
                                               s32 maxLength) {
    if (string.size() < 2) return string;

    s32 currX = 0;
    ssize_t strPos = 0;
    ssize_t codepointWidth;
    ssize_t cutPoint = 0;

    do {
        u32 currCharacter = 0;
        codepointWidth = decode_utf8(&currCharacter, reinterpret_cast<const u8*>(&string[size_t(strPos)]));
        if (codepointWidth <= 0) {
            cutPoint = strPos;
            break;
        }
        cutPoint = strPos;
        strPos += codepointWidth;

        stbtt_fontinfo* font = m_fonts.forCodepoint(currCharacter);
        s32 xAdvance = 0, leftSideBearing = 0;
        stbtt_GetCodepointHMetrics(font, monospace ? 'W' : int(currCharacter), &xAdvance, &leftSideBearing);
        currX += s32(float(xAdvance) * stbtt_ScaleForPixelHeight(font, fontSize));
    } while (string[size_t(strPos)] != '\0' && string[size_t(strPos)] != '\n' && currX < maxLength);

    return string.substr(0, size_t(cutPoint)) + "\xE2\x80\xA6";  // U+2026
}

}  // namespace orvo::gfx
