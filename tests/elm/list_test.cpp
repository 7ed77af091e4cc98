// The list: children added and removed between frames, what is drawn in the viewport, the scroll
// bar, scrolling by buttons and by drag, focus search, and touches reaching the items.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "elm_fixtures.hpp"

namespace elmtest {
namespace {

using orvo::elm::CategoryHeader;
using orvo::elm::CustomDrawer;
using orvo::elm::List;
using orvo::elm::ListItem;

// The list's rectangle on the main screen: the overlay frame's content area.
constexpr s32 ListX = 35, ListY = 125, ListW = 363, ListH = 522;

class ListTest : public ElmTest {
protected:
    ListTest() { list.setBoundaries(ListX, ListY, ListW, ListH); }

    /** Queues probes of the given heights and draws once, so they become children. */
    std::vector<Probe*> fill(const std::vector<s32>& heights, bool focusable = true) {
        // The pointers returned are borrowed: the list deletes the probes, so they are good until
        // a removal is applied or the list is destroyed. On an empty list their order is also the
        // child order.
        std::vector<Probe*> probes;
        for (s32 h : heights) {
            probes.push_back(new Probe(h, focusable));
            list.addItem(probes.back());
        }
        drawFrame(list);
        return probes;
    }

    /** Drags the scroll target to @p offset and draws once, which makes the offset jump there. */
    void scrollTo(float offset) {
        // The mode must be restored after the draw and not before it. With buttons the draw would
        // move the offset only a tenth of the way to the target.
        const InputMode mode = Element::getInputMode();
        Element::setInputMode(InputMode::TouchScroll);
        const s32 delta = s32(offset - list.getNextOffset());
        // The target moves by the previous y less the current one, here exactly delta. A delta of
        // -300 would make the previous y 0, which the list takes for a missing point, so such a
        // step would not scroll. A child that takes the touch would also prevent it.
        if (delta != 0) list.onTouch(TouchEvent::Scroll, 100, 300, 100, 300 + delta, 100, 300);
        drawFrame(list);
        Element::setInputMode(mode);
    }

    std::vector<Element*> children() {
        std::vector<Element*> out;
        for (u32 i = 0; i < list.getItemCount(); i++) out.push_back(list.getItemAtIndex(i));
        return out;
    }

    // Destroyed after the test body has ended. A probe holding a pointer to a local deletion
    // counter must therefore be deleted before the body returns, or its destructor would write to
    // a dead variable.
    List list;
};

TEST_F(ListTest, AdditionsBecomeChildrenOnlyAtTheNextDraw) {
    auto* probe = new Probe(70);
    list.addItem(probe);

    EXPECT_EQ(list.getItemCount(), 0u);
    EXPECT_EQ(list.getIndexInList(probe), -1);
    EXPECT_EQ(list.requestFocus(nullptr, FocusDirection::None), nullptr) << "pending changes refuse the focus";
    // The parent is set by addItem at once, although the list does not yet count the probe as a
    // child.
    EXPECT_EQ(probe->getParent(), &list);

    drawFrame(list);
    EXPECT_EQ(list.getIndexInList(probe), 0);
    EXPECT_EQ(list.requestFocus(nullptr, FocusDirection::None), probe);
    // The draw that applies an addition also places it: the first child takes the list's own
    // corner and full width.
    EXPECT_EQ(probe->getX(), ListX);
    EXPECT_EQ(probe->getY(), ListY);
    EXPECT_EQ(probe->getWidth(), ListW);
}

TEST_F(ListTest, AdditionIndexIsTakenWhenTheAdditionIsApplied) {
    struct Case {
        std::vector<ssize_t> indices;  // additions X, Y, ... onto [A, B, C]
        std::string expected;
    };
    // A negative index and one at or past the current count append. With {0, 0}, X goes in front
    // of ABC and Y then in front of X, because the second index is read against the list the first
    // addition left.
    const Case cases[] = {
        {{-1}, "ABCX"}, {{0}, "XABC"}, {{2}, "ABXC"}, {{3}, "ABCX"}, {{10}, "ABCX"}, {{0, 0}, "YXABC"},
        {{3, 3}, "ABCYX"},  // X is appended, so 3 then lies before it
    };
    for (const Case& c : cases) {
        List l;
        l.setBoundaries(ListX, ListY, ListW, ListH);
        std::map<Element*, char> names;
        for (char n : std::string("ABC")) {
            auto* p = new Probe(70);
            names[p] = n;
            l.addItem(p);
        }
        drawFrame(l);
        char next = 'X';
        for (ssize_t index : c.indices) {
            auto* p = new Probe(70);
            names[p] = next++;
            // Height 0 asks for nothing; the probe sets its own height in layout.
            l.addItem(p, 0, index);
        }
        drawFrame(l);

        std::string order;
        for (u32 i = 0; i < l.getItemCount(); i++) order += names[l.getItemAtIndex(i)];
        EXPECT_EQ(order, c.expected) << "indices[0] " << c.indices[0];
    }
}

TEST_F(ListTest, ClearAndAdditionsInOneFrameLeaveExactlyTheNewChildren) {
    int deleted = 0;
    for (int i = 0; i < 5; i++) list.addItem(new Probe(70, true, &deleted));
    drawFrame(list);
    list.setFocusedIndex(4);

    list.clear();
    std::vector<Element*> fresh;
    for (int i = 0; i < 3; i++) {
        // These probes carry no counter, so the deletions counted below belong to the five old
        // children alone.
        fresh.push_back(new Probe(70));
        list.addItem(fresh.back());
    }
    EXPECT_EQ(list.getItemCount(), 5u) << "nothing changes before the draw";
    EXPECT_EQ(deleted, 0);

    // The clear is applied before the additions that were queued after it. In the other order the
    // three new children would be deleted together with the old ones.
    drawFrame(list);
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(children(), fresh);
    // Index 4 no longer exists among three children, so the clear takes the focused index back to
    // 0.
    EXPECT_EQ(list.getFocusedIndex(), 0);
    EXPECT_EQ(list.getListHeight(), 210);
    EXPECT_EQ(fresh[2]->getY(), ListY + 140);
}

TEST_F(ListTest, RemovalsAreAppliedAfterAdditionsAndOnlyForChildren) {
    int deleted = 0;
    auto* kept = new Probe(70, true, &deleted);
    list.addItem(kept);
    drawFrame(list);

    // Added and removed in the same frame: ends up deleted, never a child.
    auto* transient = new Probe(70, true, &deleted);
    list.addItem(transient);
    list.removeItem(transient);
    // A stranger is neither removed nor deleted; a null request is dropped.
    Probe stranger(70, true, &deleted);
    list.removeItem(&stranger);
    list.removeItem(nullptr);
    // Out of range: nothing.
    list.removeIndex(7);
    drawFrame(list);

    // The one deletion is the transient probe: the addition made it a child first, so the removal
    // that followed could find it. The stranger lives on the stack, and deleting it would be
    // undefined behaviour.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(children(), std::vector<Element*>{kept});
    EXPECT_EQ(list.getItemAtIndex(1), nullptr);
    EXPECT_EQ(list.getIndexInList(&stranger), -1);

    // The same child queued twice is deleted once.
    list.removeItem(kept);
    // One request names the child by pointer and the other by index, both before either is
    // applied. The second must not reach the object the first one deleted.
    list.removeIndex(0);
    drawFrame(list);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(list.getItemCount(), 0u);
}

TEST_F(ListTest, RemovalMovesTheFocusedIndexWithoutWrapping) {
    struct Case {
        u32 focused, removed, expected;
    };
    // A focused index at or behind the removed child drops by one, so it follows its child or, if
    // that child went, moves to the one before. Index 0 stays: it is unsigned, and 0 - 1 would be
    // 4294967295.
    const Case cases[] = {{0, 0, 0}, {2, 0, 1}, {2, 2, 1}, {2, 3, 2}, {3, 3, 2}};
    for (const Case& c : cases) {
        List l;
        l.setBoundaries(ListX, ListY, ListW, ListH);
        for (int i = 0; i < 4; i++) l.addItem(new Probe(70));
        drawFrame(l);
        l.setFocusedIndex(c.focused);
        l.removeIndex(c.removed);
        drawFrame(l);
        EXPECT_EQ(l.getFocusedIndex(), c.expected) << "focused " << c.focused << ", removed " << c.removed;
    }
}

TEST_F(ListTest, SetFocusedIndexIgnoresIndicesPastTheEnd) {
    fill({70, 70});
    list.setFocusedIndex(1);
    // With two children, index 2 equals the count and is ignored, so the earlier 1 remains.
    list.setFocusedIndex(2);
    EXPECT_EQ(list.getFocusedIndex(), 1);
}

TEST_F(ListTest, DestructionDeletesChildrenAndQueuedAdditions) {
    int deleted = 0;
    {
        List l;
        l.addItem(new Probe(70, true, &deleted));
        drawFrame(l);
        // Still queued when the list goes out of scope. Ownership passes with addItem and does not
        // wait for the draw, so the destructor has to empty the queue as well.
        l.addItem(new Probe(70, true, &deleted));
    }
    EXPECT_EQ(deleted, 2);
}

TEST_F(ListTest, AdditionHeightSticksOnlyForElementsWithoutAHeightOfTheirOwn) {
    auto* drawer = new CustomDrawer([](orvo::gfx::Renderer*, s32, s32, s32, s32) {});
    auto* item = new ListItem("Item", "");
    list.addItem(drawer, 30);
    list.addItem(item, 30);
    drawFrame(list);
    // Another addition lays everything out again.
    list.addItem(new Probe(70));
    drawFrame(list);

    // The drawer has no height of its own, so the 30 given with the addition must survive the
    // second layout. The item sets 70 and overrides the 30, which makes the total 30 + 70 + 70 =
    // 170.
    EXPECT_EQ(drawer->getHeight(), 30);
    EXPECT_EQ(item->getHeight(), 70);
    EXPECT_EQ(item->getY(), ListY + 30);
    EXPECT_EQ(list.getListHeight(), 170);
}

// Additions in one frame are laid out together; the list must end as one addition a frame
// leaves it (the offset stays at 0 there, so the frames' own gliding changes nothing), also where
// a child's height depends on its place, as the first header's does.
TEST_F(ListTest, AdditionsInOneFrameEndAsOneAdditionAFrameWould) {
    struct Addition {
        enum Kind { Header, Legend, Item } kind;
        ssize_t index = -1;
    };
    using A = Addition;
    struct Case {
        const char* what;
        std::vector<Addition> first;  // drawn before the additions compared
        std::vector<Addition> added;
    };
    // The ten items alone need 700 pixels of the 522 available, so this list overflows while it is
    // being built one addition at a time.
    const std::vector<Addition> screen = {{A::Header}, {A::Legend}, {A::Item}, {A::Item}, {A::Item}, {A::Item},
                                          {A::Item},   {A::Item},   {A::Item}, {A::Item}, {A::Header}, {A::Legend},
                                          {A::Item},   {A::Item}};
    const Case cases[] = {
        {"a screen's list, taller than the viewport", {}, screen},
        {"a short list", {}, {{A::Header}, {A::Item}, {A::Item}}},
        {"one header alone", {}, {{A::Header}}},
        {"a new first header before the old one", {{A::Header}, {A::Item}}, {{A::Item, 0}, {A::Header, 0}, {A::Item}}},
        {"additions to a long list", screen, {{A::Item}, {A::Header, 3}, {A::Item}}},
    };
    // Returns a new element with the height to pass along, 0 for those that size themselves. The
    // caller must hand the element to a list, which then owns it; batch and stepwise need separate
    // objects for this reason.
    auto make = [](Addition::Kind kind) -> std::pair<Element*, u16> {
        switch (kind) {
            case Addition::Header: return {new CategoryHeader("Header", true), 0};
            case Addition::Legend: return {new CustomDrawer([](orvo::gfx::Renderer*, s32, s32, s32, s32) {}), 30};
            default: return {new ListItem("Item", "Off"), 0};
        }
    };
    for (const Case& c : cases) {
        List batch, stepwise;
        for (List* l : {&batch, &stepwise}) {
            l->setBoundaries(ListX, ListY, ListW, ListH);
            for (const Addition& a : c.first) {
                auto [element, height] = make(a.kind);
                l->addItem(element, height, a.index);
            }
            drawFrame(*l);
        }
        for (const Addition& a : c.added) {
            auto [element, height] = make(a.kind);
            batch.addItem(element, height, a.index);
        }
        drawFrame(batch);
        // The same additions with a draw after each one. In the case with a new first header the
        // old one is pushed to index 2, so a height worked out while it stood first has to be
        // computed again.
        for (const Addition& a : c.added) {
            auto [element, height] = make(a.kind);
            stepwise.addItem(element, height, a.index);
            drawFrame(stepwise);
        }

        // An assertion rather than an expectation, because the loop below uses one index for both
        // lists and would read a null child if the counts differed.
        ASSERT_EQ(batch.getItemCount(), stepwise.getItemCount()) << c.what;
        for (u32 i = 0; i < batch.getItemCount(); i++) {
            const Element* b = batch.getItemAtIndex(i);
            const Element* s = stepwise.getItemAtIndex(i);
            EXPECT_EQ(std::vector<s32>({b->getX(), b->getY(), b->getWidth(), b->getHeight()}),
                      std::vector<s32>({s->getX(), s->getY(), s->getWidth(), s->getHeight()}))
                << c.what << ": child " << i;
        }
        EXPECT_EQ(batch.getListHeight(), stepwise.getListHeight()) << c.what;
        EXPECT_FLOAT_EQ(batch.getOffset(), stepwise.getOffset()) << c.what;
        EXPECT_FLOAT_EQ(batch.getNextOffset(), stepwise.getNextOffset()) << c.what;
    }
}

TEST_F(ListTest, OnlyChildrenReachingIntoTheViewportAreDrawnAndTheyAreClippedToIt) {
    auto probes = fill({261, 261, 261, 10});

    struct Case {
        float offset;
        std::vector<int> drawn;
    };
    // At 261 the first child ends on the viewport's top row and the last starts on its bottom one.
    const Case cases[] = {{261, {0, 1, 1, 0}}, {260, {1, 1, 1, 0}}, {262, {0, 1, 1, 1}}, {0, {1, 1, 0, 0}}};
    // At 262 the last child starts on row 125 + 783 - 262 = 646, one row above the edge at 647,
    // and is drawn. At 260 the first one ends at 126, one row below the list's top, and is drawn
    // too.
    for (const Case& c : cases) {
        scrollTo(c.offset);
        // The draw inside scrollTo has already counted, so the counters are cleared before the
        // frame that is examined.
        for (Probe* p : probes) p->draws = 0;
        drawFrame(list);
        std::vector<int> drawn;
        for (Probe* p : probes) drawn.push_back(p->draws);
        EXPECT_EQ(drawn, c.drawn) << "offset " << c.offset;
    }

    // The clip admits x 35..398 and y 120..646 (inclusive edges of (35, 120, 363, 526)).
    std::vector<std::pair<std::pair<s32, s32>, bool>> seen;
    // Runs inside the child's own draw, while the list's clip is in force; getPixelOffset answers
    // UINT32_MAX for a clipped point. The last case above left the list at offset 0, where this
    // child is in view.
    probes[0]->onDraw = [&](orvo::gfx::Renderer* r) {
        for (auto [x, y] : {std::pair{35, 120}, {34, 120}, {35, 119}, {398, 646}, {399, 646}, {398, 647}}) {
            seen.push_back({{x, y}, r->getPixelOffset(x, y) != UINT32_MAX});
        }
    };
    drawFrame(list, [&] {
        EXPECT_NE(renderer->getPixelOffset(447, 719), UINT32_MAX) << "the clip is popped after the children";
    });
    const std::vector<std::pair<std::pair<s32, s32>, bool>> expected = {
        {{35, 120}, true}, {{34, 120}, false}, {{35, 119}, false},
        {{398, 646}, true}, {{399, 646}, false}, {{398, 647}, false},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ListTest, ScrollBarAppearsOnlyWhenTheContentIsTaller) {
    // Two children of 261 fill the 522 rows exactly and need no bar; one more pixel brings it up.
    // The probed column 410 lies right of the list, whose edge is at 398.
    for (s32 extra : {0, 1}) {
        List l;
        l.setBoundaries(ListX, ListY, ListW, ListH);
        l.addItem(new Probe(261));
        l.addItem(new Probe(261 + extra));
        drawFrame(l);
        drawFrame(l, [&] {
            EXPECT_EQ(testsupport::pixelAt(410, 200).rgba, extra ? 0xF555 : 0x0000) << "extra " << extra;
        });
    }
}

TEST_F(ListTest, ScrollBarGeometry) {
    struct Pixel {
        s32 x, y;
        bool handle;
    };
    // The bar's rectangle starts at row top and is length rows long; the caps of radius 2 are
    // centred on (410, top) and (410, end).
    const auto bar = [](s32 top, s32 length, s32 end) {
        // Pairs pixels that must have the handle's colour with neighbours that must stay clear, so
        // a bar too wide, too long or shifted by one fails. The body covers columns 408 to 412,
        // and the caps narrow to three pixels and then end.
        return std::vector<Pixel>{
            {408, top + 100, true}, {412, top + 100, true}, {407, top + 100, false}, {413, top + 100, false},
            {410, top, true}, {410, top + length - 1, true},
            {408, top - 1, true}, {409, top - 2, true}, {411, top - 2, true}, {408, top - 2, false},
            {412, top - 2, false}, {410, top - 3, false},
            {410, end + 2, true}, {408, end + 1, true}, {408, end + 2, false}, {410, end + 3, false},
        };
    };
    struct Case {
        s32 children;  // of 87 or 100 pixels
        s32 childHeight;
        float offset;
        std::vector<Pixel> pixels;
    };
    // In the last case the overflow is 478, so offset 470 puts the top at 249 * 470 / 478 = 244.8
    // and row 369. The end is rounded down after adding the length, 125 + 244.8 + 222.5 = 592.3,
    // which gives 592 and not 369 + 222 = 591.
    const Case cases[] = {
        // 1044 pixels: the bar is 261 long, drawn as 211, and the track is 261.
        {12, 87, 0, bar(ListY, 211, ListY + 211)},
        {12, 87, 522, bar(ListY + 261, 211, ListY + 261 + 211)},
        // 1000 pixels: the bar is 272.484 long, and the track is rounded down to 522 - 273.
        {10, 100, 470, bar(369, 222, 592)},
    };
    for (const Case& c : cases) {
        List l;
        l.setBoundaries(ListX, ListY, ListW, ListH);
        for (s32 i = 0; i < c.children; i++) l.addItem(new Probe(c.childHeight));
        drawFrame(l);
        Element::setInputMode(InputMode::TouchScroll);
        // Drags by the wanted offset in one step: the previous y is that far below the current
        // one. The draw that follows must still run in scroll mode, so that the offset jumps there
        // instead of gliding.
        l.onTouch(TouchEvent::Scroll, 100, 100 + ListY, 100, 100 + ListY + s32(c.offset), 100, 100);
        drawFrame(l);
        Element::setInputMode(InputMode::Controller);
        ASSERT_FLOAT_EQ(l.getOffset(), c.offset);
        drawFrame(l, [&] {
            for (const Pixel& p : c.pixels) {
                EXPECT_EQ(testsupport::pixelAt(p.x, p.y).rgba, p.handle ? 0xF555 : 0x0000)
                    << c.children * c.childHeight << " at offset " << c.offset << ": (" << p.x << ", " << p.y << ")";
            }
        });
    }
}

/** The scroll bar's rows and columns: every pixel of the handle's colour right of a list at x 35. */
std::vector<std::pair<s32, s32>> scrollBarPixels() {
    std::vector<std::pair<s32, s32>> pixels;
    for (s32 y = 0; y < s32(orvo::cfg::FramebufferHeight); y++) {
        for (s32 x = ListX + ListW; x < ListX + ListW + 30; x++) {
            if (testsupport::pixelAt(x, y).rgba == 0xF555) pixels.emplace_back(x, y);
        }
    }
    return pixels;
}

/** A scroll bar right of a list at x 35: a rectangle of @c length rows from @c top, caps centred on @c top, @c end. */
struct Bar {
    s32 top, end, length;

    /** The bar as the list drew it before it kept a shortest length and its track. */
    static Bar former(s32 y, s32 height, s32 listHeight, float offset) {
        const float barLength = float(height * height) / float(listHeight);
        const float barOffset =
            float((double(offset) / double(listHeight - height)) * double(float(height) - std::ceil(barLength)));
        return {s32(float(y) + barOffset), s32(float(y) + barOffset + barLength - 50), s32(barLength - 50)};
    }

    /** Its pixels, drawn alone into the frame being drawn. */
    std::vector<std::pair<s32, s32>> pixels(orvo::gfx::Renderer* r) const {
        const orvo::Color handle = orvo::gfx::Renderer::a(orvo::style::color::ColorHandle);
        testsupport::fillFrame(Color(0x0000));
        r->drawRect(ListX + ListW + 10, top, 5, length, handle);
        r->drawCircle(ListX + ListW + 12, top, 2, true, handle);
        r->drawCircle(ListX + ListW + 12, end, 2, true, handle);
        return scrollBarPixels();
    }
};

// Wherever the former bar was sound (a rectangle between its caps, at an offset in the scroll
// range) it is drawn exactly so. Elsewhere (content over about ten viewports, a list that shrank
// under its offset) the bar keeps one row of rectangle between its caps. Every bar keeps its caps'
// centres on the list's rows, so its pixels on rows y - 2 to y + height + 1, and moves only down.
TEST_F(ListTest, ScrollBarKeepsItsShortestLengthAndItsTrackAtEveryOffset) {
    struct Case {
        s32 y, height;
        std::vector<s32> listHeights;
    };
    const Case cases[] = {
        // 541: the end cap's last row on the list's last one at the end; 5342: the last rectangle the
        // former bar drew; 5343 and 5449: caps without one; 5450 on: the end cap above the start cap;
        // 5765 and 14165: the main screen with 80 and 200 modules.
        {ListY, ListH, {523, 541, 1044, 3915, 5342, 5343, 5449, 5450, 5765, 14165, 1000000}},
        // Taller than 600 rows, the former bar's end cap reached one row below the list at its end.
        {10, 700, {701, 726, 2000, 9607, 9608, 50000}},
        {300, 100, {101, 150, 196, 197, 5000}},
        // Shorter than the shortest bar: every bar is kept to it.
        {300, 54, {55, 58, 1000}},
        {300, 30, {31, 600}},
        {300, 2, {3, 1000}},
    };
    // The shortest bars on the main screen: its caps' centres at each of the offsets below.
    const std::map<s32, std::vector<std::pair<s32, s32>>> shortest = {
        {5343, {{125, 126}, {360, 361}, {596, 597}, {600, 601}, {600, 601}}},
        {5765, {{125, 126}, {360, 361}, {596, 597}, {600, 601}, {600, 601}}},
        {14165, {{125, 126}, {360, 361}, {596, 597}, {597, 598}, {597, 598}}},
        {1000000, {{125, 126}, {360, 361}, {596, 597}, {596, 597}, {596, 597}}},
    };
    for (const Case& c : cases) {
        for (s32 listHeight : c.listHeights) {
            const s32 overflow = listHeight - c.height;
            // The last is out of range: the list shrank from a longer one scrolled to its end.
            const float offsets[] = {0, float(overflow / 2), float(overflow), float(overflow + 50),
                                     float(overflow + 50 + 3 * c.height)};
            std::vector<std::vector<std::pair<s32, s32>>> bars;
            for (size_t o = 0; o < std::size(offsets); o++) {
                const float offset = offsets[o];
                const std::string what = std::to_string(listHeight) + " in " + std::to_string(c.height) +
                                         " at offset " + std::to_string(s32(offset));
                List l;
                l.setBoundaries(ListX, c.y, ListW, c.height);
                const s32 shrunk = offset > float(overflow + 50) ? s32(offset) - (overflow + 50) : 0;
                l.addItem(new Probe(listHeight));
                if (shrunk > 0) l.addItem(new Probe(shrunk));
                drawFrame(l);
                Element::setInputMode(InputMode::TouchScroll);
                l.onTouch(TouchEvent::Scroll, 100, c.y, 100, c.y + s32(offset), 100, c.y);
                drawFrame(l);
                // Under a resting finger the offset stays where the drag left it, also as the list shrinks.
                Element::setInputMode(InputMode::Touch);
                if (shrunk > 0) l.removeIndex(1);
                ASSERT_FLOAT_EQ(l.getOffset(), offset) << what;

                std::vector<std::pair<s32, s32>> drawn, expected;
                const Bar former = Bar::former(c.y, c.height, listHeight, offset);
                const bool sound = former.length >= 1 && shrunk == 0;
                const auto exact = c.height == ListH ? shortest.find(listHeight) : shortest.end();
                drawFrame(l, [&] {
                    ASSERT_EQ(l.getListHeight(), listHeight) << what;
                    drawn = scrollBarPixels();
                    if (sound) expected = former.pixels(renderer);
                    if (exact != shortest.end()) {
                        expected = Bar{exact->second[o].first, exact->second[o].second, 1}.pixels(renderer);
                    }
                });
                bars.push_back(drawn);
                if (drawn.empty()) {
                    ADD_FAILURE() << what << ": no bar on the screen";
                    continue;
                }
                if (sound || exact != shortest.end()) {
                    EXPECT_EQ(drawn, expected) << what;
                }

                // The caps' centres, two rows inside the middle column's first and last; the bar's five columns.
                s32 first = INT32_MAX, last = INT32_MIN;
                for (auto [x, y] : drawn) {
                    EXPECT_TRUE(x >= ListX + ListW + 10 && x <= ListX + ListW + 14) << what << ": column " << x;
                    if (x == ListX + ListW + 12) {
                        first = std::min(first, y);
                        last = std::max(last, y);
                    }
                }
                EXPECT_GE(first + 2, c.y) << what;
                EXPECT_LE(last - 2, c.y + c.height - 1) << what;
                EXPECT_GE((last - 2) - (first + 2), 1) << what << ": shorter than the shortest bar";
                const auto column = std::count_if(drawn.begin(), drawn.end(),
                                                  [&](auto p) { return p.first == ListX + ListW + 12; });
                EXPECT_EQ(column, last - first + 1) << what << ": a gap in the bar";
                if (o > 0 && !bars[o - 1].empty()) {
                    EXPECT_GE(first, bars[o - 1].front().second) << what << ": the bar went up";
                }
            }
            EXPECT_EQ(bars[4], bars[3]) << listHeight << " in " << c.height << ": out of range is not the end";
        }
    }
}

TEST_F(ListTest, LargestOffsetIsTheOverflowPlusFifty) {
    fill(std::vector<s32>(12, 87));
    ASSERT_EQ(list.getListHeight(), 1044);
    scrollTo(5000);
    // 1044 pixels in a viewport of 522 overflow by 522, and 50 more may be scrolled past the end.
    // The request for 5000 is cut to that limit.
    EXPECT_FLOAT_EQ(list.getNextOffset(), 572);
    EXPECT_FLOAT_EQ(list.getOffset(), 572);
}

TEST_F(ListTest, ScrollTargetKeepsTheFocusedChildAThirdDownTheViewport) {
    fill(std::vector<s32>(15, 70));  // 1050 pixels: the target is 70k - 174, clamped to [0, 578]
    struct Case {
        u32 index;
        float target;
    };
    // The 174 is a third of the viewport's 522, and 578 is the overflow of 528 plus 50. Index 2
    // gives 140 - 174, below zero, so 0; index 3 gives 36; index 11 gives 596, cut to 578.
    const Case cases[] = {{0, 0}, {2, 0}, {3, 36}, {10, 526}, {11, 578}, {14, 578}};
    for (const Case& c : cases) {
        list.setFocusedIndex(c.index);
        EXPECT_FLOAT_EQ(list.getNextOffset(), c.target) << "index " << c.index;
    }

    // Only buttons aim the list.
    list.setFocusedIndex(0);
    Element::setInputMode(InputMode::Touch);
    list.setFocusedIndex(10);
    // Had the touch mode been ignored, index 10 would have moved the target to 526.
    EXPECT_FLOAT_EQ(list.getNextOffset(), 0);
}

TEST_F(ListTest, ScrollTargetSnapsToTheTopWhenTheContentFits) {
    auto probes = fill(std::vector<s32>(15, 70));
    list.setFocusedIndex(12);
    for (int i = 0; i < 60; i++) drawFrame(list);
    ASSERT_GT(list.getOffset(), 500);

    // Indices are resolved when removeIndex is called, against children that stay in place until
    // the draw. Counting upwards therefore names the first ten children and does not skip over
    // shifted ones.
    for (int i = 0; i < 10; i++) list.removeIndex(i);
    drawFrame(list);
    // The five children left need 350 pixels and fit, so the offset drops to 0 in this same draw,
    // without gliding, even though buttons are in use.
    EXPECT_FLOAT_EQ(list.getOffset(), 0);
    EXPECT_FLOAT_EQ(list.getNextOffset(), 0);
}

TEST_F(ListTest, ButtonScrollingGlidesAndLaysOutOnlyOnWholePixelChanges) {
    auto probes = fill(std::vector<s32>(15, 70));
    list.setFocusedIndex(10);  // target 526

    // Taken after the target is set and before the first frame, so the difference counts just the
    // layouts caused by gliding. Probe 0 can stand for the rest because a layout pass reaches the
    // children out of view as well.
    const int layoutsBefore = probes[0]->layouts;
    int wholePixelChanges = 0;
    float previous = list.getOffset();
    for (int frame = 0; frame < 200; frame++) {
        drawFrame(list);
        const float now = list.getOffset();
        if (frame == 0) {
            EXPECT_NEAR(now, 52.6F, 1e-4) << "a tenth of the way in the first frame";
        }
        EXPECT_GE(now, previous);
        EXPECT_LE(now, 526.0F);
        // Positions are whole pixels, so a move from 52.6 to 52.9 would change nothing on screen
        // and must not cost a layout.
        if (u32(previous) != u32(now)) wholePixelChanges++;
        previous = now;
    }
    EXPECT_EQ(probes[0]->layouts - layoutsBefore, wholePixelChanges);
    EXPECT_EQ(probes[0]->getY(), s32(float(ListY) - list.getOffset()));
    EXPECT_EQ(probes[1]->getY(), probes[0]->getY() + 70);

    // Settled: no more layouts.
    const int settled = probes[0]->layouts;
    for (int frame = 0; frame < 50; frame++) drawFrame(list);
    EXPECT_EQ(probes[0]->layouts, settled);

    // Under a resting finger the offset does not move at all.
    list.setFocusedIndex(0);
    // The focus was set to 0 while buttons were still active, so the target is now far from the
    // offset. The switch to touch must come second, or there would be no pending movement for the
    // finger to hold back.
    Element::setInputMode(InputMode::Touch);
    const float resting = list.getOffset();
    drawFrame(list);
    EXPECT_FLOAT_EQ(list.getOffset(), resting);
}

TEST_F(ListTest, FocusSearch) {
    // F: focusable, H: refuses the focus, E: answers with the old focus.
    struct Case {
        const char* children;
        u32 focusedIndex;
        FocusDirection direction;
        int oldFocus;  // index, -1 none, -2 an element outside the list
        int expected;  // index, -1 none, -2 the element outside the list
        u32 expectedIndex;
    };
    using D = FocusDirection;
    const Case cases[] = {
        {"FFF", 0, D::Down, 0, 1, 1},
        {"FFF", 2, D::Down, 2, 2, 2},  // at the end: the old focus, no wrap
        {"FFF", 0, D::Up, 0, 0, 0},
        {"FHF", 0, D::Down, 0, 2, 2},  // the header is skipped
        {"FHF", 2, D::Up, 2, 0, 0},
        {"FHH", 0, D::Down, 0, 0, 0},
        {"FEF", 0, D::Down, 0, 2, 2},  // a child answering with the old focus does not count
        {"FEF", 2, D::Up, 2, 0, 0},
        {"HHH", 0, D::None, -1, -1, 0},  // nothing focusable: no initial focus
        {"HHH", 0, D::Down, -2, -2, 0},
        {"HFF", 0, D::None, -1, 1, 1},
        {"FFF", 2, D::None, -2, 0, 0},  // with an old focus the search starts at the top
        {"FFF", 1, D::Left, 1, 1, 1},
        {"FFF", 1, D::Right, 1, 1, 1},
    };
    Probe outside(70);
    for (const Case& c : cases) {
        List l;
        l.setBoundaries(ListX, ListY, ListW, ListH);
        std::vector<Element*> items;
        for (const char* k = c.children; *k; k++) {
            // An E probe is focusable too, but its echo flag is tested first, so it hands back the
            // old focus and not itself.
            auto* p = new Probe(70, *k != 'H');
            p->echo = *k == 'E';
            items.push_back(p);
            l.addItem(p);
        }
        drawFrame(l);
        // Up and Down search from this index and not from the position of the old focus, so a case
        // has to set both.
        l.setFocusedIndex(c.focusedIndex);

        const auto resolve = [&](int index) -> Element* {
            return index == -1 ? nullptr : index == -2 ? &outside : items[size_t(index)];
        };
        // A search without a result returns the old focus, which is null only where none was
        // passed in, and leaves the focused index alone. From FHF, Down asks child 1, gets null,
        // asks child 2 and stops there.
        EXPECT_EQ(l.requestFocus(resolve(c.oldFocus), c.direction), resolve(c.expected))
            << c.children << " from " << c.focusedIndex << " direction " << int(c.direction);
        EXPECT_EQ(l.getFocusedIndex(), c.expectedIndex) << c.children << " direction " << int(c.direction);
    }
}

TEST_F(ListTest, InitialFocusOnAScrolledListStartsAtTheFirstChildInView) {
    struct Case {
        const char* children;
        s32 firstHeight;
        int expected;  // -1: none
    };
    // Offset 200: the start index counts the heights of children 1, 2, ... (never the first's)
    // until they reach 200, so with 70-pixel children it is 3.
    const Case cases[] = {
        {"FFFFFFFFFFFFFFF", 70, 3},
        {"FFFFFFFFFFFFFFF", 200, 3},
        {"FFFFHHFFFFFFFFF", 70, 3},
        {"FFFHHFFFFFFFFFF", 70, 5},
        {"FFFHHHHHHHHHHHH", 70, -1},  // the children above the start are not tried
    };
    for (const Case& c : cases) {
        list.clear();
        for (const char* k = c.children; *k; k++) {
            list.addItem(new Probe(k == c.children ? c.firstHeight : 70, *k == 'F'));
        }
        drawFrame(list);
        // The fixture's list is reused, so the last case may have left a target behind. scrollTo
        // drags by the difference and still draws when that is zero.
        scrollTo(200);
        ASSERT_FLOAT_EQ(list.getOffset(), 200);

        Element* focus = list.requestFocus(nullptr, FocusDirection::None);
        EXPECT_EQ(focus, c.expected < 0 ? nullptr : list.getItemAtIndex(u32(c.expected)))
            << c.children << " first " << c.firstHeight;
        if (c.expected >= 0) {
            EXPECT_EQ(list.getFocusedIndex(), c.expected) << c.children;
        }
    }
}

TEST_F(ListTest, TouchesOutsideTheListReachNoChild) {
    auto probes = fill({70, 70});
    // One point just outside each edge: the list spans x 35 to 398 and y 125 to 647.
    for (auto [x, y] : {std::pair{34, 200}, {399, 200}, {100, 124}, {100, 648}}) {
        EXPECT_FALSE(list.onTouch(TouchEvent::Touch, x, y, 0, 0, x, y)) << x << ", " << y;
    }
    EXPECT_TRUE(probes[0]->touches.empty());

    // Edges are inclusive.
    list.onTouch(TouchEvent::Touch, 398, 647, 0, 0, 398, 647);
    // The point lies far below the two children, which end at y 265, and the first still hears it.
    // The list tests its own rectangle and then passes the touch on, so a child has to check for
    // itself whether it was hit.
    EXPECT_EQ(probes[0]->touches.size(), 1u);
}

TEST_F(ListTest, EveryChildHearsATouchEvenAfterOneTookIt) {
    // The heights add up to 710, more than the viewport, so the 50 pixel drag below could move the
    // target. On a list that fits, the final check would prove nothing.
    auto probes = fill({70, 70, 70, 500});
    probes[0]->touchResult = true;
    Element::setInputMode(InputMode::TouchScroll);
    EXPECT_TRUE(list.onTouch(TouchEvent::Scroll, 100, 250, 100, 300, 100, 400));
    for (Probe* p : probes) EXPECT_EQ(p->touches.size(), 1u);
    EXPECT_FLOAT_EQ(list.getNextOffset(), 0) << "a handled touch does not scroll";
}

TEST_F(ListTest, DraggingMovesTheScrollTarget) {
    fill(std::vector<s32>(12, 87));  // largest offset 572
    struct Step {
        InputMode mode;
        TouchEvent event;
        s32 prevX, prevY, currY;
        bool result;
        float target;
    };
    using M = InputMode;
    using T = TouchEvent;
    const Step steps[] = {
        {M::TouchScroll, T::Scroll, 100, 300, 250, true, 50},    // dragging up scrolls the content up
        {M::TouchScroll, T::Hold, 100, 250, 270, true, 30},
        {M::TouchScroll, T::Scroll, 100, 270, 400, true, 0},     // clamped at the top
        {M::TouchScroll, T::Scroll, 0, 400, 300, true, 0},       // no previous point: no move
        {M::TouchScroll, T::Scroll, 100, 0, 300, true, 0},
        {M::TouchScroll, T::Scroll, 100, 900, 200, true, 572},   // clamped at the far end
        {M::TouchScroll, T::Release, 100, 200, 600, false, 572}, // a release never scrolls
        {M::Touch, T::Hold, 100, 600, 200, false, 572},          // not yet a scroll
    };
    // The steps share one list, so a target carries over to the next: 0 + (300 - 250) = 50, then
    // 50 + (250 - 270) = 30. In scroll mode a drag is reported as handled even if the target
    // cannot move.
    for (const Step& s : steps) {
        Element::setInputMode(s.mode);
        EXPECT_EQ(list.onTouch(s.event, 100, s.currY, s.prevX, s.prevY, 100, 300), s.result)
            << int(s.event) << " " << s.prevY << " -> " << s.currY;
        EXPECT_FLOAT_EQ(list.getNextOffset(), s.target) << int(s.event) << " " << s.prevY << " -> " << s.currY;
    }
}

TEST_F(ListTest, DragWithoutAPreviousPointStillClampsTheTarget) {
    auto probes = fill(std::vector<s32>(12, 87));
    Element::setInputMode(InputMode::TouchScroll);
    list.onTouch(TouchEvent::Scroll, 100, 200, 100, 900, 100, 300);
    ASSERT_FLOAT_EQ(list.getNextOffset(), 572);

    // The content shrinks to 609 pixels while the finger still drags: the largest offset is now 137.
    for (int i = 7; i < 12; i++) list.removeIndex(u32(i));
    drawFrame(list);
    ASSERT_EQ(list.getListHeight(), 609);
    EXPECT_TRUE(list.onTouch(TouchEvent::Scroll, 100, 200, 0, 0, 100, 300));
    // The previous point 0, 0 moves nothing, so the new target is purely the clamp at work: 609 -
    // 522 + 50 = 137.
    EXPECT_FLOAT_EQ(list.getNextOffset(), 137);
}

TEST_F(ListTest, ATapClicksTheItemWhereItBeganEvenIfLiftedOnTheNext) {
    int firstClicks = 0, secondClicks = 0;
    auto* first = new ListItem("First", "");
    auto* second = new ListItem("Second", "");
    first->setClickListener([&](u64 keys) {
        if (keys == HidNpadButton_A) firstClicks++;
        return true;
    });
    second->setClickListener([&](u64) {
        secondClicks++;
        return true;
    });
    list.addItem(first);
    list.addItem(second);
    drawFrame(list);

    Element::setInputMode(InputMode::Touch);
    list.onTouch(TouchEvent::Touch, 100, ListY + 68, 0, 0, 100, ListY + 68);
    list.onTouch(TouchEvent::Hold, 100, ListY + 73, 100, ListY + 68, 100, ListY + 68);
    // The first row ends at ListY + 70. The finger went down at 68 and lifts at 73, over the
    // second row, but the click goes by where the touch began.
    EXPECT_TRUE(list.onTouch(TouchEvent::Release, 100, ListY + 73, 100, ListY + 73, 100, ListY + 68));
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 0);

    // A release outside the list is not delivered: the item stays touched until the next touch-down.
    list.onTouch(TouchEvent::Touch, 100, ListY + 10, 0, 0, 100, ListY + 10);
    // Column 420 lies right of the list's edge at 398, so the event is dropped before it reaches a
    // child: no click, and the touched state is not cleared.
    EXPECT_FALSE(list.onTouch(TouchEvent::Release, 420, ListY + 10, 420, ListY + 10, 100, ListY + 10));
    EXPECT_TRUE(first->isTouched());
    EXPECT_EQ(firstClicks, 1);
    list.onTouch(TouchEvent::Touch, 100, ListY + 100, 0, 0, 100, ListY + 100);
    // A new touch-down makes both items decide again; the point at ListY + 100 lies in the second
    // row.
    EXPECT_FALSE(first->isTouched());
    EXPECT_TRUE(second->isTouched());
}

TEST_F(ListTest, MainScreenGeometryComesFromTheFrame) {
    orvo::elm::OverlayFrame frame("Title", "Subtitle");
    auto* l = new List();
    frame.setContent(l);
    // setContent places the list at once, without a draw. These numbers are the rectangle the
    // tests above use as constants, so if the frame's content area changes, those constants have
    // to change with it.
    EXPECT_EQ(l->getX(), 35);
    EXPECT_EQ(l->getY(), 125);
    EXPECT_EQ(l->getWidth(), 363);
    EXPECT_EQ(l->getHeight(), 522);
}

}  // namespace
}  // namespace elmtest
