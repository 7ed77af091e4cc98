// A small scene with every kind of drawing, compared with its golden picture.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include "golden.hpp"
#include "nxhost/console.hpp"
#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;

/** Draws the scene; also used by the renderer benchmark. */
void drawScene(Renderer& r) {
    r.fillScreen(Color(0x2, 0x3, 0x4, 0xF));

    // Rectangles at several alphas, overlapping, under a clip that cuts them.
    r.enableScissoring(20, 20, 200, 120);
    const u8 alphas[] = {15, 11, 7, 3, 1};
    for (int i = 0; i < 5; i++) {
        r.drawRect(10 + i * 40, 10 + i * 12, 90, 70, Color(u8(15 - i * 3), u8(i * 3), 8, alphas[i]));
    }
    r.disableScissoring();

    // A disc and the scroll bar's small caps.
    r.drawCircle(300, 80, 40, true, Color(0xF, 0x8, 0x0, 0xA));
    r.drawCircle(380, 40, 2, true, orvo::style::color::ColorHandle);

    // Text in the standard font, the local (CJK) font, and the symbol font.
    r.drawString("Velkor: Fonts & Glyphs", false, 20, 200, 30, orvo::style::color::ColorText);
    r.drawString("small 15 px text, \xC3\xA9\xC3\xA0\xC3\xBC", false, 20, 230, 15, orvo::style::color::ColorDescription);
    r.drawString("Chinese \xE4\xB8\xAD\xE6\x96\x87", false, 20, 270, 23, Color(0xF, 0xF, 0x8, 0xF));
    r.drawString("\xEE\x83\xA0 \xEE\x83\xA1 \xEE\x83\xA2 \xEE\x83\xA3 \xEE\x82\xA4 \xEE\x82\xA5 \xEE\x81\xB9 \xEE\x81\xBA",
                 false, 20, 320, 30, orvo::style::color::ColorText);
    r.drawString("On | \xEE\x83\xB4   Off | \xEE\x82\x98   \xEE\x80\x96 info", false, 20, 360, 20,
                 orvo::style::color::ColorHighlight);
    r.drawString("\xEE\x85\x90", false, 180, 480, 90, orvo::style::color::ColorText);
    Renderer::setOpacity(0.5f);
    r.drawString("two\nlines, half-faded", false, 20, 540, 23, Renderer::a(orvo::style::color::ColorText));
    Renderer::setOpacity(1.0f);

    // Translucent text over translucent paint.
    r.drawRect(10, 600, 428, 60, Color(0x0, 0x0, 0xF, 0x6));
    r.drawString("translucent \xEE\x83\xA1  Back     \xEE\x83\xA0  OK", false, 30, 640, 23, Color(0xF, 0xF, 0xF, 0x9));
}

// The scene needs a console set to Chinese, so that the local font draws the
// ideographs: it runs in a child process of its own.
TEST(GoldenScene, MatchesExactly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        nxhost::ConsoleConfig cfg;
        cfg.language = "zh-Hans";
        Renderer& r = testsupport::bootRenderer(cfg);
        r.startFrame();
        drawScene(r);
        r.endFrame();
        auto fb = testsupport::matchesGolden("gfx", "scene", testsupport::presentedFramebuffer());
        auto screen = testsupport::matchesGolden("gfx", "scene_screen", testsupport::presentedScreen());
        std::fprintf(stderr, "%s\n%s\n", fb.message(), screen.message());
        std::exit(fb && screen ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
