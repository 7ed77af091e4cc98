// Renderer throughput against a plain memset of one framebuffer, in the same run.
#include <benchmark/benchmark.h>

#include <orvo.hpp>

#include "memset_beside.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;

// Draws into one buffer for the whole run, each call at once: the primitives themselves, not the
// frame's record.
Renderer& renderer() {
    static Renderer& r = [] () -> Renderer& {
        Renderer& rr = testsupport::renderer();
        rr.setDamageTracking(false);
        rr.startFrame();
        return rr;
    }();
    return r;
}

void BM_Memset(benchmark::State& state) {
    bench::MemsetBuffer buffer;
    for (auto _ : state) buffer.fill();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench::FramebufferBytes));
}
BENCHMARK(BM_Memset);

void BM_FillScreen(benchmark::State& state) {
    Renderer& r = renderer();
    for (auto _ : state) {
        r.fillScreen(Color(0xD000));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillScreen);

void BM_TranslucentPanelRect(benchmark::State& state) {
    Renderer& r = renderer();
    r.fillScreen(Color(0xD000));
    for (auto _ : state) {
        r.drawRect(0, 0, 448, 720, Color(0x3, 0x6, 0x9, 0x7));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TranslucentPanelRect);

// The straightforward path drawRect stands in for: one blended pixel at a time.
void BM_TranslucentPanelPixels(benchmark::State& state) {
    Renderer& r = renderer();
    r.fillScreen(Color(0xD000));
    for (auto _ : state) {
        for (s32 y = 0; y < 720; y++)
            for (s32 x = 0; x < 448; x++) r.setPixelBlendDst(x, y, Color(0x3, 0x6, 0x9, 0x7));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TranslucentPanelPixels);

void BM_String40At23(benchmark::State& state) {
    Renderer& r = renderer();
    const char* text = "The quick brown fox jumps over the lazy d";  // 40 characters
    r.drawString(text, false, 10, 100, 23, Color(0xFFFF));            // glyphs cached before timing
    for (auto _ : state) {
        auto size = r.drawString(text, false, 10, 100, 23, Color(0xFFFF));
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_String40At23);

}  // namespace
