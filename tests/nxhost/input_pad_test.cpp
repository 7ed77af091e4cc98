// The controller as the pad reader samples it: held, newly pressed and released buttons, sticks.
#include <gtest/gtest.h>
#include <switch.h>

#include <vector>

#include "input_fixture.hpp"
#include "nxhost/console.hpp"
#include "nxhost/input.hpp"
#include "nxhost/trace.hpp"

namespace {

using nxhost::Console;
using nxhost::InputDevice;

// Held as u64, the type the pad functions return, so the tables can combine buttons with | and
// compare the result directly.
constexpr u64 A = HidNpadButton_A;
constexpr u64 B = HidNpadButton_B;
constexpr u64 L = HidNpadButton_L;
constexpr u64 Down = HidNpadButton_Down;

class PadTest : public testsupport::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so this one has to
        // stop by itself before touching the pad.
        if (HasFatalFailure()) return;
        // Sets the player count and styles before the reader is initialized;
        // ConfigurationIsRecorded checks these same values.
        padConfigureInput(8, HidNpadStyleSet_NpadStandard | HidNpadStyleTag_NpadSystemExt);
        padInitializeAny(&pad);
    }

    // Carries the previous sample from one padUpdate to the next, which is what newly pressed and
    // released are worked out from. Starting it zeroed means nothing was held before.
    PadState pad{};
};

TEST_F(PadTest, DownHeldAndUpAcrossSamples) {
    // Down is what is held now but was not in the sample before, and up is the reverse. Going from
    // A | L to L | Down gives down = Down and up = A, while L, held in both, is in neither.
    struct Step {
        u64 set;  // what the front end holds before the sample
        u64 held, down, up;
    };
    const std::vector<Step> steps = {
        {0, 0, 0, 0},
        {A, A, A, 0},
        {A, A, 0, 0},  // still held: not newly pressed again
        {A | L, A | L, L, 0},
        {L | Down, L | Down, Down, A},
        {0, 0, 0, L | Down},
        {0, 0, 0, 0},
    };
    for (size_t i = 0; i < steps.size(); i++) {
        // Replaces the whole set of held buttons, so a button missing from the row is let go.
        input().setButtons(steps[i].set);
        padUpdate(&pad);
        EXPECT_EQ(padGetButtons(&pad), steps[i].held) << "sample " << i;
        EXPECT_EQ(padGetButtonsDown(&pad), steps[i].down) << "sample " << i;
        EXPECT_EQ(padGetButtonsUp(&pad), steps[i].up) << "sample " << i;
    }
}

TEST_F(PadTest, PressesBetweenSamplesThatAreGoneAreNotSeen) {
    // A sample is what is held at that moment, as on the console.
    input().press(A);
    // A is pressed and released before any sample is taken, so it never reaches the pad; B is
    // still held when the sample comes.
    input().release(A);
    input().press(B);
    padUpdate(&pad);
    EXPECT_EQ(padGetButtonsDown(&pad), B);
}

TEST_F(PadTest, TheFrontEndsHookRunsBeforeEverySampleOnTheSamplingThread) {
    // The front end lets go of a tap there: the sample after the hook's release no longer holds it.
    InputDevice& input = Console::get().input();
    hidInitializeTouchScreen();
    std::vector<u64> samplesSeen;
    // The hook captures locals of this test by reference, so it has to be removed before they go
    // out of scope.
    input.setBeforeSample([&] {
        samplesSeen.push_back(input.samplingNumber());
        // The second call belongs to the touch sample. The first pad sample therefore holds A, the
        // touch sample's hook releases it, and the second pad sample finds nothing held.
        if (samplesSeen.size() == 2) input.release(A);
    });
    input.press(A);
    padUpdate(&pad);
    EXPECT_EQ(padGetButtons(&pad), A);
    HidTouchScreenState touch{};
    hidGetTouchScreenStates(&touch, 1);
    padUpdate(&pad);
    EXPECT_EQ(padGetButtons(&pad), 0u);
    // With the hook gone the next padUpdate records nothing, which is why three numbers are
    // expected after four samples.
    input.setBeforeSample({});
    padUpdate(&pad);
    const u64 first = samplesSeen.at(0);
    EXPECT_EQ(samplesSeen, (std::vector<u64>{first, first + 1, first + 2})) << "once per pad or touch sample";
}

TEST_F(PadTest, ButtonsHeldAtTheFirstSampleAreNotNewInTheNext) {
    input().press(A);
    // Takes in the press of A as new, so the following sample has it as held before and reports no
    // new press.
    padUpdate(&pad);  // the poller's sample before its loop
    padUpdate(&pad);
    EXPECT_EQ(padGetButtons(&pad), A);
    EXPECT_EQ(padGetButtonsDown(&pad), 0u);
}

TEST_F(PadTest, SticksSetTheirDirectionBitsBeyondTheThreshold) {
    // The comparison is strict. JOYSTICK_MAX is 32767, so T is 16383: a stick at 16383 sets no
    // direction bit and one at 16384 does. The two axes are judged separately, so a diagonal sets
    // two bits.
    constexpr s32 T = InputDevice::StickDirectionThreshold;
    static_assert(T == JOYSTICK_MAX / 2);
    struct Case {
        unsigned stick;
        s32 x, y;
        u64 bits;
        HidAnalogStickState reported;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, {0, 0}},
        {0, T, -T, 0, {T, -T}},  // at the threshold: not yet
        {0, T + 1, 0, HidNpadButton_StickLRight, {T + 1, 0}},
        {0, -T - 1, 0, HidNpadButton_StickLLeft, {-T - 1, 0}},
        {0, 0, T + 1, HidNpadButton_StickLUp, {0, T + 1}},
        {0, 0, -T - 1, HidNpadButton_StickLDown, {0, -T - 1}},
        {0, JOYSTICK_MIN, JOYSTICK_MAX, HidNpadButton_StickLLeft | HidNpadButton_StickLUp,
         {JOYSTICK_MIN, JOYSTICK_MAX}},
        {1, T + 1, -T - 1, HidNpadButton_StickRRight | HidNpadButton_StickRDown, {T + 1, -T - 1}},
        {1, -T - 1, T + 1, HidNpadButton_StickRLeft | HidNpadButton_StickRUp, {-T - 1, T + 1}},
        {1, 100000, -100000, HidNpadButton_StickRRight | HidNpadButton_StickRDown, {JOYSTICK_MAX, JOYSTICK_MIN}},
    };
    for (const Case& c : cases) {
        // Both sticks are centred first, so that the stick moved by the case before does not add
        // its bits to this one.
        input().setStick(0, 0, 0);
        input().setStick(1, 0, 0);
        input().setStick(c.stick, c.x, c.y);
        padUpdate(&pad);
        const HidAnalogStickState pos = padGetStickPos(&pad, c.stick);
        const HidAnalogStickState other = padGetStickPos(&pad, 1 - c.stick);
        EXPECT_EQ(padGetButtons(&pad), c.bits) << "stick " << c.stick << " at " << c.x << ", " << c.y;
        // The reported position is clamped to the stick's range: 100000 comes back as JOYSTICK_MAX
        // and -100000 as JOYSTICK_MIN.
        EXPECT_EQ(pos.x, c.reported.x);
        EXPECT_EQ(pos.y, c.reported.y);
        EXPECT_EQ(other.x, 0);
        EXPECT_EQ(other.y, 0);
    }
}

TEST_F(PadTest, StickDirectionIsNewlyPressedWhenTheStickCrosses) {
    // Negative y is down. Direction bits go through the same comparison between samples as real
    // buttons, so they are new once, then held, then released when the stick is centred.
    input().setStick(0, 0, -JOYSTICK_MAX);
    padUpdate(&pad);
    EXPECT_EQ(padGetButtonsDown(&pad), u64(HidNpadButton_StickLDown));
    padUpdate(&pad);
    EXPECT_EQ(padGetButtonsDown(&pad), 0u);
    input().setStick(0, 0, 0);
    padUpdate(&pad);
    EXPECT_EQ(padGetButtonsUp(&pad), u64(HidNpadButton_StickLDown));
}

TEST_F(PadTest, ReadersThatSeeNoController) {
    input().press(A);
    input().setStick(0, JOYSTICK_MAX, 0);

    PadState none{};
    // The mask names the only controllers this reader looks at. The same held input gives nothing
    // here, yet appears in full for the handheld mask below.
    padInitializeWithMask(&none, BITL(HidNpadIdType_No8));
    padUpdate(&none);
    EXPECT_EQ(padGetButtons(&none), 0u) << "a reader of player 8 only";

    PadState handheld{};
    padInitializeWithMask(&handheld, BITL(HidNpadIdType_Handheld));
    padUpdate(&handheld);
    EXPECT_EQ(padGetButtons(&handheld), A | HidNpadButton_StickLRight);

    hidExit();
    // A is still held and the stick still pushed, so the zeros come from the closed service and
    // not from the input.
    padUpdate(&pad);
    EXPECT_EQ(padGetButtons(&pad), 0u) << "without the input service";
    EXPECT_EQ(padGetStickPos(&pad, 0).x, 0);
}

TEST_F(PadTest, ConfigurationIsRecorded) {
    const InputDevice::PadConfig cfg = input().padConfig();
    EXPECT_TRUE(cfg.configured);
    EXPECT_EQ(cfg.maxPlayers, 8u);
    EXPECT_EQ(cfg.styleSet, u32(HidNpadStyleSet_NpadStandard | HidNpadStyleTag_NpadSystemExt));
}

TEST_F(PadTest, SamplesCountAndAreTraced) {
    // Turned on after SetUp has made its own pad calls, so the list of operations holds just the
    // two made below.
    Console::get().trace().setCapture(true);
    const u64 before = input().samplingNumber();
    input().press(B);
    padUpdate(&pad);
    padGetButtonsDown(&pad);
    // One sample, not two: padGetButtonsDown answers from the sample padUpdate stored and takes
    // none itself.
    EXPECT_EQ(input().samplingNumber(), before + 1);

    const std::vector<nxhost::TraceRecord> records = Console::get().trace().records();
    // Asserted before records are indexed, as a shorter trace would make the accesses below run
    // past the end.
    ASSERT_EQ(Console::get().trace().ops(), (std::vector<std::string>{"padUpdate", "padGetButtonsDown"}));
    // B is bit 1, hence 0x2. It is both held and newly pressed in this first sample, so both
    // records show the same value.
    EXPECT_NE(records[0].args.find("buttons=0x2"), std::string::npos) << records[0].args;
    EXPECT_EQ(records[1].args, "-> 0x2");
}

}  // namespace
