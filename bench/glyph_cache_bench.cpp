// What the glyph cache keeps on the heap for the main screen. The cache keeps every glyph it
// draws, with its bitmap, up to its bound: heap the console has little of. Two cards: the
// demo card's Latin names, then a card of Chinese names. Each case reports what it added to the
// cache (glyphs, bitmap bytes, glyphs dropped to keep the bound) and to the heap in use; the time
// is that of the whole session.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <orvo.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "gui_main.hpp"
#include "manifest_text.hpp"
#include "nxhost/console.hpp"
#include "orvo_env.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;

/** The card the console was booted on; its content is swapped between the cases. */
testsupport::TempDir& card() {
    static testsupport::TempDir dir;
    return dir;
}

/** Boots once, in Simplified Chinese, so that the Chinese names are drawn in the local font. */
orvo::gfx::Renderer& bootedRenderer() {
    static const bool ready = [] {
        nxhost::ConsoleConfig config;
        config.sdRoot = card().path();
        config.dirOrder = nxhost::DirOrder::Name;
        config.language = "zh-CN";
        testsupport::bootRenderer(config);
        orvo::hlp::doWithSmSession([] { pmshellInitialize(); });
        // One frame presented first: the display's storage for it is no part of what is measured.
        orvo::gfx::Renderer::get().startFrame();
        orvo::gfx::Renderer::get().clearScreen();
        orvo::gfx::Renderer::get().endFrame();
        return true;
    }();
    (void)ready;
    return orvo::gfx::Renderer::get();
}

class SessionOverlay : public orvo::Overlay {
public:
    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<GuiMain>(); }
};

/** The main screen on the card as it is now: built, then every module focused for a few frames. */
void mainScreenSession() {
    orvo::gfx::Renderer& renderer = bootedRenderer();
    SessionOverlay overlay;
    std::unique_ptr<orvo::Gui>& gui = overlay.changeTo(overlay.loadInitialGui());
    auto frame = [&] {
        renderer.startFrame();
        gui->update();
        gui->draw(&renderer);
        renderer.endFrame();
    };
    frame();
    orvo::elm::Element* top = gui->getTopElement();
    gui->requestFocus(top, orvo::FocusDirection::None, false);
    for (orvo::elm::Element* last = nullptr; gui->getFocusedElement() != last;) {
        last = gui->getFocusedElement();
        for (int i = 0; i < 3; i++) frame();
        gui->requestFocus(last != nullptr ? last->getParent() : top, orvo::FocusDirection::Down, false);
    }
}

void report(benchmark::State& state, const orvo::gfx::Renderer::GlyphCacheUse& before, size_t heapBefore) {
    const auto after = orvo::gfx::Renderer::glyphCacheUse();
    state.counters["glyphs"] = double(after.glyphs - before.glyphs);
    state.counters["bitmap_KiB"] = double(after.bitmapBytes - before.bitmapBytes) / 1024;
    state.counters["cache_total_glyphs"] = double(after.glyphs);
    state.counters["cache_total_bitmap_KiB"] = double(after.bitmapBytes) / 1024;
    state.counters["cache_bound_KiB"] = double(after.bytes) / 1024;  // what its bound counts, records too
    state.counters["evicted"] = double(after.evictions - before.evictions);
    state.counters["heap_added_KiB"] = double(mallinfo2().uordblks - heapBefore) / 1024;
}

void BM_GlyphCacheDemoCard(benchmark::State& state) {
    bootedRenderer();
    stdfs::copy(stdfs::path(VELKOR_SOURCE_DIR) / "assets/demo-card", card().path(),
                stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
    const auto before = orvo::gfx::Renderer::glyphCacheUse();
    const size_t heapBefore = mallinfo2().uordblks;
    for (auto _ : state) mainScreenSession();
    report(state, before, heapBefore);
}
BENCHMARK(BM_GlyphCacheDemoCard)->Iterations(1)->Unit(benchmark::kMillisecond);

/** 100 modules, each named by 10 ideographs of its own: 1,000 distinct characters. */
void BM_GlyphCacheChineseCard(benchmark::State& state) {
    bootedRenderer();
    stdfs::remove_all(card().path() / "atmosphere");
    for (int m = 0; m < 100; m++) {
        std::string name;
        for (int c = 0; c < 10; c++) {
            const u32 cp = 0x4E00 + u32(m * 10 + c) * 7;  // spread over the common ideographs
            name += char(0xE0 | (cp >> 12));
            name += char(0x80 | ((cp >> 6) & 0x3F));
            name += char(0x80 | (cp & 0x3F));
        }
        char dir[17];
        std::snprintf(dir, sizeof dir, "01000000C0DE%04X", m);
        card().write(std::string("atmosphere/contents/") + dir + "/toolbox.json",
                     testsupport::manifest(std::string("0x") + dir, name, m % 3 == 0));
    }
    const auto before = orvo::gfx::Renderer::glyphCacheUse();
    const size_t heapBefore = mallinfo2().uordblks;
    for (auto _ : state) mainScreenSession();
    report(state, before, heapBefore);
}
BENCHMARK(BM_GlyphCacheChineseCard)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
