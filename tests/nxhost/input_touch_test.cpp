// The touch screen as hidGetTouchScreenStates reads it.
#include <gtest/gtest.h>
#include <switch.h>

#include <vector>

#include "input_fixture.hpp"
#include "nxhost/console.hpp"
#include "nxhost/input.hpp"

namespace {

using nxhost::TouchPoint;

// These tests put fingers down through the host's input device and read them back through
// hidGetTouchScreenStates. The fixture's read() takes one state and turns it into plain vectors,
// so that a whole list, order included, is compared at once. Each test initialises the touch
// screen itself, because reads return no state before that.
class TouchTest : public testsupport::InputTest {
protected:
    /** One read; the points as (finger, x, y). */
    std::vector<std::vector<u32>> read() {
        HidTouchScreenState state{};
        EXPECT_EQ(hidGetTouchScreenStates(&state, 1), 1u);
        std::vector<std::vector<u32>> points;
        for (s32 i = 0; i < state.count; i++) {
            points.push_back({state.touches[i].finger_id, state.touches[i].x, state.touches[i].y});
        }
        return points;
    }
};

TEST_F(TouchTest, NoStateBeforeTheTouchScreenIsInitialised) {
    input().touch({0, 100, 200});
    HidTouchScreenState state{};
    // A marker that a read of one finger would replace with 1.
    state.count = 5;
    EXPECT_EQ(hidGetTouchScreenStates(&state, 1), 0u);
    EXPECT_EQ(state.count, 5) << "nothing is written";
    hidInitializeTouchScreen();
    EXPECT_EQ(hidGetTouchScreenStates(&state, 1), 1u);
    // The finger put down before the initialisation was kept and shows in the first state.
    EXPECT_EQ(state.count, 1);
}

TEST_F(TouchTest, FingersDownMoveAndUp) {
    hidInitializeTouchScreen();
    using Points = std::vector<std::vector<u32>>;
    EXPECT_EQ(read(), Points{}) << "no finger: count 0";

    input().touch({0, 100, 200});
    EXPECT_EQ(read(), (Points{{0, 100, 200}}));
    input().touch({0, 110, 190});  // the same finger moves
    input().touch({3, 1279, 719});
    EXPECT_EQ(read(), (Points{{0, 110, 190}, {3, 1279, 719}}));
    input().untouch(0);
    EXPECT_EQ(read(), (Points{{3, 1279, 719}}));
    // 5000 is past both edges, so x ends at 1279 and y at 719.
    input().touch({3, 5000, 5000});
    EXPECT_EQ(read(), (Points{{3, 1279, 719}})) << "clamped to the touch space";
    input().clearTouches();
    EXPECT_EQ(read(), Points{});
}

TEST_F(TouchTest, AtMostSixteenFingers) {
    hidInitializeTouchScreen();
    for (u32 f = 0; f < 16; f++) EXPECT_TRUE(input().touch({f, f, f}));
    // Ids 0 to 15 are down, so a new id is refused, while the next line moves one that is already
    // there.
    EXPECT_FALSE(input().touch({16, 1, 1}));
    EXPECT_TRUE(input().touch({15, 2, 2})) << "a finger already down still moves";
    EXPECT_EQ(read().size(), 16u);

    std::vector<TouchPoint> many;
    for (u32 f = 0; f < 20; f++) many.push_back({f, 10 * f, 10 * f});
    input().setTouches(many);
    const auto points = read();
    // Of 20 fingers the first 16 stay, so the last is f = 15 at 10 * 15 = 150.
    ASSERT_EQ(points.size(), 16u);
    EXPECT_EQ(points.back(), (std::vector<u32>{15, 150, 150}));
}

TEST_F(TouchTest, SamplingNumberIncreases) {
    hidInitializeTouchScreen();
    HidTouchScreenState first{}, second{};
    ASSERT_EQ(hidGetTouchScreenStates(&first, 1), 1u);
    ASSERT_EQ(hidGetTouchScreenStates(&second, 1), 1u);
    EXPECT_GT(second.sampling_number, first.sampling_number);
    // The host side reports the number of the latest state handed out.
    EXPECT_EQ(input().samplingNumber(), second.sampling_number);
}

TEST_F(TouchTest, NothingToWriteInto) {
    hidInitializeTouchScreen();
    HidTouchScreenState state{};
    EXPECT_EQ(hidGetTouchScreenStates(&state, 0), 0u);
    EXPECT_EQ(hidGetTouchScreenStates(nullptr, 1), 0u);
    hidExit();
    EXPECT_EQ(hidGetTouchScreenStates(&state, 1), 0u) << "without the input service";
}

}  // namespace
