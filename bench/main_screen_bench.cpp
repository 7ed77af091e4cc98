// Frames of the module manager's own main screen, each beside the cost of merely writing a
// framebuffer's worth of bytes in the same run: the idle screen with the focused name scrolling,
// a held DDOWN scrolling 200, 1,000 and 4,000 modules, a fade-in; the idle frames drawn where they
// changed, drawn whole, drawn pixel by pixel; and 1,000 modules scanned and refreshed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "main_screen.hpp"
#include "memset_beside.hpp"

namespace {

/** A memset of one framebuffer (688,128 bytes): the floor under any frame. */
void BM_MemsetFramebuffer(benchmark::State& state) {
    bench::MemsetBuffer buffer;
    for (auto _ : state) buffer.fill();
    state.SetBytesProcessed(s64(state.iterations()) * s64(bench::FramebufferBytes));
}
BENCHMARK(BM_MemsetFramebuffer);

/**
 * The CPU time of a benchmark's frames, kept apart from the set-up it pauses for, as the counters
 * x_memset (a frame's time over a memset's) and memset_us (the memset's), the memset timed at the
 * end, after the frames and under the load they ran under.
 */
class FrameTime {
public:
    FrameTime() : m_since(bench::threadSeconds()) {}

    /** Runs @p setUp outside both this timing and the benchmark's. */
    template <class F>
    void apart(benchmark::State& state, F&& setUp) {
        m_seconds += bench::threadSeconds() - m_since;
        state.PauseTiming();
        setUp();
        state.ResumeTiming();
        m_since = bench::threadSeconds();
    }

    /** Ends the timing, right after the benchmark's loop. */
    void timesMemset(benchmark::State& state) {
        m_seconds += bench::threadSeconds() - m_since;
        const double memset = bench::memsetSeconds();
        state.counters["x_memset"] = m_seconds / double(std::max<s64>(1, s64(state.iterations()))) / memset;
        state.counters["memset_us"] = memset * 1e6;
    }

private:
    double m_seconds = 0;
    double m_since;
};

/** The overlay's idle frame: 20 modules, nothing pressed, the focused name's marquee running. */
void BM_IdleFrame(benchmark::State& state) {
    bench::writeModules(20);
    bench::MainScreen screen;
    screen.untilTheMarqueeRuns();
    FrameTime time;
    for (auto _ : state) screen.presentedFrame();
    time.timesMemset(state);
}
BENCHMARK(BM_IdleFrame);

/**
 * A frame of DDOWN held on the given number of modules, the list gliding every frame: each screen
 * built anew (untimed) for ScrollFrames frames after its lead-in, so that every run scrolls the same
 * stretch of the list.
 */
void scrollFrames(benchmark::State& state, bool damageTracking) {
    bench::DrawingMode mode(false, damageTracking);
    bench::writeModules(int(state.range(0)));
    std::unique_ptr<bench::MainScreen> screen;
    int left = 0;
    FrameTime time;
    for (auto _ : state) {
        if (left == 0) {
            time.apart(state, [&] {
                screen.reset();
                screen = std::make_unique<bench::MainScreen>();
                screen->startScrolling();
            });
            left = bench::MainScreen::ScrollFrames;
        }
        screen->scrollFrame();
        left--;
    }
    time.timesMemset(state);
}

void BM_ScrollFrame(benchmark::State& state) { scrollFrames(state, true); }
BENCHMARK(BM_ScrollFrame)->Arg(200)->Arg(1000)->Arg(4000);

/** The same frames drawn whole, damage tracking off. */
void BM_ScrollFrameDrawnWhole(benchmark::State& state) { scrollFrames(state, false); }
BENCHMARK(BM_ScrollFrameDrawnWhole)->Arg(200);

/** A frame of the fade-in, 20 modules: the five after each opening's clear frame (untimed), the opacity rising. */
void BM_FadeInFrame(benchmark::State& state) {
    bench::writeModules(20);
    bench::MainScreen screen;
    screen.untilTheMarqueeRuns();
    FrameTime time;
    for (auto _ : state) {
        if (!screen.fading()) time.apart(state, [&] { screen.startFadeIn(); });
        screen.presentedFrame();
    }
    time.timesMemset(state);
}
BENCHMARK(BM_FadeInFrame);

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
    FrameTime time;
    for (auto _ : state) {
        if (update) {
            screen.drawOnly();
        } else {
            screen.drawTree();
        }
        benchmark::ClobberMemory();
    }
    time.timesMemset(state);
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
