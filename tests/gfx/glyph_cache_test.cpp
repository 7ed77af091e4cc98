// The glyph cache's bound: what it keeps and drops, and that text drawn while glyphs are dropped is
// drawn the same.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Glyph;
using orvo::gfx::GlyphCache;
using orvo::gfx::Renderer;

/** A glyph with a bitmap of @p width x @p height, allocated as the rasteriser allocates its own. */
Glyph glyphOf(s32 width, s32 height, s32 advance) {
    Glyph g{};
    g.xAdvance = advance;
    g.width = width;
    g.height = height;
    g.glyphBmp = static_cast<u8*>(std::malloc(size_t(width) * size_t(height)));
    std::memset(g.glyphBmp, 0x80, size_t(width) * size_t(height));
    return g;
}

/** Which of the keys the cache still has. */
std::string kept(GlyphCache& cache, const std::vector<u64>& keys) {
    std::string out;
    for (u64 k : keys) out += cache.find(k) != nullptr ? 'y' : '-';
    return out;
}

constexpr u64 A = 1, B = 2, C = 3, D = 4, E = 5;

TEST(GlyphCache, DropsTheGlyphsUsedLongestAgoOnceOverItsBound) {
    GlyphCache cache;
    for (u64 k : {A, B, C}) cache.insert(k, glyphOf(100, 100, s32(k)));
    const size_t three = cache.bytes();
    cache.setLimit(three);
    EXPECT_EQ(kept(cache, {A, B, C}), "yyy") << "within the bound, all stay";

    // A looked up last, then C: B is the one used longest ago, then A.
    cache.find(A);
    cache.find(C);
    cache.insert(D, glyphOf(100, 100, 4));
    EXPECT_LE(cache.bytes(), three);
    EXPECT_EQ(cache.find(B), nullptr);
    EXPECT_EQ(cache.evictions(), 1u);
    cache.find(C);
    cache.insert(E, glyphOf(100, 100, 5));
    EXPECT_EQ(kept(cache, {A, B, C, D, E}), "--yyy");
    EXPECT_EQ(cache.find(E)->xAdvance, 5);

    // A larger glyph makes room for itself, as many as it takes.
    cache.insert(A, glyphOf(100, 150, 1));
    EXPECT_EQ(kept(cache, {A, C, D, E}), "y--y");
    EXPECT_LE(cache.bytes(), three);
}

TEST(GlyphCache, KeepsTheGlyphJustInsertedWhateverItsSize) {
    GlyphCache cache;
    cache.setLimit(4096);
    cache.insert(A, glyphOf(10, 10, 1));
    const Glyph* huge = cache.insert(B, glyphOf(200, 200, 2));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->xAdvance, 2);
    EXPECT_EQ(kept(cache, {A, B}), "-y");
    EXPECT_EQ(cache.size(), 1u);
    // The next one sends it away.
    cache.insert(C, glyphOf(10, 10, 3));
    EXPECT_EQ(kept(cache, {B, C}), "-y");
}

TEST(GlyphCache, ADroppedGlyphIsNotFoundThroughTheSlotOfTheLastLookedUp) {
    GlyphCache cache;
    cache.insert(A, glyphOf(64, 64, 10));
    cache.insert(B, glyphOf(64, 64, 11));
    ASSERT_EQ(cache.find(B)->xAdvance, 11);
    ASSERT_EQ(cache.find(A)->xAdvance, 10);
    cache.setLimit(cache.bytes() - 1);  // drops B, used longest ago
    EXPECT_EQ(kept(cache, {A, B}), "y-");
    cache.setLimit(0);  // and A, looked up last
    EXPECT_EQ(kept(cache, {A, B}), "--");
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bitmapBytes(), 0u);
    cache.insert(B, glyphOf(8, 8, 12));
    EXPECT_EQ(cache.find(B)->xAdvance, 12);
}

TEST(GlyphCache, WithoutABoundKeepsEveryGlyph) {
    GlyphCache cache;
    cache.setLimit(SIZE_MAX);
    std::vector<u64> keys;
    for (u64 k = 1; k <= 3000; k++) {
        cache.insert(k, glyphOf(23, 23, 1));
        keys.push_back(k);
    }
    EXPECT_EQ(cache.size(), 3000u);
    EXPECT_EQ(cache.bitmapBytes(), 3000u * 23 * 23);
    EXPECT_EQ(cache.evictions(), 0u);
    // The default bound, set again, keeps what was used last.
    cache.setLimit(GlyphCache::DefaultLimit);
    EXPECT_LE(cache.bytes(), GlyphCache::DefaultLimit);
    EXPECT_NE(cache.find(3000), nullptr);
    EXPECT_EQ(cache.find(1), nullptr);
}

/**
 * Text in every font and at several sizes, drawn as the frames come (the recorded path, so the
 * glyphs are looked up again when a frame is drawn at its end) with the cache bounded as given,
 * then the bound put back: each presented frame's bytes.
 */
std::vector<std::vector<u8>> framesWithBound(size_t bound) {
    Renderer& r = testsupport::renderer();
    r.setDamageTracking(false);
    r.setDamageTracking(true);
    Renderer::setGlyphCacheLimit(bound);
    std::vector<std::vector<u8>> frames;
    for (int t = 0; t < 6; t++) {
        r.startFrame();
        r.fillScreen(Color(0xD000));
        r.drawString("Velkor v1.0.0 \xEE\x83\xA0 \xEE\x83\xA3", false, 20, 50, 30, Color(0xFFFF));
        r.drawString("\xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80\xE3\x81\xAE\xE4\xBC\x9D\xE8\xAA\xAC", false, 20, 120, 23,
                     Color(0xFFFF));
        r.enableScissoring(20, 150, 200, 60);
        std::string line;
        for (int c = 0; c < 40; c++) line += "Wide glyphs, many of them "[size_t((c + t) % 26)];
        r.drawString(line.c_str(), false, 30 - t, 190, 23, Color(0xF, 0xF, 0xF, 0xB));
        r.disableScissoring();
        r.drawString(t % 2 == 0 ? "On | \xEE\x82\x8B" : "Off | \xEE\x82\x8B", false, 300, 190, 20, Color(0xFDF0));
        for (float size : {15.0F, 23.0F, 41.0F}) {
            r.drawString("Aa Bb Qq @ %", false, 20, 300 + s32(size) * 4, size, Color(0xF0FF));
        }
        r.endFrame();
        frames.push_back(*nxhost::Console::get().display().lastFrame()->pixels);
    }
    Renderer::setGlyphCacheLimit(GlyphCache::DefaultLimit);
    return frames;
}

TEST(GlyphCacheBound, TextDrawnWhileGlyphsAreDroppedIsDrawnTheSame) {
    const std::vector<std::vector<u8>> unbounded = framesWithBound(SIZE_MAX);
    const u64 before = Renderer::glyphCacheUse().evictions;
    // No room at all: every glyph but the last one looked up goes, and is rasterised again.
    const std::vector<std::vector<u8>> none = framesWithBound(0);
    EXPECT_GT(Renderer::glyphCacheUse().evictions - before, 500u);
    ASSERT_EQ(none.size(), unbounded.size());
    for (size_t t = 0; t < none.size(); t++) EXPECT_TRUE(none[t] == unbounded[t]) << "frame " << t;
}

}  // namespace
