// Window geometry: where the screen shows, and the mouse as the touch screen.
#include <gtest/gtest.h>

#include <switch/vi.h>

#include "nxhost/screenshot.hpp"
#include "velkorhost/window_geometry.hpp"

namespace {

using velkorhost::Rect;
using velkorhost::windowToTouch;

// The expected rectangle is the largest 16:9 one that fits, with the spare space split evenly:
// 1000 x 540 holds 960 x 540, so 40 columns are left over and x starts at 20. An empty window
// gives an empty rectangle.
TEST(WindowGeometry, ScreenFitsTheWindowCentred) {
    struct Case {
        s32 w, h;
        Rect expected;
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},
        {960, 540, {0, 0, 960, 540}},
        {1000, 540, {20, 0, 960, 540}},  // bars left and right
        {960, 600, {0, 30, 960, 540}},   // bars above and below
        {0, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(velkorhost::screenViewport(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowGeometry, OverThePanelATouchIsTheFramebufferPixelShownThere) {
    // Each framebuffer pixel carries its own coordinates; the display's own
    // composition shows which one lands on each screen pixel.
    nxhost::Image buffer(448, 720);
    for (u32 y = 0; y < 720; y++) {
        for (u32 x = 0; x < 448; x++) {
            u8* p = buffer.at(x, y);
            p[0] = u8(x);
            p[1] = u8(y);
            // One byte holds no coordinate above 255, so the third byte packs the high bits, x in
            // the low nibble and y in the high one: x = 300 is stored as 44 with 1 here, and is
            // read back as 44 + 256.
            p[2] = u8((x >> 8) | ((y >> 8) << 4));
            p[3] = 255;
        }
    }
    nxhost::Image screen(nxhost::ScreenWidth, nxhost::ScreenHeight);
    // The layer is 1.5 times the buffer each way, 448 to 672 and 720 to 1080, so the rounding of
    // uneven steps is compared too.
    nxhost::composeLayer(screen, buffer, nxhost::LayerPlacement{0, 0, 672, 1080, ViScalingMode_FitToLayer});

    const Rect whole{0, 0, 1920, 1080};
    u64 mismatches = 0;
    for (u32 y = 0; y < 1080; y++) {
        for (u32 x = 0; x < 672; x++) {
            const u8* p = screen.at(x, y);
            const u32 fx = p[0] | u32(p[2] & 0xF) << 8, fy = p[1] | u32(p[2] >> 4) << 8;
            auto touch = windowToTouch(s32(x), s32(y), whole);
            if (!touch || touch->x != fx || touch->y != fy) {
                // At most five failures are spelled out; the count goes on over the whole panel.
                if (mismatches++ < 5)
                    ADD_FAILURE() << "screen (" << x << ", " << y << ") shows (" << fx << ", " << fy << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(WindowGeometry, ScaledAndLetterboxedWindows) {
    struct Case {
        Rect viewport;
        s32 x, y;
        bool inside;
        u32 tx, ty;
    };
    // The expected values agree with scaling the pixel's centre: 100.5 * 1280 / 960 = 134, where
    // its left edge would give 133. The right edge is exclusive: 20 + 960 = 980 is already
    // outside.
    const Case cases[] = {
        {{0, 0, 960, 540}, 150, 276, true, 200, 368},  // half size: framebuffer (200, 368) shows at (150, 276)
        {{0, 0, 960, 540}, 959, 539, true, 1279, 719},     {{20, 0, 960, 540}, 20, 0, true, 0, 0},
        {{20, 0, 960, 540}, 19, 10, false, 0, 0},   // in the bar
        {{20, 0, 960, 540}, 980, 10, false, 0, 0},  // past the right edge
        {{0, 30, 960, 540}, 100, 29, false, 0, 0},         {{0, 30, 960, 540}, 100, 569, true, 134, 719},
        {{0, 0, 3840, 2160}, 3839, 2159, true, 1279, 719},
    };
    for (const Case& c : cases) {
        auto t = windowToTouch(c.x, c.y, c.viewport);
        ASSERT_EQ(t.has_value(), c.inside) << c.x << ", " << c.y;
        if (!t) continue;
        EXPECT_EQ(t->x, c.tx) << c.x << ", " << c.y;
        EXPECT_EQ(t->y, c.ty) << c.x << ", " << c.y;
    }
}

TEST(WindowGeometry, ScaleFitsTheDesktop) {
    EXPECT_DOUBLE_EQ(velkorhost::windowScale(0.5, 3840, 2160), 0.5);  // --scale wins
    EXPECT_DOUBLE_EQ(velkorhost::windowScale(0, 1920, 1080), 0.9);
    // The tighter side decides: 0.9 * 768 / 1080 = 0.64, just under 0.9 * 1366 / 1920.
    EXPECT_NEAR(velkorhost::windowScale(0, 1366, 768), 0.64, 1e-9);
    EXPECT_DOUBLE_EQ(velkorhost::windowScale(0, 3840, 2160), 1);  // 1.8 fits: whole steps above 1
    EXPECT_DOUBLE_EQ(velkorhost::windowScale(0, 5120, 2880), 2);
    EXPECT_DOUBLE_EQ(velkorhost::windowScale(0, 0, 0), 1);  // no desktop size known
}

TEST(WindowGeometry, LayersDrawAsTheDisplayComposesThem) {
    using velkorhost::layerDraw;
    auto fit = layerDraw({0, 0, 672, 1080, ViScalingMode_FitToLayer}, 448, 720);
    EXPECT_EQ(fit.target, (Rect{0, 0, 672, 1080}));
    EXPECT_EQ(fit.clip, (Rect{0, 0, 672, 1080}));
    // Without scaling the target keeps the buffer's size, and the clip alone holds it to the 100 x
    // 100 layer.
    auto none = layerDraw({10, 20, 100, 100, ViScalingMode_None}, 448, 720);
    EXPECT_EQ(none.target, (Rect{10, 20, 448, 720}));
    EXPECT_EQ(none.clip, (Rect{10, 20, 100, 100}));
    // The height limits the scale to 720 / 720 = 1, so the 448 columns are centred: (1000 - 448) /
    // 2 = 276.
    auto aspect = layerDraw({0, 0, 1000, 720, ViScalingMode_PreserveAspectRatio}, 448, 720);
    EXPECT_EQ(aspect.target, (Rect{276, 0, 448, 720}));
}

}  // namespace
