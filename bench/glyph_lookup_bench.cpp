// The glyph cache's look-up per character, bounded (the renderer's cache, which moves each glyph
// found to the front of its order of use) beside the cache as it was before it had a bound (a map
// and the same recent slots, every glyph kept), side by side in one run. Two streams of keys: a
// frame of the main screen in Latin (some fifty glyphs, each found through its recent slot), and
// names in 2,000 distinct ideographs (most looked up through the map).
#include <benchmark/benchmark.h>

#include <orvo.hpp>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using orvo::gfx::Glyph;

/** The cache before its bound: every glyph kept, the last ones looked up found without hashing. */
class KeepEveryGlyph {
public:
    const Glyph* find(u64 key) {
        Recent& recent = m_recent[slotOf(key)];
        if (recent.glyph != nullptr && recent.key == key) return recent.glyph;
        const auto it = m_glyphs.find(key);
        if (it == m_glyphs.end()) return nullptr;
        recent = {key, &it->second};
        return recent.glyph;
    }
    const Glyph* insert(u64 key, const Glyph& glyph) {
        const Glyph* inserted = &m_glyphs.emplace(key, glyph).first->second;
        m_recent[slotOf(key)] = {key, inserted};
        return inserted;
    }

private:
    struct Recent {
        u64 key;
        const Glyph* glyph;
    };
    static u32 slotOf(u64 key) { return u32((key * 0x9E3779B97F4A7C15) >> 56); }
    Recent m_recent[256]{};
    std::unordered_map<u64, Glyph> m_glyphs;
};

/** A glyph key as drawString makes it: code point, monospace bit, the size's bits. */
u64 keyOf(u32 codepoint, float size) {
    u32 bits;
    std::memcpy(&bits, &size, sizeof bits);
    return (u64(codepoint) << 33) | u64(bits);
}

/** The keys of one frame's strings: title, legends, 20 names and values. */
std::vector<u64> latinFrame() {
    std::vector<u64> keys;
    const auto add = [&](const char* text, float size) {
        for (const char* p = text; *p != '\0'; p++) keys.push_back(keyOf(u32(u8(*p)), size));
    };
    add("Velkor", 32);
    add("v1.0.0-a1b2c3d", 15);
    add("Dynamic  |  Toggle  |  Toggle auto start", 15);
    add("These sysmodules can be toggled at any time.", 15);
    for (int i = 0; i < 20; i++) {
        add(i == 0 ? "Extended Controller Profile Manager        Extended Controller Profile Manager"
                   : "Module with a name",
            23);
        add(i % 2 == 0 ? "On | " : "Off | ", 20);
    }
    add("Back     OK", 23);
    return keys;
}

/** 20 names of 12 ideographs, drawn from 2,000 distinct ones. */
std::vector<u64> ideographNames() {
    std::mt19937 random(7);
    std::vector<u64> keys;
    for (int i = 0; i < 20 * 12; i++) keys.push_back(keyOf(0x4E00 + random() % 2000, 23));
    return keys;
}

template <class Cache>
void lookUp(benchmark::State& state, const std::vector<u64>& stream) {
    Cache cache;
    for (u64 key : stream) {
        if (cache.find(key) == nullptr) cache.insert(key, Glyph{});
    }
    for (auto _ : state) {
        for (u64 key : stream) benchmark::DoNotOptimize(cache.find(key));
    }
    state.SetItemsProcessed(state.iterations() * s64(stream.size()));
}

void BM_LatinFrame_KeepEveryGlyph(benchmark::State& state) { lookUp<KeepEveryGlyph>(state, latinFrame()); }
void BM_LatinFrame_Bounded(benchmark::State& state) { lookUp<orvo::gfx::GlyphCache>(state, latinFrame()); }
void BM_Ideographs_KeepEveryGlyph(benchmark::State& state) { lookUp<KeepEveryGlyph>(state, ideographNames()); }
void BM_Ideographs_Bounded(benchmark::State& state) { lookUp<orvo::gfx::GlyphCache>(state, ideographNames()); }

BENCHMARK(BM_LatinFrame_KeepEveryGlyph);
BENCHMARK(BM_LatinFrame_Bounded);
BENCHMARK(BM_Ideographs_KeepEveryGlyph);
BENCHMARK(BM_Ideographs_Bounded);

}  // namespace
