// Instruction counts of the main screen's frames, for callgrind (tools/instructions runs it):
// each case collects only while its frames run and dumps its counts as "NAME/FRAMES". First a
// memset of the framebuffer, the floor the frames are divided by; then the overlay's own frames
// (idle, a held DDOWN on 200, 1,000 and 4,000 modules, the fade-in); then the idle frames drawn
// where they changed, whole, and by the reference path; then the scan and the refresh.
#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "main_screen.hpp"
#include "memset_beside.hpp"

namespace {

template <class F>
void count(const char* dump, F&& frames) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    frames();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(dump);
}

/** The scroll frames on @p modules, drawn where they changed or whole; false when a frame left the list still. */
bool countScroll(int modules, bool damageTracking) {
    bench::DrawingMode mode(false, damageTracking);
    bench::writeModules(modules);
    bench::MainScreen screen;
    screen.startScrolling();
    std::vector<float> offsets(bench::MainScreen::ScrollFrames);
    const std::string name = std::string(damageTracking ? "scrolling, " : "scrolling drawn whole, ") +
                             std::to_string(modules) + " modules/" + std::to_string(offsets.size());
    float before = screen.listOffset();
    count(name.c_str(), [&] {
        for (float& offset : offsets) {
            screen.scrollFrame();
            offset = screen.listOffset();
        }
    });
    // Each counted frame must be a scrolling one: the list moved on by a whole pixel at least.
    for (float offset : offsets) {
        if (std::floor(offset) <= std::floor(before)) {
            std::fprintf(stderr, "%s: a frame at offset %.1f did not scroll\n", name.c_str(), double(offset));
            return false;
        }
        before = offset;
    }
    return true;
}

}  // namespace

int main() {
    bench::MemsetBuffer memset;
    memset.fill();
    count("memset of the framebuffer/100", [&] {
        for (int i = 0; i < 100; i++) memset.fill();
    });

    bench::writeModules(20);
    {
        bench::MainScreen screen;
        screen.untilTheMarqueeRuns();
        count("idle frame, 20 modules/100", [&] {
            for (int i = 0; i < 100; i++) screen.presentedFrame();
        });
    }
    for (int modules : {200, 1000, 4000}) {
        if (!countScroll(modules, true)) return 1;
    }
    if (!countScroll(200, false)) return 1;
    {
        bench::writeModules(20);
        bench::MainScreen screen;
        screen.untilTheMarqueeRuns();
        constexpr int Fades = 20;
        // Each opening's clear frame goes uncounted.
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < Fades; i++) {
            screen.startFadeIn();
            CALLGRIND_TOGGLE_COLLECT;
            while (screen.fading()) screen.presentedFrame();
            CALLGRIND_TOGGLE_COLLECT;
        }
        // Named first: the request's statements would outlive a temporary.
        const std::string name = "fade-in frame, 20 modules/" + std::to_string(Fades * bench::MainScreen::FadeFrames);
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    }

    bench::writeModules(20);
    struct Mode {
        const char* drawn;
        bool referencePath, damageTracking;
    };
    const Mode modes[] = {
        {"drawn frame, 20 modules/100", false, true},
        {"drawn in full, 20 modules/100", false, false},
        {"drawn by reference, 20 modules/100", true, false},
    };
    for (const Mode& m : modes) {
        bench::DrawingMode mode(m.referencePath, m.damageTracking);
        bench::MainScreen screen;
        screen.untilTheMarqueeRuns();
        screen.openFrame();
        count(m.drawn, [&] {
            for (int i = 0; i < 100; i++) screen.drawOnly();
        });
        if (m.damageTracking) {
            count("drawn without the refresh, 20 modules/100", [&] {
                for (int i = 0; i < 100; i++) screen.drawTree();
            });
        }
        screen.closeFrame();
        if (!m.damageTracking) {
            count(m.referencePath ? "presented by reference, 20 modules/100" : "presented in full, 20 modules/100",
                  [&] {
                      for (int i = 0; i < 100; i++) screen.presentedFrame();
                  });
        }
    }

    // Three sizes, so that the counts show how the scan and the refresh grow.
    for (int modules : {250, 1000, 4000}) {
        bench::writeModules(modules);
        const std::string n = std::to_string(modules);
        count(("scan to first frame, " + n + " modules/1").c_str(), [] { bench::MainScreen screen; });
        bench::MainScreen screen;
        count(("refresh, " + n + " modules/1").c_str(), [&] {
            for (int i = 0; i < 20; i++) screen.gui().update();
        });
    }
    return 0;
}
