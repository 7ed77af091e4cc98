#include <gtest/gtest.h>

#include <orvo.hpp>

#include "elm_fixtures.hpp"

namespace elmtest {
namespace {

using orvo::elm::CategoryHeader;
using orvo::elm::List;
using orvo::elm::ListItem;

class CategoryHeaderTest : public ElmTest {};

TEST_F(CategoryHeaderTest, FirstChildOfAListIsHalfAsTall) {
    List list;
    list.setBoundaries(35, 125, 363, 522);
    auto* first = new CategoryHeader("Dynamic", false);
    auto* item = new ListItem("Module", "");
    auto* later = new CategoryHeader("Static", false);
    list.addItem(first);
    EXPECT_EQ(first->getHeight(), 70) << "still queued: not the first child yet";
    list.addItem(item);
    list.addItem(later);
    drawFrame(list);

    EXPECT_EQ(first->getHeight(), 35);
    EXPECT_EQ(later->getHeight(), 70);
    EXPECT_EQ(item->getY(), 160);
    EXPECT_EQ(later->getY(), 230);

    // A new first child makes the old first header a later one.
    auto* top = new CategoryHeader("Top", false);
    list.addItem(top, 0, 0);
    drawFrame(list);
    EXPECT_EQ(top->getHeight(), 35);
    EXPECT_EQ(first->getHeight(), 70);

    // Outside a list a header is always the full height: alone, or under another kind of parent.
    CategoryHeader alone("Alone", false);
    alone.invalidate();
    EXPECT_EQ(alone.getHeight(), 70);
    orvo::elm::OverlayFrame frame("Title", "Subtitle");
    auto* framed = new CategoryHeader("Framed", false);
    frame.setContent(framed);
    EXPECT_EQ(framed->getHeight(), 70);

    // A list of a class of its own is still a list.
    struct OwnList : List {};
    OwnList own;
    auto* ownFirst = new CategoryHeader("Own", false);
    own.addItem(ownFirst);
    drawFrame(own);
    EXPECT_EQ(ownFirst->getHeight(), 35);
}

TEST_F(CategoryHeaderTest, NeverTakesTheFocusNorAClick) {
    CategoryHeader header("Dynamic", true);
    bool called = false;
    header.setClickListener([&](u64) {
        called = true;
        return true;
    });
    EXPECT_EQ(header.requestFocus(nullptr, FocusDirection::None), nullptr);
    EXPECT_EQ(header.requestFocus(&header, FocusDirection::Down), nullptr);
    EXPECT_FALSE(header.onClick(HidNpadButton_A));
    EXPECT_FALSE(called);
    EXPECT_FALSE(header.onTouch(TouchEvent::Touch, 100, 150, 0, 0, 100, 150));
}

TEST_F(CategoryHeaderTest, BarTitleAndSeparatorHangFromTheBottomEdge) {
    for (bool separator : {true, false}) {
        CategoryHeader header("Dynamic", separator);
        header.setBoundaries(35, 125, 363, 70);  // bottom 195
        drawFrame(header, [&] {
            struct Pixel {
                s32 x, y;
                u16 colour;
            };
            const Pixel pixels[] = {
                // The 5 x 23 bar from (33, 165).
                {33, 165, 0xFCCC}, {37, 187, 0xFCCC}, {32, 170, 0}, {38, 170, 0}, {33, 164, 0}, {33, 188, 0},
                // The separator on the first row below the header.
                {35, 195, separator ? u16(0xF777) : u16(0)}, {397, 195, separator ? u16(0xF777) : u16(0)},
                {34, 195, 0}, {398, 195, 0}, {100, 194, 0},
            };
            for (const Pixel& p : pixels) {
                EXPECT_EQ(testsupport::pixelAt(p.x, p.y).rgba, p.colour)
                    << "(" << p.x << ", " << p.y << ") separator " << separator;
            }

            // The title: white ink right of the bar, above the baseline at 183.
            int ink = 0, stray = 0;
            for (s32 y = 125; y < 195; y++) {
                for (s32 x = 39; x < 398; x++) {
                    if (testsupport::pixelAt(x, y).a == 0) continue;
                    (x >= 48 && y >= 165 && y <= 187 ? ink : stray)++;
                }
            }
            EXPECT_GT(ink, 20);
            EXPECT_EQ(stray, 0);
        });
    }
}

}  // namespace
}  // namespace elmtest
