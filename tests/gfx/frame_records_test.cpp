// The redraw's records on their own, no console: what comparing a frame with the buffer's last one
// finds damaged, how the damage merges, the record's bounds and which buffer's history is whose.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using orvo::Color;
using orvo::gfx::Bounds;
using orvo::gfx::Damage;
using orvo::gfx::DrawList;
using orvo::gfx::DrawOp;
using orvo::gfx::FrameRecords;
using Kind = DrawOp::Kind;

constexpr Bounds All = {0, 0, 447, 719};
constexpr u32 BufferPixels = 448 * 720;

struct Op {
    Kind kind;
    u16 color;
    Bounds bounds;
};

DrawList listOf(std::initializer_list<Op> ops) {
    FrameRecords records;
    for (const Op& op : ops) records.add(op.kind, Color(op.color), op.bounds, op.bounds, nullptr, 0);
    return records.frame;
}

std::vector<Bounds> rectsOf(const Damage& damage) {
    return std::vector<Bounds>(damage.rects(), damage.rects() + damage.count());
}

TEST(FrameRecords, TheDamageBetweenTwoFrames) {
    const Op fill{Kind::Fill, 0xF000, All}, a{Kind::Rect, 0xFFFF, {10, 10, 19, 19}},
        b{Kind::Rect, 0xF0F0, {100, 100, 109, 109}};
    struct Case {
        std::string what;
        DrawList now;
        bool partial;
        std::vector<Bounds> rects;
    };
    std::vector<Case> cases = {
        {"the same", listOf({fill, a, b}), true, {}},
        {"a colour changed", listOf({fill, a, {Kind::Rect, 0xF00F, b.bounds}}), true, {b.bounds}},
        {"moved: before and after, merged", listOf({fill, {Kind::Rect, 0xFFFF, {12, 10, 21, 19}}, b}), true,
         {{10, 10, 21, 19}}},
        {"one more", listOf({fill, a, b, {Kind::Rect, 0xFFFF, {200, 200, 201, 201}}}), true, {{200, 200, 201, 201}}},
        {"one fewer", listOf({fill, a}), true, {b.bounds}},
        {"another background", listOf({{Kind::Fill, 0xF111, All}, a, b}), false, {}},
        {"over half the buffer", listOf({fill, a, {Kind::Rect, 0xF0F0, {0, 0, 447, 400}}}), false, {}},
    };
    // Changes too far apart to merge, one more than the damage holds.
    std::vector<Op> scattered{fill}, moved{fill};
    for (s32 i = 0; i <= s32(Damage::MaxRects); i++) {
        scattered.push_back({Kind::Rect, 0xFFFF, {i * 20, i * 40, i * 20 + 1, i * 40 + 1}});
        moved.push_back({Kind::Rect, 0xF00F, {i * 20, i * 40, i * 20 + 1, i * 40 + 1}});
    }
    // A fill drops what was recorded before it, so one in place of a rectangle is put there by hand.
    DrawList fillInPlace = listOf({fill, a});
    fillInPlace.ops.push_back(listOf({{Kind::Fill, 0xF0F0, All}}).ops[0]);
    cases.push_back({"a fill in place of a rectangle", fillInPlace, false, {}});
    const DrawList before = listOf({fill, a, b});
    for (const Case& c : cases) {
        Damage damage;
        EXPECT_EQ(FrameRecords::findDamage(c.now, before, BufferPixels, &damage), c.partial) << c.what;
        if (c.partial) {
            EXPECT_EQ(rectsOf(damage), c.rects) << c.what;
        }
    }
    FrameRecords scatteredRecords, movedRecords;
    for (const Op& op : scattered) scatteredRecords.add(op.kind, Color(op.color), op.bounds, op.bounds, nullptr, 0);
    for (const Op& op : moved) movedRecords.add(op.kind, Color(op.color), op.bounds, op.bounds, nullptr, 0);
    Damage damage;
    EXPECT_FALSE(FrameRecords::findDamage(movedRecords.frame, scatteredRecords.frame, BufferPixels, &damage))
        << "too many rectangles";
}

// Rectangles that overlap merge; ones that touch merge when that adds few pixels; the rest stay apart.
TEST(FrameRecords, DamageMerges) {
    struct Case {
        Bounds first, second;
        std::vector<Bounds> rects;
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {5, 5, 14, 14}, {{0, 0, 14, 14}}},
        {{0, 0, 9, 9}, {10, 0, 19, 9}, {{0, 0, 19, 9}}},
        {{0, 0, 9, 9}, {11, 0, 20, 9}, {{0, 0, 9, 9}, {11, 0, 20, 9}}},
        {{0, 0, 0, 99}, {1, 99, 100, 99}, {{0, 0, 0, 99}, {1, 99, 100, 99}}},  // a corner: the union is far larger
    };
    for (const Case& c : cases) {
        Damage damage;
        EXPECT_TRUE(damage.add(c.first));
        EXPECT_TRUE(damage.add(c.second));
        EXPECT_EQ(rectsOf(damage), c.rects);
    }
}

TEST(FrameRecords, AFullRecordTakesNoMoreUntilAFill) {
    FrameRecords records;
    for (size_t i = 0; i < orvo::gfx::MaxRecordedOps; i++)
        ASSERT_NE(records.add(Kind::Rect, Color(0xFFFF), All, All, nullptr, 0), nullptr);
    EXPECT_EQ(records.add(Kind::Rect, Color(0xFFFF), All, All, nullptr, 0), nullptr);
    const std::string text(orvo::gfx::MaxRecordedText, 'x');
    EXPECT_NE(records.add(Kind::Fill, Color(0xF000), All, All, nullptr, 0), nullptr) << "a fill drops what it covers";
    EXPECT_EQ(records.frame.ops.size(), 1U);
    EXPECT_EQ(records.add(Kind::Text, Color(0xFFFF), All, All, text.c_str(), text.size()), nullptr)
        << "no room for the text and its NUL";
}

// Each of the two buffers has its history; a third takes the place of the one drawn longest ago.
TEST(FrameRecords, HistoriesByBuffer) {
    FrameRecords records;
    int buffers[3];
    FrameRecords::BufferHistory* first = &records.historyOf(&buffers[0]);
    FrameRecords::BufferHistory* second = &records.historyOf(&buffers[1]);
    first->known = true;
    first->list = listOf({{Kind::Fill, 0xF000, All}});
    EXPECT_NE(first, second);
    EXPECT_EQ(&records.historyOf(&buffers[0]), first);
    EXPECT_TRUE(first->known);
    FrameRecords::BufferHistory* third = &records.historyOf(&buffers[2]);
    EXPECT_EQ(third, second);
    EXPECT_EQ(third->buffer, &buffers[2]);
    EXPECT_FALSE(third->known);
    records.forgetHistories();
    EXPECT_FALSE(first->known);
    EXPECT_TRUE(first->list.ops.empty());
}

}  // namespace
