// The front end drives the controls on its thread while the program samples on another.
#include <gtest/gtest.h>
#include <switch.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"

namespace {

using nxhost::Console;
using nxhost::Kernel;
using nxhost::TouchPoint;

// A second thread changes the buttons, the left stick, the touches and the home button 3,000 times
// while the test thread samples them through libnx. The values of a change agree with each other,
// so a half-applied one shows up as A without B, x unlike y, or fingers apart. The done flag ends
// the sampling loop, and the join comes before the last look at the home event.
TEST(InputThreads, SamplesAreWholeWhileTheFrontEndChangesThem) {
    Kernel::get().reset(nxhost::ClockMode::Real);
    Kernel::get().attachCurrentThread();
    Console::boot({});
    smInitialize();
    hidInitialize();
    hidsysInitialize();
    smExit();
    Event home{};
    hidsysAcquireHomeButtonEventHandle(&home, false);
    PadState pad{};
    padInitializeAny(&pad);
    hidInitializeTouchScreen();

    // Each change the front end makes is whole: A with B, equal stick axes, fingers at one spot.
    std::atomic<bool> done{false};
    std::thread frontEnd([&] {
        nxhost::InputDevice& input = Console::get().input();
        for (u32 i = 0; i < 3000; i++) {
            input.setButtons(i % 2 ? HidNpadButton_A | HidNpadButton_B : 0);
            input.setStick(0, s32(i), s32(i));
            // From 0 to 16 fingers at one spot: i = 1300 gives 8 of them at (20, 20).
            std::vector<TouchPoint> fingers(i % 17, TouchPoint{0, i % 1280, i % 1280});
            for (u32 f = 0; f < fingers.size(); f++) fingers[f].fingerId = f;
            input.setTouches(fingers);
            if (i % 100 == 0) input.pressHome();
        }
        done = true;
    });

    u32 homeSeen = 0;
    while (!done) {
        padUpdate(&pad);
        const u64 held = padGetButtons(&pad);
        EXPECT_EQ((held & HidNpadButton_A) != 0, (held & HidNpadButton_B) != 0);
        const HidAnalogStickState left = padGetStickPos(&pad, 0);
        EXPECT_EQ(left.x, left.y);
        HidTouchScreenState touch{};
        ASSERT_EQ(hidGetTouchScreenStates(&touch, 1), 1u);
        ASSERT_LE(touch.count, 16);
        for (s32 f = 1; f < touch.count; f++) EXPECT_EQ(touch.touches[f].x, touch.touches[0].x);
        if (eventWait(&home, 0) == 0) {
            homeSeen++;
            eventClear(&home);
        }
    }
    frontEnd.join();
    // A press made after the loop's last poll is still pending here. Presses between two polls may
    // merge into one signal, so the test counts on at least one and not on all 30.
    if (eventWait(&home, 0) == 0) homeSeen++;
    EXPECT_GT(homeSeen, 0u);
    eventClose(&home);
    Kernel::get().detachCurrentThread();
}

}  // namespace
