// Instruction counts of the main screen's frames, for callgrind (tools/instructions runs it):
// each case collects only while its frames run and dumps its counts as "NAME/FRAMES". The frames
// are drawn as the overlay draws them (only where they changed), whole, and by the reference path.
#include <valgrind/callgrind.h>

#include <string>

#include "main_screen.hpp"

namespace {

template <class F>
void count(const char* dump, F&& frames) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    frames();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(dump);
}

}  // namespace

int main() {
    bench::writeModules(20);
    struct Mode {
        const char* drawn;
        const char* presented;
        bool referencePath, damageTracking;
    };
    const Mode modes[] = {
        {"drawn frame, 20 modules/100", "presented frame, 20 modules/100", false, true},
        {"drawn in full, 20 modules/100", "presented in full, 20 modules/100", false, false},
        {"drawn by reference, 20 modules/100", "presented by reference, 20 modules/100", true, false},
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
        count(m.presented, [&] {
            for (int i = 0; i < 100; i++) screen.presentedFrame();
        });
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
