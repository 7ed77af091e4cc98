// Text: the shared fonts, the glyph cache, and drawing, measuring and shortening UTF-8 strings.
// Glyphs are rasterised on first use and kept within a byte bound; their coverage is blended by table.
//
//   initFonts ... sharedFontFor              the fonts, and which one draws a code point
//   Glyph, GlyphCache ... setGlyphCacheLimit the glyph cache, its use and its bound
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
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "orvo/gfx/color.hpp"
#include "orvo/gfx/painter.hpp"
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
                m_localFontType = PlSharedFontType_ChineseSimplified;
                break;
            case SetLanguage_KO:
                m_localFontType = PlSharedFontType_KO;
                break;
            case SetLanguage_ZHTW:
            case SetLanguage_ZHHANT:
                m_localFontType = PlSharedFontType_ChineseTraditional;
                break;
            default:
                m_hasLocalFont = false;
                break;
        }
        if (m_hasLocalFont) res = plGetSharedFontByType(&localFontData, m_localFontType);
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

    loadOtherFonts();
    forgetGlyphs();  // a cached glyph's font was chosen among the fonts loaded before
    return 0;
}

/*
 * Every shared font is in memory whatever the language, so what neither the
 * standard nor the local font has is looked for in the others: the regional
 * fonts in the console's order, each whole for its script, then the
 * Simplified font's extension, which only completes that font with rarer
 * ideographs. One that cannot be had is left out, as is one whose bytes are
 * already searched: without it a character falls to the missing-glyph shape,
 * as it did before.
 */
inline void Renderer::loadOtherFonts() {
    static PlFontData otherFontData[OtherFontsMax];
    constexpr PlSharedFontType Order[OtherFontsMax] = {
        PlSharedFontType_ChineseSimplified, PlSharedFontType_ChineseTraditional, PlSharedFontType_KO,
        PlSharedFontType_ExtChineseSimplified};

    m_otherFontCount = 0;
    for (PlSharedFontType type : Order) {
        if (m_hasLocalFont && type == m_localFontType) continue;
        PlFontData& data = otherFontData[m_otherFontCount];
        if (R_FAILED(plGetSharedFontByType(&data, type))) continue;
        u8* fontBuffer = static_cast<u8*>(data.address);
        bool searched = fontBuffer == m_stdFont.data || fontBuffer == m_extFont.data ||
                        (m_hasLocalFont && fontBuffer == m_localFont.data);
        for (u32 i = 0; i < m_otherFontCount; i++) searched |= fontBuffer == m_otherFonts[i].data;
        if (searched) continue;
        stbtt_fontinfo& font = m_otherFonts[m_otherFontCount];
        if (stbtt_InitFont(&font, fontBuffer, stbtt_GetFontOffsetForIndex(fontBuffer, 0)) == 0) continue;
        m_otherFontTypes[m_otherFontCount++] = type;
    }
}

inline stbtt_fontinfo* Renderer::fontForCodepoint(u32 codepoint) {
    const int cp = int(codepoint);
    if (stbtt_FindGlyphIndex(&m_extFont, cp) != 0) return &m_extFont;
    if (stbtt_FindGlyphIndex(&m_stdFont, cp) != 0) return &m_stdFont;
    if (!m_hasLocalFont || stbtt_FindGlyphIndex(&m_localFont, cp) == 0) {
        for (u32 i = 0; i < m_otherFontCount; i++) {
            if (stbtt_FindGlyphIndex(&m_otherFonts[i], cp) != 0) return &m_otherFonts[i];
        }
    }
    // No font has it: the missing-glyph shape of the font that drew it before the others were searched.
    return m_hasLocalFont ? &m_localFont : &m_stdFont;
}

/**
 * The shared font that draws @p codepoint: the first that has it or, where
 * none has it, the one whose missing-glyph shape is drawn.
 */
inline PlSharedFontType Renderer::sharedFontFor(u32 codepoint) {
    const stbtt_fontinfo* font = fontForCodepoint(codepoint);
    if (font == &m_extFont) return PlSharedFontType_NintendoExt;
    if (font == &m_localFont) return m_localFontType;
    for (u32 i = 0; i < m_otherFontCount; i++) {
        if (font == &m_otherFonts[i]) return m_otherFontTypes[i];
    }
    return PlSharedFontType_Standard;
}

/** A code point's glyph at one size: its font, metrics and coverage bitmap (null if it has no pixels). */
struct Glyph {
    stbtt_fontinfo* currFont;
    float currFontSize;
    s32 bounds[4];
    s32 xAdvance;
    u8* glyphBmp;
    s32 width, height;
};

/** What the painter draws of @p glyph. */
inline Coverage coverageOf(const Glyph& glyph) { return {glyph.glyphBmp, glyph.width, glyph.height}; }

/**
 * The glyph cache: every glyph drawn or measured, with its bitmap, up to a
 * bound in bytes (the bitmaps and the records' own cost). Past it the
 * glyphs used longest ago go first, bitmaps freed; one needed again is
 * rasterised again, the same. The glyphs looked up last are found again
 * without hashing, and a look-up only stamps the glyph with its turn.
 *
 * A glyph found or inserted stays until the next insert, which may drop
 * any other: no caller holds one longer.
 */
class GlyphCache {
public:
    /*
     * Screens of Latin text need under a hundred glyphs (some 20 KiB with their records), a
     * thousand distinct ideographs at the list's size about 400 KiB: the bound holds some 2,600
     * of them, far more than a screen shows, and keeps the cache to a quarter of an overlay's
     * heap whatever the card holds.
     */
    static constexpr size_t DefaultLimit = size_t(1) << 20;

    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache() { clear(); }

    /** The glyph under @p key, now the one used last; or null. */
    const Glyph* find(u64 key) {
        Recent& recent = m_recent[slotOf(key)];
        Entry* entry = recent.entry;
        if (entry == nullptr || recent.key != key) {
            const auto it = m_entries.find(key);
            if (it == m_entries.end()) return nullptr;
            entry = &it->second;
            recent = {key, entry};
        }
        entry->lastUse = ++m_uses;
        return &entry->glyph;
    }

    /** Takes @p glyph (and its bitmap) under a key not cached; then drops the oldest others while over the bound. */
    const Glyph* insert(u64 key, const Glyph& glyph) {
        Entry* entry = &m_entries.emplace(key, Entry{glyph, ++m_uses}).first->second;
        m_bitmapBytes += bitmapBytes(glyph);
        m_recent[slotOf(key)] = {key, entry};
        trim(entry);
        return &entry->glyph;
    }

    /** Drops every glyph. */
    void clear() {
        for (auto& [key, entry] : m_entries) stbtt_FreeBitmap(entry.glyph.glyphBmp, nullptr);
        m_entries.clear();
        m_bitmapBytes = 0;
        std::fill(std::begin(m_recent), std::end(m_recent), Recent{});
        m_candidates = m_nextCandidate = 0;
    }

    /** A new bound, kept at once; SIZE_MAX keeps every glyph. */
    void setLimit(size_t bytes) {
        m_limit = bytes;
        trim(nullptr);
    }
    size_t limit() const { return m_limit; }

    /** What the bound counts: the bitmaps, the map's nodes and its buckets. */
    size_t bytes() const {
        return m_bitmapBytes + m_entries.size() * RecordBytes + m_entries.bucket_count() * sizeof(void*);
    }
    size_t size() const { return m_entries.size(); }
    size_t bitmapBytes() const { return m_bitmapBytes; }
    u64 evictions() const { return m_evictions; }

private:
    struct Entry {
        Glyph glyph;
        u64 lastUse;  ///< the turn of its last look-up
    };
    struct Recent {
        u64 key;
        Entry* entry;  // the map's nodes stay where they are
    };
    struct Candidate {
        u64 lastUse, key;
        bool operator<(const Candidate& o) const { return lastUse < o.lastUse; }
    };
    static constexpr u32 RecentSlots = 256;
    static constexpr u32 CandidateCount = 32;
    /** A node of the map: its link and the key with the entry. */
    static constexpr size_t RecordBytes = sizeof(void*) + sizeof(std::pair<const u64, Entry>);

    static u32 slotOf(u64 key) { return u32((key * 0x9E3779B97F4A7C15) >> 56); }
    static size_t bitmapBytes(const Glyph& glyph) {
        return glyph.glyphBmp != nullptr ? size_t(glyph.width) * size_t(glyph.height) : 0;
    }

    /**
     * Drops the glyphs used longest ago, never @p keep, until the cache is
     * within its bound. They are taken from the oldest few, found in one
     * pass: a candidate looked up since is passed over, and every glyph left
     * out of the pass was younger than all of them and has only grown
     * younger, so the rest stay the oldest until they run out.
     */
    void trim(const Entry* keep) {
        while (bytes() > m_limit && m_entries.size() > (keep != nullptr ? 1 : 0)) {
            if (m_nextCandidate == m_candidates) findOldest(keep);
            const Candidate c = m_candidate[m_nextCandidate++];
            const auto it = m_entries.find(c.key);
            if (it == m_entries.end() || it->second.lastUse != c.lastUse) continue;
            Recent& recent = m_recent[slotOf(c.key)];
            if (recent.entry == &it->second) recent = {};
            m_bitmapBytes -= bitmapBytes(it->second.glyph);
            stbtt_FreeBitmap(it->second.glyph.glyphBmp, nullptr);
            m_entries.erase(it);
            m_evictions++;
        }
    }

    /** The candidates: the oldest glyphs but @p keep, oldest first. */
    void findOldest(const Entry* keep) {
        // A heap with the youngest of the oldest so far on top.
        u32 n = 0;
        for (const auto& [key, entry] : m_entries) {
            if (&entry == keep) continue;
            const Candidate c{entry.lastUse, key};
            if (n < CandidateCount) {
                m_candidate[n++] = c;
                std::push_heap(m_candidate, m_candidate + n);
            } else if (c < m_candidate[0]) {
                std::pop_heap(m_candidate, m_candidate + n);
                m_candidate[n - 1] = c;
                std::push_heap(m_candidate, m_candidate + n);
            }
        }
        std::sort_heap(m_candidate, m_candidate + n);
        m_candidates = n;
        m_nextCandidate = 0;
    }

    Recent m_recent[RecentSlots]{};
    std::unordered_map<u64, Entry> m_entries;
    Candidate m_candidate[CandidateCount]{};
    u32 m_candidates = 0, m_nextCandidate = 0;
    u64 m_uses = 0;
    size_t m_bitmapBytes = 0;
    size_t m_limit = DefaultLimit;
    u64 m_evictions = 0;
};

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
    if (color.a == 0 || m_currentFramebuffer == nullptr) {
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
    if (m_recording && recordString(string, monospace, x, y, fontSize, color, maxWidth, clip, &size)) return size;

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
    widen(m_stdFont);
    if (m_hasLocalFont) widen(m_localFont);
    widen(m_extFont);
    for (u32 i = 0; i < m_otherFontCount; i++) widen(m_otherFonts[i]);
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

        stbtt_fontinfo* font = fontForCodepoint(currCharacter);
        s32 xAdvance = 0, leftSideBearing = 0;
        stbtt_GetCodepointHMetrics(font, monospace ? 'W' : int(currCharacter), &xAdvance, &leftSideBearing);
        currX += s32(float(xAdvance) * stbtt_ScaleForPixelHeight(font, fontSize));
    } while (string[size_t(strPos)] != '\0' && string[size_t(strPos)] != '\n' && currX < maxLength);

    return string.substr(0, size_t(cutPoint)) + "\xE2\x80\xA6";  // U+2026
}

}  // namespace orvo::gfx
