// One full frame of the main screen's kind of tree, against the cost of
// merely writing a framebuffer's worth of bytes.
#include <benchmark/benchmark.h>

#include <orvo.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "orvo_env.hpp"

namespace {

using namespace orvo;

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

/** An overlay frame holding a list of 20 items with values, one of them focused. */
void BM_OverlayFrameWithList(benchmark::State& state) {
    gfx::Renderer& renderer = testsupport::renderer();

    elm::OverlayFrame frame("Velkor", "Sysmodules");
    auto* list = new elm::List();
    for (int i = 0; i < 20; i++) list->addItem(new elm::ListItem("Module " + std::to_string(i), i % 2 ? "On" : "Off"));
    frame.setContent(list);

    // The frame stays open for the whole run: drawing is measured, not the wait for the vertical sync.
    testsupport::FrameScope scope;
    frame.draw(&renderer);  // applies the additions and measures the texts
    elm::Element* focus = frame.requestFocus(nullptr, FocusDirection::None);
    focus->setFocused(true);
    frame.draw(&renderer);

    for (auto _ : state) {
        frame.draw(&renderer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OverlayFrameWithList);

}  // namespace
