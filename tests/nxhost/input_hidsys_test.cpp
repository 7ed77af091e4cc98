// The input system: its session and the events of the home, power and capture buttons.
#include <gtest/gtest.h>
#include <switch.h>

#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/results.hpp"
#include "nxhost/service_ids.hpp"

namespace {

using nxhost::Console;
using nxhost::InputDevice;
using nxhost::Kernel;
using nxhost::SystemButton;

// The zero timeout makes this a poll that returns at once. On an autoclear event a successful poll
// also consumes the signal, so asking twice gives true and then false.
bool signalled(Event* e) { return eventWait(e, 0) == 0; }

class HidSysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel is reset first, so that the thread is attached and the console boots on the
        // fresh state and not on what the previous test left.
        Kernel::get().reset(nxhost::ClockMode::Real);
        Kernel::get().attachCurrentThread();
        Console::boot({});
        // The service manager is needed only while hidsysInitialize fetches its service; the
        // session obtained stays usable after smExit.
        smInitialize();
        ASSERT_EQ(hidsysInitialize(), 0u);
        smExit();
    }
    void TearDown() override { Kernel::get().detachCurrentThread(); }
    // Looked up anew on each call, because every test boots its own console.
    InputDevice& input() { return Console::get().input(); }
};

TEST_F(HidSysTest, ButtonPressSignalsItsOwnEventsOnly) {
    Event home1{}, home2{}, power{}, capture{};
    // Two events on one button show that a press reaches each event acquired for it. None clears
    // itself, so polling them does not disturb the result.
    ASSERT_EQ(hidsysAcquireHomeButtonEventHandle(&home1, false), 0u);
    ASSERT_EQ(hidsysAcquireHomeButtonEventHandle(&home2, false), 0u);
    ASSERT_EQ(hidsysAcquireSleepButtonEventHandle(&power, false), 0u);
    ASSERT_EQ(hidsysAcquireCaptureButtonEventHandle(&capture, false), 0u);
    for (Event* e : {&home1, &home2, &power, &capture}) EXPECT_FALSE(signalled(e));

    struct Case {
        SystemButton button;
        std::vector<Event*> fired;
    };
    for (const Case& c : {Case{SystemButton::Home, {&home1, &home2}}, Case{SystemButton::Sleep, {&power}},
                          Case{SystemButton::Capture, {&capture}}}) {
        input().pressSystemButton(c.button);
        for (Event* e : {&home1, &home2, &power, &capture}) {
            const bool expected = std::find(c.fired.begin(), c.fired.end(), e) != c.fired.end();
            EXPECT_EQ(signalled(e), expected) << "button " << int(c.button);
            // Without this, home1 and home2 would still be signalled when the sleep button is
            // pressed, and the next round would see them as fired.
            eventClear(e);
        }
    }
    // Presses are counted, not signals: one press fired two events and still counts as 1.
    EXPECT_EQ(input().systemButtonPresses(SystemButton::Home), 1u);
    for (Event* e : {&home1, &home2, &power, &capture}) eventClose(e);
}

TEST_F(HidSysTest, NotAutoClearingEventsStaySignalledUntilCleared) {
    Event manual{}, automatic{};
    hidsysAcquireHomeButtonEventHandle(&manual, false);
    hidsysAcquireHomeButtonEventHandle(&automatic, true);
    input().pressHome();

    // Both events are signalled by now, and the wait reports the lowest ready index. With the
    // manual event first it returns 0 and leaves the automatic one's signal in place for the polls
    // below.
    Waiter w[2] = {waiterForEvent(&manual), waiterForEvent(&automatic)};
    s32 idx = -1;
    EXPECT_EQ(waitObjects(&idx, w, 2, 0), 0u);
    EXPECT_EQ(idx, 0);
    EXPECT_TRUE(signalled(&manual)) << "the wait does not consume it";
    EXPECT_EQ(eventClear(&manual), 0u);
    EXPECT_FALSE(signalled(&manual));
    EXPECT_TRUE(signalled(&automatic));
    EXPECT_FALSE(signalled(&automatic)) << "consumed by the wait";
    eventClose(&manual);
    eventClose(&automatic);
}

TEST_F(HidSysTest, AcquisitionsAreRecorded) {
    Event home{}, power{};
    hidsysAcquireHomeButtonEventHandle(&home, false);
    hidsysAcquireSleepButtonEventHandle(&power, true);
    const std::vector<InputDevice::Acquisition> acquired = input().acquisitions();
    ASSERT_EQ(acquired.size(), 2u);
    EXPECT_EQ(acquired[0].button, SystemButton::Home);
    EXPECT_FALSE(acquired[0].autoclear);
    // The record holds the same readable handle that the program received, so an acquisition can
    // be matched to its event.
    EXPECT_EQ(acquired[0].event, home.revent);
    EXPECT_EQ(acquired[1].button, SystemButton::Sleep);
    EXPECT_TRUE(acquired[1].autoclear);
    EXPECT_TRUE(power.autoclear);
    EXPECT_EQ(eventFire(&home), KERNELRESULT(InvalidHandle)) << "the program gets the readable end only";
    eventClose(&home);
    eventClose(&power);
}

TEST_F(HidSysTest, ClosedEventsAreLeftAlone) {
    Event closed{}, open{};
    hidsysAcquireHomeButtonEventHandle(&closed, false);
    hidsysAcquireHomeButtonEventHandle(&open, false);
    // The handle is copied first, since eventClose resets the fields of the struct.
    const Handle gone = closed.revent;
    eventClose(&closed);
    input().pressHome();
    EXPECT_FALSE(Kernel::get().isSignalled(gone));
    EXPECT_TRUE(signalled(&open));
    const std::vector<InputDevice::Acquisition> left = input().acquisitions();
    ASSERT_EQ(left.size(), 1u) << "the closed one's acquisition is forgotten";
    EXPECT_EQ(left[0].event, open.revent);
    eventClose(&open);
}

TEST_F(HidSysTest, ServiceSession) {
    Service* s = hidsysGetServiceSession();
    ASSERT_NE(s, nullptr);
    // On this host the session's handle value is the service id itself.
    EXPECT_EQ(s->session, Handle(nxhost::ServiceId::HidSys));
    hidsysExit();
    EXPECT_FALSE(serviceIsActive(hidsysGetServiceSession()));

    Event e{};
    // After hidsysExit the call is refused: it gives no handle and records no acquisition.
    EXPECT_EQ(hidsysAcquireHomeButtonEventHandle(&e, false), PLATFORM_RESULT(NotInitialized));
    EXPECT_EQ(e.revent, INVALID_HANDLE);
    EXPECT_TRUE(input().acquisitions().empty());
}

}  // namespace
