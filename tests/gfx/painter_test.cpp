// The painter on small bitmaps of either layout, no console: exact pixels against tiny pictures.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

using orvo::Color;
using orvo::gfx::Bitmap;
using orvo::gfx::Coverage;
using orvo::gfx::Ink;
using orvo::gfx::Layout;
using orvo::gfx::Painter;

/** A bitmap with pixels of its own, every slot @p value, and a painter on it. */
struct Canvas {
    Canvas(s32 width, s32 height, Layout layout, u16 value = 0)
        : slots(Bitmap::sizeFor(width, height, layout) / sizeof(u16), value),
          bitmap{slots.data(), width, height, Bitmap::strideFor(width, layout), layout, slots.size() * sizeof(u16)},
          painter(bitmap) {}

    /** The pixels row by row, a character each by @p legend ('?' for a value it lacks). */
    std::vector<std::string> picture(const std::map<u16, char>& legend) const {
        std::vector<std::string> rows;
        for (s32 y = 0; y < bitmap.height; y++) {
            std::string row;
            for (s32 x = 0; x < bitmap.width; x++) {
                const auto it = legend.find(bitmap.at(x, y));
                row += it != legend.end() ? it->second : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<u16> slots;
    Bitmap bitmap;
    Painter painter;
};

constexpr u16 Red = 0xF00F;  // Color(15, 0, 0, 15)

class PainterOn : public ::testing::TestWithParam<Layout> {};

TEST(Bitmap, PixelIndexInEitherLayout) {
    struct Case {
        Layout layout;
        s32 width, height, x, y;
        u32 index;
        size_t size;
    };
    const Case cases[] = {
        {Layout::BlockLinear, 16, 16, 1, 0, 1, 8192},
        {Layout::BlockLinear, 16, 16, 0, 1, 8, 8192},  // rows of a GOB interleave by eights
        {Layout::BlockLinear, 16, 16, 8, 0, 16, 8192},
        {Layout::BlockLinear, 16, 16, 15, 15, 383, 8192},
        {Layout::BlockLinear, 8, 5, 7, 4, 71, 8192},           // a whole block, however small
        {Layout::BlockLinear, 40, 130, 33, 129, 12297, 32768},  // the second block of the second row of blocks
        {Layout::Linear, 16, 16, 0, 1, 16, 512},
        {Layout::Linear, 16, 16, 8, 0, 8, 512},
        {Layout::Linear, 16, 16, 15, 15, 255, 512},
        {Layout::Linear, 8, 5, 7, 4, 39, 80},
    };
    for (const Case& c : cases) {
        const Canvas canvas(c.width, c.height, c.layout);
        EXPECT_EQ(canvas.bitmap.index(c.x, c.y), c.index) << c.width << "x" << c.height << " " << c.x << "," << c.y;
        EXPECT_EQ(canvas.bitmap.size, c.size) << c.width << "x" << c.height;
    }
}

// A rectangle over the whole bitmap leaves its padding; the fill covers every slot.
TEST_P(PainterOn, RectangleKeepsToThePixelsAndFillTakesEverySlot) {
    for (const auto& [w, h] : {std::pair{16, 16}, std::pair{8, 5}}) {
        Canvas canvas(w, h, GetParam(), 0x1111);
        canvas.painter.drawRect(-4, -4, 100, 100, Color(Red));
        size_t changed = 0;
        for (u16 v : canvas.slots) changed += v == Red;
        EXPECT_EQ(changed, size_t(w * h)) << w << "x" << h;
        EXPECT_EQ(canvas.picture({{Red, '#'}}), std::vector<std::string>(size_t(h), std::string(size_t(w), '#')));

        canvas.painter.fill(0x2222);
        for (u16 v : canvas.slots) ASSERT_EQ(v, 0x2222) << w << "x" << h;
    }
}

TEST_P(PainterOn, RectangleClippedByTheBitmapAndTheScissor) {
    Canvas canvas(8, 5, GetParam());
    canvas.painter.pushScissor(2, 1, 3, 2);  // right and bottom inclusive: x 2-5, y 1-3
    canvas.painter.drawRect(-3, -3, 7, 10, Color(Red));
    canvas.painter.popScissor();
    EXPECT_EQ(canvas.picture({{0, '.'}, {Red, '#'}}), (std::vector<std::string>{
                                                          "........",
                                                          "..##....",
                                                          "..##....",
                                                          "..##....",
                                                          "........",
                                                      }));
}

// A pushed scissor replaces the one in force; popping restores it, and the last pop leaves none.
TEST_P(PainterOn, NestedScissors) {
    Canvas canvas(8, 5, GetParam());
    Painter& p = canvas.painter;
    const Color a(0xF0F0), b(0xFF00), c(0xFFF0);
    p.pushScissor(0, 0, 1, 1);
    p.pushScissor(5, 2, 10, 10);
    p.drawRect(0, 0, 8, 5, a);
    p.setPixel(4, 2, a);  // outside the inner scissor
    p.popScissor();
    p.drawRect(0, 0, 8, 5, b);
    p.popScissor();
    p.setPixel(4, 0, c);
    p.drawRect(3, 4, 1, 1, c);
    p.setPixel(8, 0, c);  // off the bitmap
    EXPECT_EQ(p.drawableIndex(8, 0), UINT32_MAX);
    EXPECT_EQ(canvas.picture({{0, '.'}, {a.rgba, 'A'}, {b.rgba, 'B'}, {c.rgba, 'C'}}), (std::vector<std::string>{
                                                                                           "BB..C...",
                                                                                           "BB......",
                                                                                           ".....AAA",
                                                                                           ".....AAA",
                                                                                           "...C.AAA",
                                                                                       }));
}

// Over a known pixel, the fast path (by table) and the per-pixel one (in single precision) agree with the sum.
TEST_P(PainterOn, BlendOverAKnownPixel) {
    struct Case {
        Color old, color;
        u16 expected;
    };
    const Case cases[] = {
        {Color(0, 0, 15, 15), Color(15, 0, 0, 8), Color(8, 0, 7, 15).rgba},
        {Color(4, 10, 2, 3), Color(1, 1, 1, 0), Color(4, 10, 2, 3).rgba},  // alpha 0 changes nothing
        {Color(4, 10, 2, 3), Color(9, 8, 7, 15), Color(9, 8, 7, 15).rgba},
        {Color(6, 6, 6, 9), Color(15, 0, 3, 10), Color(12, 2, 4, 15).rgba},  // the alphas add up, capped
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 16, GetParam(), c.old.rgba);
        canvas.painter.drawRect(3, 9, 1, 1, c.color);
        canvas.painter.blendPixel(12, 9, c.color);
        EXPECT_EQ(canvas.bitmap.at(3, 9), c.expected) << std::hex << c.old.rgba << " under " << c.color.rgba;
        EXPECT_EQ(canvas.bitmap.at(12, 9), c.expected) << std::hex << c.old.rgba << " under " << c.color.rgba;
        EXPECT_EQ(canvas.bitmap.at(4, 9), c.old.rgba);
    }
}

// A translucent disc shows the pixels the midpoint walk meets twice ('H'), at the centre and cut by an edge.
TEST_P(PainterOn, TranslucentDisc) {
    const Color color(15, 0, 0, 8);
    const u16 once = Color(8, 0, 0, 8).rgba, twice = Color(11, 0, 0, 15).rgba;
    struct Case {
        s32 x, y;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {3, 2, {"..hHh...", ".hhhhh..", ".HHHHH..", ".hhhhh..", "..hHh..."}},
        {0, 0, {"HHH.....", "hhh.....", "Hh......", "........", "........"}},
    };
    for (const Case& c : cases) {
        Canvas fast(8, 5, GetParam()), perPixel(8, 5, GetParam());
        fast.painter.drawCircle(c.x, c.y, 2, true, color);
        perPixel.painter.drawCirclePerPixel(c.x, c.y, 2, true, color);
        EXPECT_EQ(fast.picture({{0, '.'}, {once, 'h'}, {twice, 'H'}}), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(fast.slots, perPixel.slots) << c.x << "," << c.y;
    }
}

// A glyph over two edges: full coverage is the ink as is, partial blends, none leaves the pixel.
// The row of eight at the left edge is one run stored at once; the empty one is skipped.
TEST_P(PainterOn, GlyphAtTheEdges) {
    const u8 bits[3][9] = {
        {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},
        {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},  // the lower four bits are no coverage
        {0x80, 0x40, 0xFF, 0x00, 0x80, 0x40, 0xF0, 0x00, 0x80},
    };
    const Coverage glyph{&bits[0][0], 9, 3};
    Ink ink;
    ink.prepare(Color(Red));
    Canvas fast(16, 16, GetParam()), perPixel(16, 16, GetParam());
    for (const auto& [left, top] : {std::pair{-1, 13}, std::pair{12, -2}}) {
        fast.painter.blitGlyph(glyph, left, top, ink);
        perPixel.painter.blitGlyphPerPixel(glyph, left, top, Color(Red));
    }
    std::vector<std::string> expected(16, std::string(16, '.'));
    expected[0] = "............hq#.";
    expected[13] = "########........";
    expected[15] = "q#.hq#.h........";
    const std::map<u16, char> legend = {
        {0, '.'}, {Red, '#'}, {Color(8, 0, 0, 8).rgba, 'h'}, {Color(4, 0, 0, 4).rgba, 'q'}};
    EXPECT_EQ(fast.picture(legend), expected);
    EXPECT_EQ(fast.slots, perPixel.slots);

    // Within a clip given, only what lies in it.
    Canvas clipped(16, 16, GetParam());
    clipped.painter.blitGlyph(glyph, -1, 13, ink, {2, 0, 4, 13});
    EXPECT_EQ(clipped.picture(legend)[13], "..###...........");
    EXPECT_EQ(clipped.picture(legend)[15], std::string(16, '.'));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PainterOn, ::testing::Values(Layout::BlockLinear, Layout::Linear),
                         [](const auto& paramInfo) { return paramInfo.param == Layout::Linear ? "Linear" : "BlockLinear"; });

}  // namespace
