// Pixel addressing, clipping, blending and the shapes, on tiny scenes with exact pixels.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "orvo_env.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;
using testsupport::pixelAt;

struct Rgba {
    unsigned r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba rgba(Color c) { return {c.r, c.g, c.b, c.a}; }

[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Frames drawn as the calls come: setPixel and setPixelBlendDst are the per-pixel path, the shapes
// the fast one.
class Pixels : public ::testing::Test {
protected:
    void SetUp() override {
        r = &testsupport::renderer();
        r->setDamageTracking(false);
        r->startFrame();
        r->clearScreen();
        Renderer::setOpacity(1.0f);
    }
    void TearDown() override {
        Renderer::setOpacity(1.0f);
        r->endFrame();
        r->setDamageTracking(true);
    }

    /** Every slot of the buffer, padding included. */
    std::vector<u16> buffer() {
        auto* fb = static_cast<const u16*>(r->getCurrentFramebuffer());
        return std::vector<u16>(fb, fb + r->getFramebufferSize() / 2);
    }

    /** The buffer after @p draw over every 16-bit value (the slot's index), by the reference path or the fast one. */
    std::vector<u16> drawnOverEveryValue(bool reference, const std::function<void()>& draw) {
        auto* fb = static_cast<u16*>(r->getCurrentFramebuffer());
        for (size_t i = 0; i < r->getFramebufferSize() / 2; i++) fb[i] = u16(i);
        r->setReferencePath(reference);
        draw();
        r->setReferencePath(false);
        return buffer();
    }

    void expectBothPathsAgree(const std::function<void()>& draw, const std::string& what) {
        EXPECT_TRUE(drawnOverEveryValue(true, draw) == drawnOverEveryValue(false, draw)) << what;
    }

    Renderer* r = nullptr;
};

TEST_F(Pixels, BlockLinearOffsets) {
    struct Case {
        s32 x, y;
        u32 index;
    };
    const Case cases[] = {
        {0, 0, 0},       {1, 0, 1},       {0, 1, 8},       {8, 0, 16},  {16, 0, 128},
        {0, 8, 256},     {32, 0, 4096},   {0, 128, 57344}, {7, 1, 15},  {31, 7, 255},
        {447, 719, 342527},  // the last pixel; the buffer's padding rows follow
    };
    for (const Case& c : cases) EXPECT_EQ(r->getPixelOffset(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST_F(Pixels, ClipEdgesAreInclusive) {
    struct Case {
        s32 x, y;
        bool drawn;
    };
    const Case cases[] = {
        {15, 15, true}, {10, 10, true}, {16, 15, false}, {9, 12, false}, {15, 16, false}, {12, 9, false},
    };
    r->enableScissoring(10, 10, 5, 5);
    for (const Case& c : cases) {
        r->setPixel(c.x, c.y, Color(0xFFFF));
        r->drawRect(c.x + 100, c.y, 1, 1, Color(0xFFFF));  // outside this clip: never drawn
        EXPECT_EQ(pixelAt(c.x, c.y).rgba, c.drawn ? 0xFFFF : 0x0000) << c.x << "," << c.y;
        EXPECT_EQ(r->getPixelOffset(c.x, c.y) != UINT32_MAX, c.drawn);
    }
    r->disableScissoring();
    EXPECT_EQ(pixelAt(115, 15).rgba, 0x0000);
}

TEST_F(Pixels, PushReplacesTheClipAndPopRestoresIt) {
    r->enableScissoring(0, 0, 10, 10);
    r->enableScissoring(100, 100, 10, 10);  // not intersected with the outer one
    r->setPixel(105, 105, Color(0xF00F));
    r->setPixel(5, 5, Color(0xF00F));
    r->disableScissoring();
    r->setPixel(6, 6, Color(0xF0F0));
    r->setPixel(106, 106, Color(0xF0F0));
    r->disableScissoring();
    EXPECT_EQ(pixelAt(105, 105).rgba, 0xF00F);
    EXPECT_EQ(pixelAt(5, 5).rgba, 0x0000);
    EXPECT_EQ(pixelAt(6, 6).rgba, 0xF0F0);
    EXPECT_EQ(pixelAt(106, 106).rgba, 0x0000);
}

TEST_F(Pixels, BlendResults) {
    struct Case {
        Color old, color;
        Rgba expected;
    };
    const Case cases[] = {
        {Color(0, 0, 15, 15), Color(15, 0, 0, 8), {8, 0, 7, 15}},
        {Color(3, 9, 12, 5), Color(15, 15, 15, 0), {3, 9, 12, 5}},    // alpha 0 changes nothing
        {Color(3, 9, 12, 5), Color(1, 2, 14, 15), {1, 2, 14, 15}},    // alpha 15 replaces
        {Color(0, 0, 0, 13), Color(15, 15, 15, 7), {7, 7, 7, 15}},    // alphas add up, capped
        {Color(0, 0, 0, 2), Color(15, 15, 15, 3), {3, 3, 3, 5}},
    };
    for (const Case& c : cases) {
        r->setPixel(1, 1, c.old);
        r->setPixelBlendDst(1, 1, c.color);
        EXPECT_EQ(rgba(pixelAt(1, 1)), c.expected);
    }
    EXPECT_EQ(r->blendColor(0, 15, 8), 8);
    EXPECT_EQ(r->blendColor(15, 0, 8), 7);
}

// drawRect takes a faster path than pixel-by-pixel blending: it must produce
// the same pixels for every (old channel, new channel, alpha) combination; opaque
// colours are written without blending, transparent ones change nothing.
TEST_F(Pixels, RectangleBlendEqualsPixelBlendForEveryInput) {
    auto oldColor = [](u32 i, u32 j) { return Color(u8(i), u8((i + 5) & 15), u8((i + 11) & 15), u8(j)); };
    for (u32 k = 0; k < 16; k++) {
        for (u32 alpha = 0; alpha < 16; alpha++) {
            const Color c(u8(k), u8((k + 3) & 15), u8((k + 7) & 15), u8(alpha));
            // Column block 0: the rectangle path; column block 1: the pixel path.
            for (u32 i = 0; i < 16; i++) {
                for (u32 j = 0; j < 16; j++) {
                    r->setPixel(s32(i), s32(j), oldColor(i, j));
                    r->setPixel(s32(i + 32), s32(j), oldColor(i, j));
                    r->setPixelBlendDst(s32(i + 32), s32(j), c);
                }
            }
            r->drawRect(0, 0, 16, 16, c);
            for (u32 i = 0; i < 16; i++) {
                for (u32 j = 0; j < 16; j++) {
                    ASSERT_EQ(pixelAt(s32(i), s32(j)).rgba, pixelAt(s32(i + 32), s32(j)).rgba)
                        << "old " << rgba(oldColor(i, j)) << " new " << rgba(c);
                }
            }
        }
    }
}

// Large areas blend by a table per byte of the pixel: over every old pixel value
// (a 256 x 256 rectangle holds each once), for every alpha.
TEST_F(Pixels, LargeRectangleBlendEqualsPixelBlendForEveryOldPixel) {
    for (u32 alpha = 0; alpha < 16; alpha++) {
        for (const Color c : {Color(15, 0, 7, u8(alpha)), Color(2, 11, 15, u8(alpha))}) {
            expectBothPathsAgree([&] { r->drawRect(0, 0, 256, 256, c); }, "alpha " + std::to_string(alpha));
            expectBothPathsAgree([&] { r->drawRect(100, 300, 300, 300, c); }, "alpha " + std::to_string(alpha));
        }
    }
}

TEST_F(Pixels, DiscsEqualTheirPixelByPixelDrawing) {
    struct Case {
        s32 x, y;
        u16 radius;
        bool clipped;
    };
    const Case cases[] = {
        {10, 10, 2, false}, {200, 300, 37, false}, {3, 715, 20, false}, {444, 5, 9, false}, {220, 330, 40, true},
    };
    for (const Case& c : cases) {
        expectBothPathsAgree(
            [&] {
                if (c.clipped) r->enableScissoring(200, 310, 31, 17);
                r->drawCircle(c.x, c.y, c.radius, true, Color(0xF, 0x8, 0x0, 0xA));
                if (c.clipped) r->disableScissoring();
            },
            "radius " + std::to_string(c.radius));
    }
}

TEST_F(Pixels, FillEqualsItsPixelByPixelDrawing) {
    expectBothPathsAgree([&] { r->fillScreen(Color(0xD000)); }, "fill");
    expectBothPathsAgree([&] { r->fillScreen(Color(0x1234)); }, "fill");
}

TEST_F(Pixels, RectangleClipsLikeThePixels) {
    struct Case {
        s32 x, y, w, h;
    };
    const Case cases[] = {
        {-5, -5, 20, 20}, {440, 710, 20, 20}, {30, 30, 40, 7}, {0, 0, 448, 720}, {12, 12, 1, 1},
    };
    const Color c(10, 4, 2, 9);
    for (const Case& k : cases) {
        for (bool clipped : {false, true}) {
            r->clearScreen();
            if (clipped) r->enableScissoring(20, 25, 30, 10);
            r->drawRect(k.x, k.y, k.w, k.h, c);
            std::vector<u16> fast;
            for (s32 y = 0; y < 720; y++)
                for (s32 x = 0; x < 448; x++) fast.push_back(pixelAt(x, y).rgba);
            r->clearScreen();
            for (s32 y = k.y; y < k.y + k.h; y++)
                for (s32 x = k.x; x < k.x + k.w; x++) r->setPixelBlendDst(x, y, c);
            if (clipped) r->disableScissoring();
            size_t i = 0;
            for (s32 y = 0; y < 720; y++)
                for (s32 x = 0; x < 448; x++, i++)
                    ASSERT_EQ(fast[i], pixelAt(x, y).rgba) << "rect " << k.x << "," << k.y << " at " << x << "," << y;
        }
    }
}

TEST_F(Pixels, EmptyAndOffscreenRectanglesDrawNothing) {
    const Color c(15, 15, 15, 15);
    r->drawRect(10, 10, 0, 5, c);
    r->drawRect(10, 10, 5, -1, c);
    r->drawRect(-100, -100, 50, 50, c);
    r->drawRect(1000, 10, 50, 50, c);
    r->drawRect(10, 100000, 50, 50, c);
    r->drawRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, c);
    for (s32 y = 0; y < 720; y++)
        for (s32 x = 0; x < 448; x++) ASSERT_EQ(pixelAt(x, y).rgba, 0) << x << "," << y;
}

TEST_F(Pixels, DiscOfRadiusTwo) {
    // A translucent colour shows how often each pixel was blended.
    r->drawCircle(10, 10, 2, true, Color(15, 0, 0, 1));
    // The 5 x 5 square minus its corners; the centre row and the middle of
    // the end rows are met twice by the algorithm.
    const unsigned expected[5][5] = {
        {0, 1, 2, 1, 0},
        {1, 1, 1, 1, 1},
        {2, 2, 2, 2, 2},
        {1, 1, 1, 1, 1},
        {0, 1, 2, 1, 0},
    };
    for (s32 dy = -3; dy <= 3; dy++) {
        for (s32 dx = -3; dx <= 3; dx++) {
            const bool inside = dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2;
            const unsigned blends = inside ? expected[dy + 2][dx + 2] : 0;
            EXPECT_EQ(pixelAt(10 + dx, 10 + dy).a, blends) << dx << "," << dy;
        }
    }
}

TEST_F(Pixels, OpacityScalesAlpha) {
    Renderer::setOpacity(0.5f);
    EXPECT_EQ(Renderer::a(Color(1, 2, 3, 15)).a, 7);
    EXPECT_EQ(Renderer::a(Color(1, 2, 3, 13)).a, 6);
    EXPECT_EQ(Renderer::a(Color(1, 2, 3, 13)).r, 1);
    Renderer::setOpacity(0.0f);
    EXPECT_EQ(Renderer::a(Color(0xFFFF)).rgba, 0x0FFF);
    Renderer::setOpacity(1.5f);
    EXPECT_EQ(Renderer::getOpacity(), 1.0f);
    EXPECT_EQ(Renderer::a(Color(0xFFFF)).rgba, 0xFFFF);
}

TEST_F(Pixels, FillAndClearCoverEverySlotIncludingPadding) {
    ASSERT_EQ(r->getFramebufferSize(), 688128u);
    auto* fb = static_cast<const u16*>(r->getCurrentFramebuffer());
    r->enableScissoring(0, 0, 1, 1);  // fills ignore the clip
    r->fillScreen(Color(0xABCD));
    for (size_t i = 0; i < 344064; i++) ASSERT_EQ(fb[i], 0xABCD) << i;
    r->clearScreen();
    for (size_t i = 0; i < 344064; i++) ASSERT_EQ(fb[i], 0) << i;
    r->disableScissoring();
}

}  // namespace
