// The window's input as the console samples it, and the closing sequence.
#include <gtest/gtest.h>

#include "nxhost/input.hpp"
#include "velkorhost/window_closer.hpp"
#include "velkorhost/window_input.hpp"

namespace {

using velkorhost::WindowCloser;
using velkorhost::WindowInput;

class WindowInputTest : public ::testing::Test {
protected:
    // The program's first sample, which only notes what is held.
    WindowInputTest() { device.samplePad(); }

    u64 buttons() { return device.samplePad().buttons; }
    u32 touches() { return u32(device.sampleTouchScreen().count); }

    nxhost::InputDevice device{nxhost::ConsoleConfig{}};
    WindowInput input{device};
};

TEST_F(WindowInputTest, AKeyTappedBetweenTwoSamplesIsStillSeen) {
    input.press(1, HidNpadButton_A, 0, 0);
    input.release(1, 0);
    EXPECT_EQ(buttons(), u64(HidNpadButton_A));  // the pad's sample
    input.update(0);
    EXPECT_EQ(touches(), 0u);  // the touch screen's sample of the same poll
    input.update(0);
    EXPECT_TRUE(input.idle());
    EXPECT_EQ(buttons(), 0u);
}

TEST_F(WindowInputTest, TheWindowDrawsOnlyWhenNoReleaseWaitsOrAfterMaxDrawDefer) {
    const u64 t = 1000;
    input.press(1, HidNpadButton_Down, 0, t);
    EXPECT_FALSE(input.defersDrawing(t)) << "a key held down";
    input.release(1, t);
    EXPECT_TRUE(input.defersDrawing(t));
    buttons();
    touches();
    input.update(t);
    EXPECT_FALSE(input.defersDrawing(t)) << "released once sampled";

    // Pressed again before the release was seen, it is held again.
    input.press(1, HidNpadButton_Down, 0, t);
    input.release(1, t);
    input.press(1, HidNpadButton_Down, 0, t);
    EXPECT_FALSE(input.defersDrawing(t));

    // Nothing samples: the picture waits no longer than MaxDrawDefer, though the key is still down.
    input.release(1, t);
    input.update(t + WindowInput::MaxDrawDeferNs - 1);
    EXPECT_TRUE(input.defersDrawing(t + WindowInput::MaxDrawDeferNs - 1));
    EXPECT_FALSE(input.defersDrawing(t + WindowInput::MaxDrawDeferNs));
    EXPECT_FALSE(input.idle());

    // A touch let go waits likewise.
    buttons();
    touches();
    input.update(t);
    input.touchDown(nxhost::TouchPoint{0, 200, 368}, t);
    EXPECT_FALSE(input.defersDrawing(t));
    input.touchUp(t);
    EXPECT_TRUE(input.defersDrawing(t));
}

TEST(WindowInputBeforeTheProgram, InputWaitsForTheFirstSampleAndIsThenAPress) {
    nxhost::InputDevice device{nxhost::ConsoleConfig{}};
    WindowInput input{device};
    input.press(1, HidNpadButton_A, 0, 0);
    input.release(1, 0);
    input.touchDown(nxhost::TouchPoint{0, 200, 368}, 0);
    input.touchUp(0);
    input.update(10 * WindowInput::MaxDeferNs);
    EXPECT_FALSE(input.idle()) << "nothing has sampled: no time is up";

    // The first sample finds nothing held, so the next finds A pressed.
    EXPECT_EQ(device.samplePad().buttons, 0u);
    input.update(10 * WindowInput::MaxDeferNs);
    EXPECT_EQ(device.samplePad().buttons, u64(HidNpadButton_A));
    EXPECT_EQ(device.sampleTouchScreen().count, 1);
    input.update(10 * WindowInput::MaxDeferNs);
    EXPECT_TRUE(input.idle());
    EXPECT_EQ(device.samplePad().buttons, 0u);
    EXPECT_EQ(device.sampleTouchScreen().count, 0);
}

TEST_F(WindowInputTest, WithNothingSamplingAReleaseWaitsAtMostMaxDefer) {
    input.press(1, HidNpadButton_B, 0, 1000);
    input.release(1, 1000);
    input.update(1000 + WindowInput::MaxDeferNs - 1);
    EXPECT_FALSE(input.idle());
    input.update(1000 + WindowInput::MaxDeferNs);
    EXPECT_TRUE(input.idle());
    EXPECT_EQ(buttons(), 0u);
}

TEST_F(WindowInputTest, AKeyHeldLongEnoughGoesUpAtOnce) {
    input.press(1, HidNpadButton_X, 0, 0);
    buttons();
    buttons();
    input.release(1, 0);
    EXPECT_EQ(buttons(), 0u);
}

TEST_F(WindowInputTest, TwoKeysForOneButtonHoldItUntilBothAreUp) {
    input.press(1, HidNpadButton_A, 0, 0);  // A
    input.press(2, HidNpadButton_A, 0, 0);  // Enter
    buttons();
    buttons();
    input.release(1, 0);
    EXPECT_EQ(buttons(), u64(HidNpadButton_A));
    input.release(2, 0);
    EXPECT_EQ(buttons(), 0u);
}

TEST_F(WindowInputTest, StickKeysPushTheStickFullyOverAndOppositesCancel) {
    input.press(1, 0, HidNpadButton_StickLUp, 0);
    nxhost::InputDevice::PadSample s = device.samplePad();
    EXPECT_EQ(s.sticks[0].y, JOYSTICK_MAX);
    EXPECT_EQ(s.sticks[0].x, 0);
    EXPECT_TRUE(s.buttons & HidNpadButton_StickLUp);
    input.press(2, 0, HidNpadButton_StickLDown, 0);
    EXPECT_EQ(device.samplePad().sticks[0].y, 0);

    // Without keys on it, a stick follows the controllers, added up.
    input.setAnalog(7, 1, 20000, -100);
    input.setAnalog(8, 1, 20000, 0);
    s = device.samplePad();
    EXPECT_EQ(s.sticks[1].x, JOYSTICK_MAX);
    EXPECT_EQ(s.sticks[1].y, -100);
    input.clearAnalog(8);
    EXPECT_EQ(device.samplePad().sticks[1].x, 20000);
}

TEST_F(WindowInputTest, AQuickClickIsATouchThatTheConsoleSees) {
    input.touchDown(nxhost::TouchPoint{0, 200, 368}, 0);
    input.touchUp(0);
    HidTouchScreenState t = device.sampleTouchScreen();
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.touches[0].x, 200u);
    EXPECT_EQ(t.touches[0].y, 368u);
    buttons();
    input.update(0);
    EXPECT_EQ(touches(), 0u);
}

TEST_F(WindowInputTest, WhileTheOverlayHasTheInputATouchWaitsForTwoFramesAfterAPollSawIt) {
    input.setFrames(10, true);
    input.touchDown(nxhost::TouchPoint{0, 200, 368}, 0);
    input.touchUp(0);
    buttons();
    EXPECT_EQ(touches(), 1u);  // a poll has seen it
    input.update(0);
    input.setFrames(11, true);
    input.update(0);
    EXPECT_FALSE(input.idle()) << "the frame after the poll may have read the input before it";
    EXPECT_EQ(touches(), 1u);
    input.setFrames(12, true);
    input.update(0);
    EXPECT_TRUE(input.idle());
    EXPECT_EQ(touches(), 0u);

    // Frames that stop coming (the overlay closed meanwhile) hold it no longer than MaxFrameDeferNs.
    input.touchDown(nxhost::TouchPoint{0, 10, 10}, 0);
    input.touchUp(0);
    buttons();
    touches();
    input.update(1000);
    input.update(1000 + WindowInput::MaxFrameDeferNs - 1);
    EXPECT_FALSE(input.idle());
    input.update(1000 + WindowInput::MaxFrameDeferNs);
    EXPECT_TRUE(input.idle());
}

TEST_F(WindowInputTest, WhileTheOverlayHasTheInputAKeyTappedWaitsForTwoFramesAfterAPollSawIt) {
    // Focus moves follow the directions held at a frame: two polls within one slow frame would
    // otherwise take the press and the release, and the frame would see neither.
    input.setFrames(10, true);
    input.press(1, HidNpadButton_Down, 0, 0);
    input.release(1, 0);
    buttons();
    touches();
    input.update(0);
    input.setFrames(11, true);
    input.update(0);
    EXPECT_EQ(buttons(), u64(HidNpadButton_Down)) << "the frame after the poll may have read the input before it";
    input.setFrames(12, true);
    input.update(0);
    EXPECT_TRUE(input.idle());
    EXPECT_EQ(buttons(), 0u);

    // A key held over two frames goes up at once.
    input.press(2, HidNpadButton_A, 0, 0);
    buttons();
    touches();
    input.update(0);
    input.setFrames(14, true);
    input.update(0);
    input.release(2, 0);
    EXPECT_EQ(buttons(), 0u);
}

// A wheel's notches, each a press that the console sees go down and then up before the next.
TEST_F(WindowInputTest, TapsComeOneAfterAnotherEachSeenDownAndUp) {
    input.tap(9, HidNpadButton_Down, 2, 0);
    input.tap(9, HidNpadButton_Down, 1, 0);
    std::vector<u64> seen;
    for (int i = 0; i < 12; i++) {
        seen.push_back(buttons());
        input.update(0);
    }
    const u64 D = HidNpadButton_Down;
    EXPECT_EQ(seen, (std::vector<u64>{D, D, 0, D, D, 0, D, D, 0, 0, 0, 0}));
    EXPECT_TRUE(input.idle());

    // Turned back: what waited of the other way goes, the tap held finishes, then the new way.
    input.tap(9, HidNpadButton_Down, 3, 0);
    EXPECT_FALSE(input.idle());
    input.tap(9, HidNpadButton_Up, 1, 0);
    seen.clear();
    for (int i = 0; i < 6; i++) {
        seen.push_back(buttons());
        input.update(0);
    }
    EXPECT_EQ(seen, (std::vector<u64>{D, D, 0, HidNpadButton_Up, HidNpadButton_Up, 0}));

    // A long turn makes at most MaxPendingTaps presses; releaseAll drops those that wait.
    input.tap(9, HidNpadButton_Up, 1000, 0);
    u32 presses = 0;
    u64 before = 0;
    for (int i = 0; i < 200; i++) {
        const u64 now = buttons();
        if (now != 0 && before == 0) presses++;
        before = now;
        input.update(0);
    }
    EXPECT_EQ(presses, WindowInput::MaxPendingTaps);
    input.tap(9, HidNpadButton_Up, 5, 0);
    input.releaseAll(0);
    buttons();
    buttons();
    input.update(0);
    EXPECT_TRUE(input.idle());
    for (int i = 0; i < 4; i++) EXPECT_EQ(buttons(), 0u);
}

TEST_F(WindowInputTest, ReleaseAllLetsGoOfEverythingOnceSeen) {
    input.press(1, HidNpadButton_L, 0, 0);
    input.press(2, 0, HidNpadButton_StickRRight, 0);
    input.setAnalog(3, 0, 1000, 1000);
    input.touchDown(nxhost::TouchPoint{0, 10, 10}, 0);
    input.releaseAll(0);
    EXPECT_FALSE(input.idle());
    buttons();
    buttons();
    input.update(0);
    EXPECT_TRUE(input.idle());
    nxhost::InputDevice::PadSample s = device.samplePad();
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_EQ(s.sticks[0].x, 0);
    EXPECT_EQ(touches(), 0u);
}

TEST(WindowCloserTest, OpensTheOverlayThenGoesBackUntilTheTimeOut) {
    WindowCloser closer;
    EXPECT_EQ(closer.step(0, false, true), WindowCloser::Action::None);  // not closing
    closer.start(0);
    const u64 settle = WindowCloser::SettleNs;
    EXPECT_EQ(closer.step(0, false, true), WindowCloser::Action::PressCombo);
    EXPECT_EQ(closer.step(settle - 1, true, true), WindowCloser::Action::None);
    EXPECT_EQ(closer.step(settle, true, true), WindowCloser::Action::PressBack);
    EXPECT_EQ(closer.step(2 * settle, true, false), WindowCloser::Action::None);  // B still held
    EXPECT_EQ(closer.step(2 * settle + 1, true, true), WindowCloser::Action::PressBack);
    // The overlay closed without the program ending: open it again.
    EXPECT_EQ(closer.step(3 * settle + 1, false, true), WindowCloser::Action::PressCombo);
    // A slow overlay still opening is given time before the combo comes again.
    const u64 combo = 3 * settle + 1;
    EXPECT_EQ(closer.step(combo + settle, false, true), WindowCloser::Action::None);
    EXPECT_EQ(closer.step(combo + WindowCloser::OpenWaitNs - 1, false, true), WindowCloser::Action::None);
    EXPECT_EQ(closer.step(combo + WindowCloser::OpenWaitNs, false, true), WindowCloser::Action::PressCombo);
    EXPECT_EQ(closer.step(combo + WindowCloser::OpenWaitNs + settle, true, true), WindowCloser::Action::PressBack);
    EXPECT_EQ(closer.step(WindowCloser::TimeoutNs, true, true), WindowCloser::Action::GiveUp);
    EXPECT_EQ(closer.step(WindowCloser::TimeoutNs + settle, true, true), WindowCloser::Action::None);
}

}  // namespace
