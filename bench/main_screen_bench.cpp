// Frames of the module manager's own main screen, beside the cost of merely writing a
// framebuffer's worth of bytes: 20 modules with the focused name scrolling (drawn where they
// changed, drawn whole, drawn pixel by pixel), and 1,000 modules scanned and refreshed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "main_screen.hpp"

namespace {

/** A memset of one framebuffer (688,128 bytes): the floor under any frame. */
void BM_MemsetFramebuffer(benchmark::State& state) {
    std::vector<u8> buffer(688128);
    u8 value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(buffer.size()));
}
BENCHMARK(BM_MemsetFramebuffer);

/**
 * Drawing alone: update and draw into one buffer held open, the marquee running; each frame
 * compared with the one before it in the buffer and only what changed drawn again.
 */
void mainScreenFrames(benchmark::State& state, bool referencePath, bool damageTracking, bool update = true) {
    bench::DrawingMode mode(referencePath, damageTracking);
    bench::writeModules(20);
    bench::MainScreen screen;
    screen.untilTheMarqueeRuns();
    screen.openFrame();
    for (auto _ : state) {
        if (update) {
            screen.drawOnly();
        } else {
            screen.drawTree();
        }
        benchmark::ClobberMemory();
    }
    screen.closeFrame();
}

void BM_MainScreenFrame(benchmark::State& state) { mainScreenFrames(state, false, true); }
BENCHMARK(BM_MainScreenFrame);

/** The same frames without the screen's update, whose state refresh reads the card every 20th frame. */
void BM_MainScreenFrameWithoutRefresh(benchmark::State& state) { mainScreenFrames(state, false, true, false); }
BENCHMARK(BM_MainScreenFrameWithoutRefresh);

/** The same frames drawn whole every time, by the fast primitives. */
void BM_MainScreenFrameFull(benchmark::State& state) { mainScreenFrames(state, false, false); }
BENCHMARK(BM_MainScreenFrameFull);

/** The same frames drawn whole, pixel by pixel: the reference the fast path must equal. */
void BM_MainScreenFrameReference(benchmark::State& state) { mainScreenFrames(state, true, false); }
BENCHMARK(BM_MainScreenFrameReference);

/** The whole frame of the overlay's loop: drawing, the wait for the display and the present. */
void BM_MainScreenPresentedFrame(benchmark::State& state) {
    bench::writeModules(20);
    bench::MainScreen screen;
    screen.untilTheMarqueeRuns();
    for (auto _ : state) screen.presentedFrame();
}
BENCHMARK(BM_MainScreenPresentedFrame);

/** 1,000 modules: the scan, the tree and the first frame presented. */
void BM_ThousandModulesScanToFirstFrame(benchmark::State& state) {
    bench::writeModules(1000);
    for (auto _ : state) {
        bench::MainScreen screen;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThousandModulesScanToFirstFrame)->Unit(benchmark::kMillisecond);

/** 1,000 modules: one refresh of every module's state (the screen does one every 20th frame). */
void BM_ThousandModulesRefresh(benchmark::State& state) {
    bench::writeModules(1000);
    bench::MainScreen screen;
    for (auto _ : state) {
        for (int i = 0; i < 20; i++) screen.gui().update();
    }
}
BENCHMARK(BM_ThousandModulesRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
