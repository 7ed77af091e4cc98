/*
 * Draws single list rows in frames of the test console and checks what a row reports about itself
 * as well as the pixels it leaves in the framebuffer. A row measures its room and its text while
 * drawing, so the tests set the boundaries and draw before they ask for widths, truncation or the
 * scroll offset. Pixels are read in the callback of drawFrame, while the frame is still open.
 * Input mode and opacity are process-wide; the base fixture resets both around a test, so a test
 * may leave them changed.
 */
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <string>
#include <vector>

#include "elm_fixtures.hpp"

namespace elmtest {
namespace {

using orvo::elm::ListItem;

constexpr s32 RowX = 35, RowY = 125, RowW = 363;
constexpr const char* LongText = "A background module whose name is far too long for one row";

class ListItemTest : public ElmTest {
protected:
    // Takes the width from the first half of what drawString returns for a transparent draw, so
    // the expected numbers come from the same text code that draws the row. The size has to match
    // the row's own: 23 for the text, 20 for the value.
    u32 width(const std::string& text, float size) {
        return renderer->drawString(text.c_str(), false, 0, 0, size, orvo::style::color::ColorTransparent).first;
    }

    /** The pixels of rows y..y+70 and columns x0..x1 of the frame being drawn. */
    static std::vector<u16> strip(s32 x0, s32 x1) {
        // Filled row by row with x1 included, so pixel (row, col) lies at row * (x1 - x0 + 1) +
        // col. The marquee test indexes the strips by this formula.
        std::vector<u16> out;
        for (s32 y = RowY; y < RowY + 70; y++) {
            for (s32 x = x0; x <= x1; x++) out.push_back(testsupport::pixelAt(x, y).rgba);
        }
        return out;
    }
};

TEST_F(ListItemTest, RoomForTheTextDependsOnTheValue) {
    struct Case {
        std::string value;
        s32 width;
    };
    const Case cases[] = {{"", RowW}, {"On", RowW}, {"Off | \xEE\x82\x8B", RowW}};
    for (const Case& c : cases) {
        ListItem item("Module", c.value);
        item.setBoundaries(RowX, RowY, c.width, 70);
        drawFrame(item);
        const u32 v = c.value.empty() ? 0 : width(c.value, 20);
        // Without a value the room is the row's width less 40: 363 - 40 = 323. With one it is the
        // width less 70 and less the value's own width, hence 293 - v.
        EXPECT_EQ(item.getMaxWidth(), c.value.empty() ? 323u : 293u - v) << "value '" << c.value << "'";
    }
}

TEST_F(ListItemTest, ValueEndsTwentyFivePixelsBeforeTheRightEdge) {
    ListItem item("Module", "On");
    item.setBoundaries(RowX, RowY, RowW, 70);
    const s32 v = s32(width("On", 20));
    drawFrame(item, [&] {
        // Value ink is the highlight colour: red 0, green and blue up; the text is white.
        s32 left = 448, right = -1;
        for (s32 y = RowY + 1; y < RowY + 70; y++) {
            for (s32 x = RowX; x < RowX + RowW; x++) {
                const Color c = testsupport::pixelAt(x, y);
                if (c.a != 0 && c.r == 0 && c.g != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // If no value pixel was found, left is still 448 and right still -1. Both lie outside the
        // accepted ranges, so a value that was not drawn fails here instead of passing unnoticed.
        EXPECT_GE(left, RowX + 338 - v);
        // The three pixels of slack allow for blank columns at the edges of the first and last
        // glyph, which belong to the measured width but leave no ink.
        EXPECT_LE(left, RowX + 338 - v + 3);
        EXPECT_LE(right, RowX + RowW - 25);
        EXPECT_GE(right, RowX + RowW - 25 - 3);
    });
}

TEST_F(ListItemTest, TruncationStartsOnePixelPastTheRoom) {
    const std::string text = "Velkor";
    const s32 textWidth = s32(width(text, 23));
    struct Case {
        s32 width;
        std::string value;
        bool truncated;
    };
    // The room without a value is the width less 40, so textWidth + 39 leaves one pixel too few.
    // In the last case 50 - 70 less the value's width is negative, which as an unsigned number is
    // a huge room.
    const Case cases[] = {
        {textWidth + 40, "", false},  // exactly as wide as the room
        {textWidth + 39, "", true},
        {50, "On | ", false},  // the room wraps around below zero: never truncated
    };
    for (const Case& c : cases) {
        ListItem item(text, c.value);
        item.setBoundaries(RowX, RowY, c.width, 70);
        drawFrame(item);
        EXPECT_EQ(item.isTruncated(), c.truncated) << "width " << c.width;
        if (c.truncated) {
            // The shortened text is cut for size 22, although the text itself is measured at size
            // 23; the expectation must use the same pair of sizes.
            EXPECT_EQ(item.getEllipsisText(), renderer->limitStringLength(text, false, 22, s32(item.getMaxWidth())));
            // A truncated row reports the width of its text plus the gap of spaces behind it. That
            // sum is the distance after which the marquee repeats, and the marquee tests use it as
            // their cycle.
            EXPECT_EQ(item.getTextWidth(), width(text + "        ", 23));
        } else {
            EXPECT_EQ(item.getTextWidth(), u32(textWidth));
        }
    }
}

TEST_F(ListItemTest, MarqueePausesNinetyOneFramesThenMovesAPixelPerFrameAndWraps) {
    ListItem item(LongText, "");
    item.setBoundaries(RowX, RowY, RowW, 70);
    item.setFocused(true);
    drawFrame(item);
    ASSERT_TRUE(item.isTruncated());
    const u32 cycle = item.getTextWidth();
    ASSERT_GT(cycle, 91u);

    // The shift shown by draw d (d = 1 was the draw above).
    std::vector<u32> shown = {0};
    for (u32 d = 2; d <= 91 + cycle + 95; d++) {
        // Read before the draw, because a draw shows the current offset and then advances it. Draw
        // 91 still shows 0 but leaves 1 behind, which is what draw 92 shows.
        shown.push_back(item.getScrollOffset());
        drawFrame(item);
    }
    for (u32 d = 1; d <= shown.size(); d++) {
        u32 expected;
        if (d <= 91) {
            expected = 0;
        } else if (d <= 91 + cycle) {
            // Draw 92 shows 1 and draw 91 + cycle shows the whole cycle; the draw after that is
            // back at 0 and begins a new pause.
            expected = d - 91;
        } else {
            const u32 e = d - 91 - cycle;  // draws since the wrap
            expected = e <= 91 ? 0 : e - 91;  // the full pause again
        }
        ASSERT_EQ(shown[d - 1], expected) << "draw " << d;
    }
}

TEST_F(ListItemTest, MarqueeShiftsTheTextAndWrapsSeamlessly) {
    ListItem item(LongText, "");
    item.setBoundaries(RowX, RowY, RowW, 70);
    item.setFocused(true);

    std::vector<u16> still, shifted, wrapped;
    s32 clipRight = 0;
    drawFrame(item, [&] {
        // The room is known only once the row has been drawn, so the right edge is computed inside
        // the callback of the first frame and reused for the later strips.
        clipRight = RowX + s32(item.getMaxWidth()) + 40;
        still = strip(RowX, clipRight);
    });
    const u32 cycle = item.getTextWidth();
    for (u32 d = 2; d <= 91 + cycle; d++) {
        drawFrame(item, [&] {
            if (d == 95) shifted = strip(RowX, clipRight);
            if (d == 91 + cycle) wrapped = strip(RowX, clipRight);
        });
    }
    // The draw that showed the full cycle has also reset the offset, so the next one would start
    // the pause.
    EXPECT_EQ(item.getScrollOffset(), 0);

    // Draw 95 shows the text four pixels to the left (the separator on row 0 stays).
    const s32 columns = clipRight - RowX + 1;
    int compared = 0, differing = 0;
    for (s32 row = 1; row < 70; row++) {
        // Stops four columns early so that col + 4 stays in the same row of the earlier strip
        // instead of running into the next one.
        for (s32 col = 0; col + 4 < columns; col++) {
            compared++;
            differing += shifted[size_t(row * columns + col)] != still[size_t(row * columns + col + 4)];
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared;
    // Guards the comparison above: two blank or unmoved strips could also match at a distance of
    // four.
    EXPECT_NE(shifted, still);
    // At the full cycle the repeated copy stands where the text began.
    EXPECT_EQ(wrapped, still);
}

TEST_F(ListItemTest, RefocusRestartsTheMarqueeAndANewValueDoesNot) {
    ListItem item(LongText, "");
    item.setBoundaries(RowX, RowY, RowW, 70);
    item.setFocused(true);
    for (int d = 0; d < 100; d++) drawFrame(item);
    // The offset after n draws is n - 90 once the pause is over, so 100 draws leave 10.
    ASSERT_EQ(item.getScrollOffset(), 10);

    item.setValue("On", false);
    drawFrame(item);
    // The new value narrows the room, yet the marquee goes on from 10 to 11 instead of starting
    // over.
    EXPECT_EQ(item.getScrollOffset(), 11);

    item.setFocused(false);
    item.setFocused(true);
    EXPECT_EQ(item.getScrollOffset(), 0);
    for (int d = 0; d < 91; d++) drawFrame(item);
    EXPECT_EQ(item.getScrollOffset(), 1) << "the full pause again";
}

TEST_F(ListItemTest, ClickKeysStartOrCancelTheAnimation) {
    struct Case {
        u64 keys;
        u8 progress;  // after a running animation
    };
    const Case cases[] = {
        {HidNpadButton_A, 22},
        {HidNpadButton_A | HidNpadButton_Down, 22},  // A wins
        {HidNpadButton_Down, 0},
        {HidNpadButton_StickRLeft, 0},
        {HidNpadButton_StickLUp, 0},
        {HidNpadButton_B, 10},
        {0, 10},  // the dispatcher offers every frame's keys, also none
    };
    for (const Case& c : cases) {
        ListItem item("Module", "");
        std::vector<u64> heard;
        item.setClickListener([&](u64 keys) {
            heard.push_back(keys);
            return keys == HidNpadButton_A;
        });
        item.setFocused(true);
        item.triggerClickAnimation();
        testsupport::FrameScope frame;
        // A triggered animation stands at 22 and loses one with each background drawn, so twelve
        // draws leave 10. That number tells the outcomes apart: 22 is a restart, 0 a cancel and 10
        // means the keys left it alone.
        for (int i = 0; i < 12; i++) item.drawFocusBackground(renderer);  // 22 -> 10

        // The return value is the listener's answer, while the animation follows the keys alone. A
        // together with Down restarts the animation even though this listener refuses the
        // combination.
        EXPECT_EQ(item.onClick(c.keys), c.keys == HidNpadButton_A) << "keys " << c.keys;
        EXPECT_EQ(item.getClickAnimationProgress(), c.progress) << "keys " << c.keys;
        EXPECT_EQ(heard, std::vector<u64>{c.keys});
    }
}

TEST_F(ListItemTest, ATapClicksWithAWithoutTheAnimation) {
    struct Case {
        s32 touchY;
        InputMode releaseMode;
        bool clicks;
    };
    const Case cases[] = {
        {RowY + 10, InputMode::Touch, true},
        {RowY + 70, InputMode::Touch, true},         // the bottom edge belongs to the row
        {RowY + 10, InputMode::TouchScroll, false},  // the gesture became a scroll
        {RowY + 71, InputMode::Touch, false},        // began elsewhere
    };
    for (const Case& c : cases) {
        ListItem item("Module", "");
        item.setBoundaries(RowX, RowY, RowW, 70);
        std::vector<u64> heard;
        item.setClickListener([&](u64 keys) {
            heard.push_back(keys);
            return true;
        });

        Element::setInputMode(InputMode::Touch);
        EXPECT_FALSE(item.onTouch(TouchEvent::Touch, 100, c.touchY, 0, 0, 100, c.touchY));
        EXPECT_FALSE(item.onTouch(TouchEvent::Hold, 100, c.touchY, 100, c.touchY, 100, c.touchY));
        Element::setInputMode(c.releaseMode);
        // The release point is not tested.
        EXPECT_EQ(item.onTouch(TouchEvent::Release, 300, 700, 300, 700, 100, c.touchY), c.clicks);

        // The tap reaches the listener as a plain A press, once, and a gesture that does not count
        // as a tap does not reach it at all.
        EXPECT_EQ(heard, c.clicks ? std::vector<u64>{HidNpadButton_A} : std::vector<u64>{}) << "y " << c.touchY;
        EXPECT_EQ(item.getClickAnimationProgress(), 0);
        EXPECT_FALSE(item.isTouched());
    }
}

TEST_F(ListItemTest, ARestingFingerTintsTheRow) {
    for (InputMode mode : {InputMode::Touch, InputMode::TouchScroll}) {
        ListItem item("Module", "");
        item.setBoundaries(RowX, RowY, RowW, 70);
        Element::setInputMode(InputMode::Touch);
        item.onTouch(TouchEvent::Touch, 100, RowY + 10, 0, 0, 100, RowY + 10);
        Element::setInputMode(mode);
        // The finger went down in touch mode both times, so the row counts as touched in both
        // rounds. The mode at the moment of drawing decides whether the tint appears.
        drawFrame(item, [&] {
            EXPECT_EQ(testsupport::pixelAt(RowX + 2, RowY + 60).rgba, mode == InputMode::Touch ? 0xF220 : 0x0000);
        });
    }
}

TEST_F(ListItemTest, ValueColourAndSeparator) {
    struct Case {
        bool faint;
        float opacity;
        u16 valueColour;  // a fully covered value pixel
        u16 separator;    // the top row, drawn twice over transparent black
    };
    const Case cases[] = {
        {false, 1.0F, 0xFDF0, 0xF777},
        {true, 1.0F, 0xFAAA, 0xF777},
        // Alpha 7: 7 * 7 / 15 = 3 after the first pass, (49 + 3 * 8) / 15 = 4 after the second.
        {false, 0.5F, 0x7DF0, 0xE444},
    };
    for (const Case& c : cases) {
        ListItem item("Module", "");
        item.setValue("Off", c.faint);
        item.setBoundaries(RowX, RowY, RowW, 70);
        orvo::gfx::Renderer::setOpacity(c.opacity);
        drawFrame(item, [&] {
            EXPECT_EQ(testsupport::pixelAt(RowX + 5, RowY).rgba, c.separator) << "faint " << c.faint;
            // The first count proves that the value was drawn, the second catches pixels as opaque
            // as the value but of another colour. Partly covered glyph edges have a lower alpha
            // and enter neither.
            int exact = 0, other = 0;
            for (s32 y = RowY + 1; y < RowY + 70; y++) {
                for (s32 x = RowX + 250; x < RowX + RowW; x++) {
                    const Color p = testsupport::pixelAt(x, y);
                    if (p.rgba == c.valueColour) exact++;
                    else if (p.a == Color(c.valueColour).a) other++;
                }
            }
            EXPECT_GT(exact, 0) << "faint " << c.faint << " opacity " << c.opacity;
            EXPECT_EQ(other, 0) << "faint " << c.faint << " opacity " << c.opacity;
        });
    }
}

TEST_F(ListItemTest, OnlyTheScrollingTextIgnoresTheFade) {
    for (bool focused : {false, true}) {
        ListItem item(LongText, "");
        item.setBoundaries(RowX, RowY, RowW, 70);
        item.setFocused(focused);
        orvo::gfx::Renderer::setOpacity(0.5F);
        drawFrame(item, [&] {
            // Fully covered text pixels take the text colour as it was passed.
            int opaque = 0, faded = 0;
            for (s32 y = RowY + 1; y < RowY + 70; y++) {
                for (s32 x = RowX; x < RowX + RowW; x++) {
                    const u16 p = testsupport::pixelAt(x, y).rgba;
                    opaque += p == 0xFFFF;
                    faded += p == 0x7FFF;
                }
            }
            // The focused row ignores the fade from its first frame, while the marquee still
            // pauses at offset 0. Checking both counts shows that the two text colours do not
            // occur together.
            EXPECT_EQ(opaque > 0, focused) << "focused " << focused;
            EXPECT_EQ(faded > 0, !focused) << "focused " << focused;
        });
    }
}

}  // namespace
}  // namespace elmtest
