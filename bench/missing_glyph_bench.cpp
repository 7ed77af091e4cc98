// What a character costs that neither the standard nor the local font has, now that the other
// shared fonts are searched for it, beside the rule before (the symbol font, then the standard
// font), side by side in one run under en-US: choosing its font, the renderer's way and the way
// before on the same fonts, and its first use, which rasterises what is drawn. Three kinds of
// character: one that no font has (the missing-glyph shape either way), Hangul (a box before, now
// the Traditional font's), and a Latin letter that the standard font has (the same searches).
// A cached glyph chooses nothing: this is the cost of a glyph's first use and of shortening a text.
#include <benchmark/benchmark.h>

#include <orvo.hpp>

#include "orvo_env.hpp"

namespace {

using orvo::gfx::Renderer;

constexpr u32 Nowhere = 0xF0000;  // private use, in no font
constexpr u32 Hangul = 0xD55C;    // 한
constexpr u32 Latin = 'e';

/** The rule before on the fonts the renderer has: the symbol font's glyph, else the standard font's. */
class RuleBefore {
public:
    RuleBefore() {
        testsupport::renderer();
        init(&m_ext, PlSharedFontType_NintendoExt);
        init(&m_std, PlSharedFontType_Standard);
    }
    const stbtt_fontinfo* fontFor(u32 codepoint) const {
        if (stbtt_FindGlyphIndex(&m_ext, int(codepoint)) != 0) return &m_ext;
        return &m_std;
    }

private:
    static void init(stbtt_fontinfo* font, PlSharedFontType type) {
        PlFontData data{};
        plGetSharedFontByType(&data, type);
        auto* bytes = static_cast<u8*>(data.address);
        stbtt_InitFont(font, bytes, stbtt_GetFontOffsetForIndex(bytes, 0));
    }
    stbtt_fontinfo m_ext{}, m_std{};
};

void chooseBefore(benchmark::State& state, u32 codepoint) {
    const RuleBefore rule;
    for (auto _ : state) benchmark::DoNotOptimize(rule.fontFor(codepoint));
}

void chooseNow(benchmark::State& state, u32 codepoint) {
    Renderer& r = testsupport::renderer();
    for (auto _ : state) benchmark::DoNotOptimize(r.sharedFontFor(codepoint));
}

/** A glyph's first use: with a cache that keeps only the glyph just drawn, two characters taking turns. */
void firstUse(benchmark::State& state, u32 codepoint) {
    Renderer& r = testsupport::renderer();
    char text[2][5] = {};
    for (u32 i = 0; i < 2; i++) {
        const u32 cp = codepoint + i;
        if (cp < 0x80) {
            text[i][0] = char(cp);
        } else if (cp < 0x10000) {
            text[i][0] = char(0xE0 | cp >> 12), text[i][1] = char(0x80 | (cp >> 6 & 0x3F));
            text[i][2] = char(0x80 | (cp & 0x3F));
        } else {
            text[i][0] = char(0xF0 | cp >> 18), text[i][1] = char(0x80 | (cp >> 12 & 0x3F));
            text[i][2] = char(0x80 | (cp >> 6 & 0x3F)), text[i][3] = char(0x80 | (cp & 0x3F));
        }
    }
    Renderer::setGlyphCacheLimit(0);
    u32 turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.drawString(text[turn], false, 0, 0, 23, orvo::style::color::ColorTransparent));
        turn ^= 1;
    }
    Renderer::setGlyphCacheLimit(orvo::gfx::GlyphCache::DefaultLimit);
}

void BM_ChooseFont_Nowhere_Before(benchmark::State& s) { chooseBefore(s, Nowhere); }
void BM_ChooseFont_Nowhere_Now(benchmark::State& s) { chooseNow(s, Nowhere); }
void BM_ChooseFont_Hangul_Before(benchmark::State& s) { chooseBefore(s, Hangul); }
void BM_ChooseFont_Hangul_Now(benchmark::State& s) { chooseNow(s, Hangul); }
void BM_ChooseFont_Latin_Before(benchmark::State& s) { chooseBefore(s, Latin); }
void BM_ChooseFont_Latin_Now(benchmark::State& s) { chooseNow(s, Latin); }
void BM_FirstUse_Nowhere(benchmark::State& s) { firstUse(s, Nowhere); }
void BM_FirstUse_Hangul(benchmark::State& s) { firstUse(s, Hangul); }
void BM_FirstUse_Latin(benchmark::State& s) { firstUse(s, Latin); }

BENCHMARK(BM_ChooseFont_Nowhere_Before);
BENCHMARK(BM_ChooseFont_Nowhere_Now);
BENCHMARK(BM_ChooseFont_Hangul_Before);
BENCHMARK(BM_ChooseFont_Hangul_Now);
BENCHMARK(BM_ChooseFont_Latin_Before);
BENCHMARK(BM_ChooseFont_Latin_Now);
BENCHMARK(BM_FirstUse_Nowhere);
BENCHMARK(BM_FirstUse_Hangul);
BENCHMARK(BM_FirstUse_Latin);

}  // namespace
