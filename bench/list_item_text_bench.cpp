// A list item whose name is 100 characters beside one whose name is about 1 MB (a module's name may
// be any length), side by side in one run: the layout after a new value (measuring the name and the
// value, the ellipsis text), a frame of the row unfocused (the ellipsis text) and a frame of the
// focused row, its marquee running. Each frame is drawn through to the buffer's pixels, as the
// overlay draws it, only where it differs from the last. tools/instructions list_item_instructions
// counts the same under callgrind.
#include <benchmark/benchmark.h>

#include "list_item_rows.hpp"

namespace {

using bench::megabyteOf;
using bench::nameOf;
using bench::Row;

void layout(benchmark::State& state, size_t characters, bool ideographs) {
    Row row(nameOf(characters, ideographs));
    testsupport::FrameScope scope;
    row.frame();
    for (auto _ : state) row.layoutFrame();
}

void frames(benchmark::State& state, size_t characters, bool ideographs, bool focused) {
    Row row(nameOf(characters, ideographs));
    testsupport::FrameScope scope;
    if (focused) row.scrolling();
    for (auto _ : state) row.frame();
}

void BM_Layout_100Characters(benchmark::State& s) { layout(s, 100, false); }
void BM_Layout_1MB(benchmark::State& s) { layout(s, megabyteOf(false), false); }
void BM_Layout_100Ideographs(benchmark::State& s) { layout(s, 100, true); }
void BM_Layout_1MBOfIdeographs(benchmark::State& s) { layout(s, megabyteOf(true), true); }
void BM_Frame_100Characters(benchmark::State& s) { frames(s, 100, false, false); }
void BM_Frame_1MB(benchmark::State& s) { frames(s, megabyteOf(false), false, false); }
void BM_MarqueeFrame_100Characters(benchmark::State& s) { frames(s, 100, false, true); }
void BM_MarqueeFrame_1MB(benchmark::State& s) { frames(s, megabyteOf(false), false, true); }
void BM_MarqueeFrame_100Ideographs(benchmark::State& s) { frames(s, 100, true, true); }
void BM_MarqueeFrame_1MBOfIdeographs(benchmark::State& s) { frames(s, megabyteOf(true), true, true); }

BENCHMARK(BM_Layout_100Characters);
BENCHMARK(BM_Layout_1MB);
BENCHMARK(BM_Layout_100Ideographs);
BENCHMARK(BM_Layout_1MBOfIdeographs);
BENCHMARK(BM_Frame_100Characters);
BENCHMARK(BM_Frame_1MB);
BENCHMARK(BM_MarqueeFrame_100Characters);
BENCHMARK(BM_MarqueeFrame_1MB);
BENCHMARK(BM_MarqueeFrame_100Ideographs);
BENCHMARK(BM_MarqueeFrame_1MBOfIdeographs);

}  // namespace
