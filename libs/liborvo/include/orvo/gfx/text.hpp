// Text: the shared fonts, the glyph cache, and drawing, measuring and shortening UTF-8 strings.
#pragma once

#include <stb_truetype.h>
#include <switch.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>

#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/renderer.hpp"

namespace orvo::gfx {

inline Result Renderer::initFonts() {
    static PlFontData stdFontData, localFontData, extFontData;

    Result res = plGetSharedFontByType(&stdFontData, PlSharedFontType_Standard);
    if (R_FAILED(res)) return res;
    u8* fontBuffer = static_cast<u8*>(stdFontData.address);
    stbtt_InitFont(&m_stdFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));

    u64 languageCode = 0;
    if (R_SUCCEEDED(setGetSystemLanguage(&languageCode))) {
        SetLanguage setLanguage;
        res = setMakeLanguage(languageCode, &setLanguage);
        if (R_FAILED(res)) return res;

        m_hasLocalFont = true;
        switch (setLanguage) {
            case SetLanguage_ZHCN:
            case SetLanguage_ZHHANS:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_ChineseSimplified);
                break;
            case SetLanguage_KO:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_KO);
                break;
            case SetLanguage_ZHTW:
            case SetLanguage_ZHHANT:
                res = plGetSharedFontByType(&localFontData, PlSharedFontType_ChineseTraditional);
                break;
            default:
                m_hasLocalFont = false;
                break;
        }
        if (R_FAILED(res)) return res;

        if (m_hasLocalFont) {
            fontBuffer = static_cast<u8*>(localFontData.address);
            stbtt_InitFont(&m_localFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));
        }
    }

    res = plGetSharedFontByType(&extFontData, PlSharedFontType_NintendoExt);
    if (R_FAILED(res)) return res;
    fontBuffer = static_cast<u8*>(extFontData.address);
    stbtt_InitFont(&m_extFont, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0));

    return 0;
}

inline stbtt_fontinfo* Renderer::fontForCodepoint(u32 codepoint) {
    if (stbtt_FindGlyphIndex(&m_extFont, int(codepoint)) != 0) return &m_extFont;
    if (m_hasLocalFont && stbtt_FindGlyphIndex(&m_stdFont, int(codepoint)) == 0) return &m_localFont;
    return &m_stdFont;
}

struct Renderer::Glyph {
    stbtt_fontinfo* currFont;
    float currFontSize;
    s32 bounds[4];
    s32 xAdvance;
    u8* glyphBmp;
    s32 width, height;
};

/** The glyph cache; it lives until the process ends and frees the bitmaps then. */
class Renderer::GlyphCache {
public:
    ~GlyphCache() {
        for (auto& [key, glyph] : m_glyphs) stbtt_FreeBitmap(glyph.glyphBmp, nullptr);
    }
    std::unordered_map<u64, Glyph>& map() { return m_glyphs; }

private:
    std::unordered_map<u64, Glyph> m_glyphs;
};

inline std::unordered_map<u64, Renderer::Glyph>& Renderer::glyphCache() {
    static GlyphCache s_glyphCache;
    return s_glyphCache.map();
}

/** What the glyph cache holds; it keeps every glyph, with its bitmap, until the process ends. */
struct Renderer::GlyphCacheUse {
    size_t glyphs = 0;
    size_t bitmapBytes = 0;
};

inline Renderer::GlyphCacheUse Renderer::glyphCacheUse() {
    GlyphCacheUse use;
    for (const auto& [key, glyph] : glyphCache()) {
        use.glyphs++;
        if (glyph.glyphBmp != nullptr) use.bitmapBytes += size_t(glyph.width) * size_t(glyph.height);
    }
    return use;
}

/**
 * Draws a glyph's coverage with its top-left pixel at (left, top): the
 * pixels setPixel (coverage 15) and setPixelBlendDst (1 to 14, alpha
 * scaled by the coverage) would draw, clipped once per glyph.
 */
inline void Renderer::blitGlyph(const Glyph& glyph, s32 left, s32 top, Color color) {
    s64 x0, y0, x1, y1;
    if (!visibleArea(left, top, glyph.width, glyph.height, &x0, &y0, &x1, &y1)) return;

    /* The colour's alpha for each coverage, as the per-pixel path computes it. */
    u8 alphaFor[16];
    for (u32 coverage = 0; coverage < 16; coverage++) alphaFor[coverage] = u8((float(color.a) / 0xF) * float(coverage));

    u16* fb = static_cast<u16*>(m_currentFramebuffer);
    for (s64 y = y0; y <= y1; y++) {
        const u8* coverageRow = glyph.glyphBmp + size_t(glyph.width) * size_t(y - top);
        const u32 rowBase = blockLinearIndex(0, u32(y));
        for (s64 x = x0; x <= x1; x++) {
            const u32 coverage = coverageRow[x - left] >> 4;
            if (coverage == 0) continue;
            u16& pixel = fb[rowBase + blockLinearIndex(u32(x), 0)];
            if (coverage == 0xF) {
                pixel = color.rgba;
                continue;
            }
            const u32 alpha = alphaFor[coverage], rest = 15 - alpha;
            const u32 old = pixel;
            const u32 r = (color.r * alpha + (old & 0xF) * rest) / 15;
            const u32 g = (color.g * alpha + ((old >> 4) & 0xF) * rest) / 15;
            const u32 b = (color.b * alpha + ((old >> 8) & 0xF) * rest) / 15;
            const u32 a = std::min<u32>((old >> 12) + alpha, 15);
            pixel = u16(r | (g << 4) | (b << 8) | (a << 12));
        }
    }
}

/**
 * Draws (and measures) a UTF-8 string with its first baseline at @p y.
 * Returns the width of its widest line and how far line feeds moved the
 * baseline. A colour with alpha 0 only measures. @p maxWidth > 0 stops
 * before a character that starts beyond it.
 */
inline std::pair<u32, u32> Renderer::drawString(const char* string, bool monospace, s32 x, s32 y, float fontSize,
                                                Color color, ssize_t maxWidth) {
    const size_t stringLength = std::strlen(string);
    auto& cache = glyphCache();

    s32 maxX = x;
    s32 currX = x;
    s32 currY = y;
    u32 i = 0;

    while (i < stringLength) {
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
        auto it = cache.find(key);
        if (it == cache.end()) {
            Glyph glyph{};
            glyph.currFont = fontForCodepoint(currCharacter);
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
            it = cache.emplace(key, glyph).first;
        }
        const Glyph& glyph = it->second;

        /* Full coverage is written as is; partial coverage blends. */
        if (glyph.glyphBmp != nullptr && !std::iswspace(wint_t(currCharacter)) && fontSize > 0 && color.a != 0x0) {
            blitGlyph(glyph, currX + glyph.bounds[0], currY + glyph.bounds[1], color);
        }

        currX += s32(float(glyph.xAdvance) * glyph.currFontSize);
    }

    maxX = std::max(currX, maxX);
    return {u32(maxX - x), u32(currY - y)};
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

        stbtt_fontinfo* font = fontForCodepoint(currCharacter);
        s32 xAdvance = 0, leftSideBearing = 0;
        stbtt_GetCodepointHMetrics(font, monospace ? 'W' : int(currCharacter), &xAdvance, &leftSideBearing);
        currX += s32(float(xAdvance) * stbtt_ScaleForPixelHeight(font, fontSize));
    } while (string[size_t(strPos)] != '\0' && string[size_t(strPos)] != '\n' && currX < maxLength);

    return string.substr(0, size_t(cutPoint)) + "\xE2\x80\xA6";  // U+2026
}

}  // namespace orvo::gfx
