/*
 * These tests check the frame that surrounds a screen's content: where it places the content,
 * which touches and focus requests it passes on, when it deletes the content, and which pixels its
 * own chrome leaves behind. Most of them build a frame, hand it a heap-allocated child and then
 * query the child or draw. Pixel checks run in the callback given to drawFrame. The last two tests
 * exercise the custom drawer without a frame, once by itself and once as a list item.
 */
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <string>

#include "elm_fixtures.hpp"

namespace elmtest {
namespace {

using orvo::elm::CustomDrawer;
using orvo::elm::List;
using orvo::elm::ListItem;
using orvo::elm::OverlayFrame;

// Paints the full 448 by 720 area and ignores the rectangle it is given, so whatever limits the
// painted pixels comes from outside the callback. The caller receives a raw pointer and must hand
// it to an element that takes it over.
CustomDrawer* filler(Color colour) {
    return new CustomDrawer(
        [colour](orvo::gfx::Renderer* r, s32, s32, s32, s32) { r->drawRect(0, 0, 448, 720, colour); });
}

class OverlayFrameTest : public ElmTest {};

TEST_F(OverlayFrameTest, ContentGetsTheAreaBetweenHeaderAndFooter) {
    OverlayFrame frame("Title", "Subtitle");
    auto* content = filler(Color(0xFFFF));
    frame.setContent(content);
    EXPECT_EQ(content->getParent(), &frame);
    EXPECT_EQ(frame.getWidth(), 448);
    EXPECT_EQ(frame.getHeight(), 720);
    EXPECT_EQ(content->getX(), 35);
    EXPECT_EQ(content->getY(), 125);
    EXPECT_EQ(content->getWidth(), 363);
    EXPECT_EQ(content->getHeight(), 522);
}

TEST_F(OverlayFrameTest, OnlyTouchesOnTheContentArePassedOn) {
    OverlayFrame frame("Title", "Subtitle");
    auto* content = new Probe(522);
    // The probe accepts what it receives, so a false result from the frame means that the touch
    // was held back.
    content->touchResult = true;
    frame.setContent(content);

    struct Case {
        s32 x, y;
        bool reaches;
    };
    // Both far edges count as inside: 35 + 363 = 398 and 125 + 522 = 647 still reach the content,
    // while one pixel further does not.
    const Case cases[] = {
        {398, 647, true}, {399, 647, false}, {398, 648, false}, {35, 125, true}, {34, 125, false}, {35, 124, false},
        {100, 700, false},  // the footer
    };
    for (const Case& c : cases) {
        // The probe is shared by all cases, so its record must be emptied for the count to be 0 or
        // 1 each time.
        content->touches.clear();
        EXPECT_EQ(frame.onTouch(TouchEvent::Hold, c.x, c.y, 1, 2, 3, 4), c.reaches) << c.x << ", " << c.y;
        EXPECT_EQ(content->touches.size(), c.reaches ? 1u : 0u) << c.x << ", " << c.y;
    }
}

TEST_F(OverlayFrameTest, FocusRequestsGoToTheContent) {
    OverlayFrame empty("Title", "Subtitle");
    EXPECT_EQ(empty.requestFocus(nullptr, FocusDirection::None), nullptr);
    // The point (100, 300) lies inside the content area, so the refusal comes from the missing
    // content and not from the bounds check.
    EXPECT_FALSE(empty.onTouch(TouchEvent::Touch, 100, 300, 0, 0, 100, 300));

    OverlayFrame withDrawer("Title", "Subtitle");
    withDrawer.setContent(filler(Color(0xFFFF)));
    // A drawer offers nothing to focus, so the frame reports null even though it has content.
    EXPECT_EQ(withDrawer.requestFocus(nullptr, FocusDirection::None), nullptr);

    OverlayFrame withList("Title", "Subtitle");
    auto* list = new List();
    auto* item = new ListItem("Module", "");
    list->addItem(item);
    withList.setContent(list);
    // The list goes through one drawn frame before focus is requested, so the request meets a list
    // that has been laid out.
    drawFrame(withList);
    EXPECT_EQ(withList.requestFocus(nullptr, FocusDirection::None), item);
}

// Each probe adds one to the counter when it is destroyed, which makes the moment of deletion
// visible.
TEST_F(OverlayFrameTest, FrameOwnsItsContent) {
    int deleted = 0;
    {
        OverlayFrame frame("Title", "Subtitle");
        auto* first = new Probe(522, true, &deleted);
        frame.setContent(first);
        // From here on first points to a deleted object and must not be used.
        frame.setContent(new Probe(522, true, &deleted));
        EXPECT_EQ(deleted, 1) << "a second content replaces the first";

        // Handing in the current content again keeps it alive.
        Element* current = frame.getContent();
        // Deleting the old content before comparing it with the new pointer would leave the frame
        // holding a dead element here.
        frame.setContent(current);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(frame.getContent(), current);
        drawFrame(frame);
    }
    // Leaving the scope destroys the frame and with it the second probe, which brings the count
    // from 1 to 2.
    EXPECT_EQ(deleted, 2);
}

TEST_F(OverlayFrameTest, LegendIsTheBackAndOkGlyphsWithTheirLabels) {
    EXPECT_EQ(std::string(OverlayFrame::Legend), std::string("\uE0E1  Back     \uE0E0  OK"));
    // The size is in UTF-8 bytes: two glyphs of 3 bytes each, 9 spaces and the 6 letters of the
    // labels make 21.
    EXPECT_EQ(std::string(OverlayFrame::Legend).size(), 21u);
}

TEST_F(OverlayFrameTest, PanelChromeFollowsTheFade) {
    struct Pixel {
        s32 x, y;
        // The top hex digit is the alpha. At half opacity it is halved and rounded down, so the
        // background goes from 0xD to 0x6 and the text from 0xF to 0x7.
        u16 full, half;  // at opacity 1.0 and 0.5
    };
    const Pixel pixels[] = {
        {5, 300, 0xD000, 0x6000},    // background, every pixel replaced
        {200, 715, 0xD000, 0x6000},
        {447, 300, 0xF222, 0xD000},  // the right edge line; at half opacity too faint to tint
        {446, 300, 0xD000, 0x6000},
        {15, 647, 0xFFFF, 0xD777},   // the footer separator, x 15..432
        {432, 647, 0xFFFF, 0xD777},
        {14, 647, 0xD000, 0x6000},
        {433, 647, 0xD000, 0x6000},
        {200, 646, 0xD000, 0x6000},
        {200, 648, 0xD000, 0x6000},
    };
    struct Text {
        s32 x0, y0, x1, y1;
        u16 full, half;  // a fully covered glyph pixel
    };
    const Text texts[] = {
        {20, 20, 300, 57, 0xFFFF, 0x7FFF},   // title
        {20, 58, 300, 76, 0xFAAA, 0x7AAA},   // subtitle
        {30, 670, 260, 700, 0xFFFF, 0x7FFF}, // legend
    };
    for (float opacity : {1.0F, 0.5F}) {
        OverlayFrame frame("Velkor", "Sysmodules");
        orvo::gfx::Renderer::setOpacity(opacity);
        drawFrame(
            frame,
            [&] {
                for (const Pixel& p : pixels) {
                    EXPECT_EQ(testsupport::pixelAt(p.x, p.y).rgba, opacity == 1.0F ? p.full : p.half)
                        << "(" << p.x << ", " << p.y << ") at " << opacity;
                }
                for (const Text& t : texts) {
                    int found = 0;
                    for (s32 y = t.y0; y <= t.y1; y++) {
                        for (s32 x = t.x0; x <= t.x1; x++) {
                            // Only exact matches count, so blended pixels at the rim of a glyph
                            // add nothing.
                            found += testsupport::pixelAt(x, y).rgba == (opacity == 1.0F ? t.full : t.half);
                        }
                    }
                    EXPECT_GT(found, 10) << "text at (" << t.x0 << ", " << t.y0 << ") at " << opacity;
                }
            },
            Color(0x1234));
    }
}

TEST_F(OverlayFrameTest, LegendStartsWithTheBackGlyph) {
    OverlayFrame frame("", "");
    // Drawing in a transparent colour is used to measure the glyph; the first member of the result
    // is its width.
    const u32 glyph = renderer->drawString("\uE0E1", false, 0, 0, 23, orvo::style::color::ColorTransparent).first;
    ASSERT_GT(glyph, 10u);
    drawFrame(frame, [&] {
        int ink = 0;
        for (s32 y = 670; y <= 700; y++) {
            // Stopping at the measured width keeps the label after the glyph out of the count.
            for (s32 x = 30; x < 30 + s32(glyph); x++) ink += testsupport::pixelAt(x, y).rgba != 0xD000;
        }
        EXPECT_GT(ink, 30);
    });
}

// With x = 50 and w = 10, columns 50 to 60 are painted, which is 11 pixels; 49 and 61 stay
// untouched. Rows behave the same way.
TEST_F(OverlayFrameTest, CustomDrawerIsClippedToItsRectangleWithInclusiveEdges) {
    s32 got[4] = {};
    CustomDrawer drawer([&](orvo::gfx::Renderer* r, s32 x, s32 y, s32 w, s32 h) {
        got[0] = x, got[1] = y, got[2] = w, got[3] = h;
        r->drawRect(0, 0, 448, 720, Color(0xFFFF));
    });
    drawer.setBoundaries(50, 50, 10, 10);
    drawer.invalidate();
    EXPECT_EQ(drawer.getHeight(), 10) << "its layout keeps the rectangle";

    drawFrame(drawer, [&] {
        struct Pixel {
            s32 x, y;
            bool drawn;
        };
        const Pixel pixels[] = {{50, 50, true}, {60, 60, true}, {60, 50, true}, {50, 60, true}, {49, 55, false},
                                {61, 55, false}, {55, 49, false}, {55, 61, false}};
        for (const Pixel& p : pixels) {
            EXPECT_EQ(testsupport::pixelAt(p.x, p.y).rgba, p.drawn ? 0xFFFF : 0x0000) << p.x << ", " << p.y;
        }
        // UINT32_MAX marks a pixel that the active clip rejects. The point (100, 100) is outside
        // the drawer, so a real offset proves that its clip is gone.
        EXPECT_NE(renderer->getPixelOffset(100, 100), UINT32_MAX) << "the clip is popped";
    });
    EXPECT_EQ((std::vector<s32>{got[0], got[1], got[2], got[3]}), (std::vector<s32>{50, 50, 10, 10}));
}

TEST_F(OverlayFrameTest, CustomDrawerInAScrolledListDrawsOutsideTheViewport) {
    List list;
    list.setBoundaries(35, 125, 363, 522);
    list.addItem(filler(Color(0xFFFF)), 100);
    for (int i = 0; i < 10; i++) list.addItem(new ListItem("Module", ""));
    drawFrame(list);

    // Scroll by 50: the drawer now covers rows 75..175, above the list's clip.
    Element::setInputMode(InputMode::TouchScroll);
    // The y values 300 and 350 lie 50 apart, which is the offset asserted below.
    list.onTouch(TouchEvent::Scroll, 100, 300, 100, 350, 100, 300);
    drawFrame(list);
    ASSERT_FLOAT_EQ(list.getOffset(), 50);
    drawFrame(list, [&] {
        // The drawer's top edge is the list's top minus the offset, 125 - 50 = 75, so row 74 must
        // stay empty.
        EXPECT_EQ(testsupport::pixelAt(100, 75).rgba, 0xFFFF);
        EXPECT_EQ(testsupport::pixelAt(100, 119).rgba, 0xFFFF);
        EXPECT_EQ(testsupport::pixelAt(100, 74).rgba, 0x0000);
    });
}

}  // namespace
}  // namespace elmtest
