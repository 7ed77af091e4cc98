// The renderer's display layer: how it is set up on the display service,
// its frames, its teardown, and every fatal path of its set-up.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/program.hpp"
#include "nxhost/trace.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::gfx::Renderer;

// Expects the shared renderer to have been set up by testsupport::renderer(). The layer is one and
// a half times the framebuffer in both directions (448 to 672, 720 to 1080), which is why the
// scaling mode is checked along with the sizes.
TEST(DisplayLayer, CreatedSizedPlacedAndOnEveryLayerStack) {
    testsupport::renderer();
    nxhost::Display& display = nxhost::Console::get().display();
    EXPECT_EQ(display.serviceType(), ViServiceType_Manager);
    const auto layers = display.layers();
    ASSERT_EQ(layers.size(), 1u);
    const nxhost::LayerInfo& l = layers[0];
    EXPECT_EQ(l.id, __nx_vi_layer_id);
    EXPECT_TRUE(l.open);
    EXPECT_EQ(l.width, 672);
    EXPECT_EQ(l.height, 1080);
    EXPECT_EQ(l.x, 0.0f);
    EXPECT_EQ(l.y, 0.0f);
    // Compared with the booted console's configuration instead of a fixed number, so the check
    // holds whatever range that console was given.
    EXPECT_EQ(l.z, nxhost::Console::get().config().zOrderCountMax);
    EXPECT_EQ(l.scalingMode, u32(ViScalingMode_FitToLayer));
    // Vector equality also compares order, so adding the same stacks in another sequence fails
    // here.
    EXPECT_EQ(l.stacks, (std::vector<u32>{0, 2, 3, 5, 4, 10, 6, 1}));
    EXPECT_EQ(Renderer::get().getFramebufferSize(), 688128u);
    EXPECT_EQ(orvo::cfg::FramebufferWidth, 448);
    EXPECT_EQ(orvo::cfg::FramebufferHeight, 720);
    EXPECT_EQ(orvo::cfg::LayerWidth, 672);
    EXPECT_EQ(orvo::cfg::LayerHeight, 1080);
}

// The shared renderer is already up, so this init() is the second one. It must leave the layer
// list alone, and the sizes are read again to catch a set-up that scales them twice.
TEST(DisplayLayer, InitTwiceCreatesOneLayer) {
    testsupport::renderer();
    Renderer::get().init();
    EXPECT_EQ(nxhost::Console::get().display().layers().size(), 1u);
    EXPECT_EQ(orvo::cfg::LayerWidth, 672);
    EXPECT_EQ(orvo::cfg::FramebufferWidth, 448);
}

TEST(DisplayLayer, FramesAlternateBuffersAndPresent) {
    Renderer& r = testsupport::renderer();
    // Other tests present frames on the same shared layer, so only the difference from this count
    // means anything.
    const u64 before = nxhost::Console::get().display().layers()[0].presents;
    r.startFrame();
    void* first = r.getCurrentFramebuffer();
    ASSERT_NE(first, nullptr);
    r.endFrame();
    EXPECT_EQ(r.getCurrentFramebuffer(), nullptr);
    r.startFrame();
    // Read between startFrame() and endFrame(), because outside a frame the current framebuffer is
    // null.
    void* second = r.getCurrentFramebuffer();
    r.endFrame();
    EXPECT_NE(first, second);
    EXPECT_EQ(nxhost::Console::get().display().layers()[0].presents, before + 2);
}

TEST(DisplayLayer, EndFrameWaitsForTheVerticalSync) {
    Renderer& r = testsupport::renderer();
    r.startFrame();
    r.endFrame();  // whatever signal was pending is consumed now
    // Taken right after a frame has ended, so the measurement starts on a refresh and not part way
    // to one.
    const u64 t0 = nxhost::Kernel::get().nowNs();
    for (int i = 0; i < 3; i++) {
        r.startFrame();
        r.endFrame();
    }
    // Three frames take three refreshes of the 60 Hz display.
    EXPECT_NEAR(double(nxhost::Kernel::get().nowNs() - t0), 3e9 / 60, 1.0);
}

/* Children: each of these needs a console of its own. */

void startChild(const nxhost::ConsoleConfig& cfg) {
    // The kernel is reset to virtual time and this thread attached before the console boots on it.
    // Callers fill in cfg, fault rules included, before calling.
    nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
    nxhost::Kernel::get().attachCurrentThread();
    nxhost::Console::boot(cfg);
}

std::vector<std::string> viOps() {
    std::vector<std::string> out;
    for (const auto& op : nxhost::Console::get().trace().ops()) {
        // rfind(prefix, 0) can match only at position 0, so this is a starts-with test: "viExit"
        // is kept, while a name with "vi" further in is not. The trace's order is preserved, which
        // the teardown test relies on.
        if (op.rfind("vi", 0) == 0 || op.rfind("nwindow", 0) == 0 || op.rfind("framebuffer", 0) == 0) {
            out.push_back(op);
        }
    }
    return out;
}

TEST(DisplayLayerDeathTest, ExitWithoutInitDoesNothing) {
    // The threadsafe style runs the test binary afresh for the child, so the renderer that earlier
    // tests set up in this process is not up there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        startChild({});
        // Capture starts after the boot, so whatever is recorded comes from exit() alone.
        nxhost::Console::get().trace().setCapture(true);
        Renderer::get().exit();
        // Failed expectations inside the child would not reach the parent, so the child reports
        // its verdict as its exit status: 0 for success, 1 for failure.
        std::exit(nxhost::Console::get().trace().records().empty() ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(DisplayLayerDeathTest, ExitReleasesInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        startChild({});
        __appInit();
        Renderer::get().init();
        // Switched on only after init(), otherwise the set-up's own calls would precede the
        // expected teardown calls and the comparison would fail.
        nxhost::Console::get().trace().setCapture(true);
        Renderer::get().exit();
        const std::vector<std::string> expected = {"framebufferClose", "nwindowClose", "viDestroyManagedLayer",
                                                   "viCloseDisplay", "viExit"};
        // A destroyed layer stays in the list with its flag set, so index 0 is still valid after
        // exit().
        const bool destroyed = nxhost::Console::get().display().layers().at(0).destroyed;
        std::exit(viOps() == expected && destroyed ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A process that runs the overlay again after its teardown (velkor restarted in-process) must
// get a display again, not frames on the handles exit() closed.
TEST(DisplayLayerDeathTest, InitAfterExitBringsTheLayerUpAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        startChild({});
        __appInit();
        Renderer& r = Renderer::get();
        r.init();
        r.exit();
        r.init();
        const auto layers = nxhost::Console::get().display().layers();
        // The first layer remains listed as destroyed, so the new one is at index 1 and the size
        // is 2.
        const bool secondLayer = layers.size() == 2 && layers[0].destroyed && layers[1].open;
        r.startFrame();
        const bool buffer = r.getCurrentFramebuffer() != nullptr;
        r.endFrame();
        // Presents are counted per layer: the single frame drawn after the second init() must show
        // up on the new layer.
        const bool presented = nxhost::Console::get().display().layers().at(1).presents == 1;
        r.exit();
        std::exit(secondLayer && buffer && presented ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// One range reported by the display and the Z the layer must end up with. With queryFails the
// range stays at 255 while 0 is expected, so the fallback cannot be mistaken for the queried
// value.
struct ZCase {
    const char* name;
    s32 zMax;
    bool queryFails;
    s32 expectedZ;
};

class LayerZ : public ::testing::TestWithParam<ZCase> {};

TEST_P(LayerZ, TopmostWhereTheDisplayTellsItsRange) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ZCase c = GetParam();
    auto child = [&] {
        nxhost::ConsoleConfig cfg;
        cfg.zOrderCountMax = c.zMax;
        if (c.queryFails) cfg.faults.push_back(nxhost::FaultRule{"viGetZOrderCountMax"});
        startChild(cfg);
        __appInit();
        Renderer::get().init();
        const auto layers = nxhost::Console::get().display().layers();
        // The stack count is checked too, so a failed Z query must not cut the rest of the set-up
        // short.
        std::exit(layers.size() == 1 && layers[0].z == c.expectedZ && layers[0].stacks.size() == 8 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerZ,
                         ::testing::Values(ZCase{"Max", 255, false, 255}, ZCase{"Zero", 0, false, 0},
                                           ZCase{"QueryFails", 255, true, 0}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Every failing call of the set-up but the Z query and setExit ends the
// process with the failing result code.
struct FatalCase {
    const char* op;
    // Narrows the fault to matching calls; left empty where the operation's name is enough.
    const char* pattern;
};

class RendererInitFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(RendererInitFatal, EndsTheProcessWithTheResultCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase c = GetParam();
    auto child = [&] {
        nxhost::ConsoleConfig cfg;
        // An easily recognised result code. The parent looks for it in the child's error output as
        // eight hex digits, 0x0001234A, which ties the exit to this fault and not to some other
        // failure.
        cfg.faults.push_back(nxhost::FaultRule{c.op, c.pattern, 0, false, 0x1234A});
        startChild(cfg);
        __appInit();
        Renderer::get().init();
        // Reached only if init() survives the fault; status 0 then fails the parent's expectation.
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(nxhost::FatalExitStatus), "0x0001234A");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RendererInitFatal,
    ::testing::Values(FatalCase{"viInitialize", ""}, FatalCase{"viOpenDisplay", ""},
                      FatalCase{"viGetDisplayVsyncEvent", ""}, FatalCase{"viCreateManagedLayer", ""},
                      FatalCase{"viCreateLayer", ""}, FatalCase{"viSetLayerScalingMode", ""},
                      FatalCase{"viSetLayerZ", ""}, FatalCase{"serviceDispatchImpl", "vi*"},
                      FatalCase{"viSetLayerSize", ""}, FatalCase{"viSetLayerPosition", ""},
                      FatalCase{"nwindowCreateFromLayer", ""}, FatalCase{"framebufferCreate", ""},
                      FatalCase{"setInitialize", ""}, FatalCase{"setMakeLanguage", ""},
                      FatalCase{"plGetSharedFontByType", ""}),
    [](const auto& paramInfo) {
        // The operation doubles as the test's name, which must be unique within the suite, so a
        // second case for the same operation would need a different name.
        std::string n = paramInfo.param.op;
        return n;
    });

// Only the query may fail: setInitialize and setMakeLanguage are among the fatal cases above.
TEST(RendererInitDeathTest, FailingLanguageQueryIsNotFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        nxhost::ConsoleConfig cfg;
        cfg.faults.push_back(nxhost::FaultRule{"setGetSystemLanguage"});
        startChild(cfg);
        __appInit();
        Renderer::get().init();
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(RendererInitDeathTest, MissingFontFileIsFatalAndNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        nxhost::ConsoleConfig cfg;
        // Only the symbol font is redirected. The parent matches this path in the error output, so
        // the message must name the file.
        cfg.fonts.symbol = "/nonexistent/symbols.ttf";
        startChild(cfg);
        __appInit();
        Renderer::get().init();
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(nxhost::FatalExitStatus), "/nonexistent/symbols.ttf");
}

}  // namespace
