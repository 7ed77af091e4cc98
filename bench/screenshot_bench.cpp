// One screenshot of the module manager's main screen (20 modules): the two files, NAME.png and
// NAME.screen.png, written a row at a time as the runner does, beside the whole-picture encoder
// they replaced (both pictures built in memory, then each file encoded whole in memory).
#include <benchmark/benchmark.h>

#include <string>

#include "main_screen.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/screenshot_writer.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

/** The main screen, drawn and presented once; its screenshots go to a fresh directory. */
struct Shot {
    testsupport::TempDir dir;
    velkorhost::ScreenshotFiles files = velkorhost::screenshotFilesFor(dir.path() / "shot.png");

    Shot() {
        bench::writeModules(20);
        bench::MainScreen screen;
        screen.untilTheMarqueeRuns();
    }

    void countBytes(benchmark::State& state) const {
        state.counters["file_bytes"] = double(std::filesystem::file_size(files.framebuffer) +
                                              std::filesystem::file_size(files.screen));
    }
};

/** The whole-picture encoder, as the runner had it: light compression, the Sub filter on every row. */
bool writeWhole(const std::filesystem::path& file, const nxhost::Image& image) {
    stbi_write_png_compression_level = 2;
    stbi_write_force_png_filter = 1;
    return stbi_write_png(file.c_str(), int(image.width), int(image.height), 4, image.rgba.data(),
                          int(image.width * 4)) != 0;
}

void BM_ScreenshotWholeInMemory(benchmark::State& state) {
    Shot shot;
    const nxhost::Display& display = nxhost::Console::get().display();
    for (auto _ : state) {
        const nxhost::Image framebuffer = *nxhost::frameImage(*display.lastFrame());
        const nxhost::Image screen = nxhost::screenImage(display);
        if (!writeWhole(shot.files.framebuffer, framebuffer) || !writeWhole(shot.files.screen, screen)) {
            state.SkipWithError("cannot write the screenshot");
        }
    }
    shot.countBytes(state);
}
BENCHMARK(BM_ScreenshotWholeInMemory)->Unit(benchmark::kMillisecond);

void BM_ScreenshotRowByRow(benchmark::State& state) {
    Shot shot;
    const nxhost::Display& display = nxhost::Console::get().display();
    for (auto _ : state) {
        if (auto failure = velkorhost::writeScreenshot(display, nullptr, shot.files)) {
            state.SkipWithError(failure->c_str());
        }
    }
    shot.countBytes(state);
}
BENCHMARK(BM_ScreenshotRowByRow)->Unit(benchmark::kMillisecond);

/* The parts of a screenshot, row by row: the pictures alone, then the encoding alone. */

void BM_ComposeScreenRows(benchmark::State& state) {
    Shot shot;
    std::vector<u8> row(size_t(nxhost::ScreenWidth) * 4);
    for (auto _ : state) {
        nxhost::ScreenRows screen(nxhost::Console::get().display());
        for (u32 y = 0; y < nxhost::ScreenHeight; y++) screen.row(y, row.data());
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_ComposeScreenRows)->Unit(benchmark::kMillisecond);

void BM_EncodeScreenRows(benchmark::State& state) {
    Shot shot;
    const nxhost::Image screen = nxhost::screenImage(nxhost::Console::get().display());
    std::string error;
    for (auto _ : state) {
        if (!nxhost::writePng(shot.files.screen, screen, &error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_EncodeScreenRows)->Unit(benchmark::kMillisecond);

void BM_EncodeScreenWhole(benchmark::State& state) {
    Shot shot;
    const nxhost::Image screen = nxhost::screenImage(nxhost::Console::get().display());
    for (auto _ : state) {
        if (!writeWhole(shot.files.screen, screen)) state.SkipWithError("cannot write the screenshot");
    }
}
BENCHMARK(BM_EncodeScreenWhole)->Unit(benchmark::kMillisecond);

}  // namespace
