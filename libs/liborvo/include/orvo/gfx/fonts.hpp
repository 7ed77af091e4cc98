// The system's shared fonts: which are loaded, and which one draws a code point.
#pragma once

#include <stb_truetype.h>
#include <switch.h>

namespace orvo::gfx {

/** The shared fonts text is drawn in: the standard one, the language's own, the symbols' and the rest. */
class Fonts {
public:
    /** Loads the fonts for the system's language; the first failure is returned. */
    Result load();
    stbtt_fontinfo* forCodepoint(u32 codepoint);
    PlSharedFontType sharedFontFor(u32 codepoint);

    /** Calls @p visit(font) for every font loaded. */
    template <class Visit>
    void forEach(Visit&& visit) const {
        visit(m_stdFont);
        if (m_hasLocalFont) visit(m_localFont);
        visit(m_extFont);
        for (u32 i = 0; i < m_otherFontCount; i++) visit(m_otherFonts[i]);
    }

private:
    void loadOthers();

    stbtt_fontinfo m_stdFont{}, m_localFont{}, m_extFont{};
    bool m_hasLocalFont = false;
    PlSharedFontType m_localFontType = PlSharedFontType_Standard;
    /* The shared fonts beyond those three, in the order they are searched. */
    static constexpr u32 OtherFontsMax = 4;
    stbtt_fontinfo m_otherFonts[OtherFontsMax]{};
    PlSharedFontType m_otherFontTypes[OtherFontsMax]{};
    u32 m_otherFontCount = 0;
};

inline Result Fonts::load() {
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

    loadOthers();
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
inline void Fonts::loadOthers() {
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

inline stbtt_fontinfo* Fonts::forCodepoint(u32 codepoint) {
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
inline PlSharedFontType Fonts::sharedFontFor(u32 codepoint) {
    const stbtt_fontinfo* font = forCodepoint(codepoint);
    if (font == &m_extFont) return PlSharedFontType_NintendoExt;
    if (font == &m_localFont) return m_localFontType;
    for (u32 i = 0; i < m_otherFontCount; i++) {
        if (font == &m_otherFonts[i]) return m_otherFontTypes[i];
    }
    return PlSharedFontType_Standard;
}

}  // namespace orvo::gfx
