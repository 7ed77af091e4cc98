// The window's keyboard and controller mappings.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <set>

#include "velkorhost/usage.hpp"
#include "velkorhost/window_controls.hpp"

namespace {

using velkorhost::Control;
using velkorhost::controllerBinding;
using velkorhost::controllerBindings;
using velkorhost::keyBinding;
using velkorhost::keyBindings;

// Compares the whole mask, so a binding that joins two buttons does not count for one of them
// alone. Modifiers are left out of the comparison: a key that needs Ctrl held counts as well.
bool hasKey(Control control, u64 buttons) {
    return std::ranges::any_of(
        keyBindings(), [&](const velkorhost::KeyBinding& k) { return k.control == control && k.buttons == buttons; });
}

TEST(KeyboardMapping, EveryButtonOfTheKeyTableHasAKey) {
    // Exact masks: SL and SR are both controller halves' buttons, as the combo needs them.
    for (const orvo::impl::KeyInfo& info : orvo::impl::KEYS_INFO) {
        EXPECT_TRUE(hasKey(Control::Buttons, info.key)) << info.name;
    }
}

TEST(KeyboardMapping, SticksSystemButtonsComboAndScreenshotHaveKeys) {
    // A stick direction travels in the binding's buttons but under Control::Stick, so the same
    // mask bound as Control::Buttons would not pass here.
    for (u64 direction :
         {HidNpadButton_StickLLeft, HidNpadButton_StickLUp, HidNpadButton_StickLRight, HidNpadButton_StickLDown,
          HidNpadButton_StickRLeft, HidNpadButton_StickRUp, HidNpadButton_StickRRight, HidNpadButton_StickRDown}) {
        EXPECT_TRUE(hasKey(Control::Stick, direction)) << std::hex << direction;
    }
    // These controls stand for no console button, and the zero asked for here makes an empty mask
    // part of the rule.
    for (Control c : {Control::Home, Control::Power, Control::Combo, Control::Screenshot}) {
        EXPECT_TRUE(hasKey(c, 0)) << int(c);
    }
}

TEST(KeyboardMapping, EachKeyHasOneMeaningAndIsFoundByItsScancode) {
    std::set<std::pair<SDL_Scancode, u16>> seen;
    // Taken by reference because the lookup below is compared by address: keyBinding must return
    // the entry of this very table, and a copy of the entry would never match. One scancode may
    // appear more than once as long as its modifiers differ.
    for (const velkorhost::KeyBinding& k : keyBindings()) {
        EXPECT_TRUE(seen.insert({k.key, k.modifiers}).second) << k.keyName << " is bound twice";
        EXPECT_EQ(keyBinding(k.key, k.modifiers), &k) << k.keyName;
    }
    // A key without a binding gives null, so callers have to check before they read the result.
    EXPECT_EQ(keyBinding(SDL_SCANCODE_F7), nullptr);
}

// The window's own keys, and a modifier picking a key's other meaning only where it has one.
TEST(KeyboardMapping, KeysOfTheWindowAndModifiers) {
    struct Case {
        SDL_Scancode key;
        u16 modifiers;
        Control control;
        u64 buttons;
    };
    // Either Ctrl key is enough, and a Shift held with it changes nothing: right Ctrl+Shift+Q
    // still quits. Num Lock arrives among SDL's modifiers too, so with Shift and Num Lock on, Q
    // has to stay ZL. A has no Ctrl meaning of its own and falls back to its plain one.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0, Control::Quit, 0},
        {SDL_SCANCODE_Q, KMOD_LCTRL, Control::Quit, 0},
        {SDL_SCANCODE_Q, KMOD_RCTRL | KMOD_SHIFT, Control::Quit, 0},
        {SDL_SCANCODE_Q, 0, Control::Buttons, HidNpadButton_ZL},
        {SDL_SCANCODE_Q, KMOD_SHIFT | KMOD_NUM, Control::Buttons, HidNpadButton_ZL},
        {SDL_SCANCODE_A, KMOD_LCTRL, Control::Buttons, HidNpadButton_A},
        {SDL_SCANCODE_F11, 0, Control::FullScreen, 0},
        {SDL_SCANCODE_F12, KMOD_CTRL, Control::Screenshot, 0},
    };
    for (const Case& c : cases) {
        const velkorhost::KeyBinding* k = keyBinding(c.key, c.modifiers);
        // Ends the test at the first key not found, since the lines below read through the
        // pointer.
        ASSERT_NE(k, nullptr) << c.key << " " << c.modifiers;
        EXPECT_EQ(k->control, c.control) << c.key << " " << c.modifiers;
        EXPECT_EQ(k->buttons, c.buttons) << c.key << " " << c.modifiers;
    }
}

TEST(MouseWheel, ANotchIsAPressOfTheDpadUpOrDown) {
    struct Case {
        s32 notches;
        bool flipped;
        velkorhost::WheelSteps steps;
    };
    // The sign picks the direction and the size becomes the count, with the flip applied to the
    // sign first: 2 flipped counts as -2, hence Down twice. Zero notches give neither a button nor
    // a count.
    const Case cases[] = {
        {1, false, {HidNpadButton_Up, 1}},     // away from the user: up the list
        {-3, false, {HidNpadButton_Down, 3}},  //
        {2, true, {HidNpadButton_Down, 2}},    // a natural-scrolling setting flips it
        {-1, true, {HidNpadButton_Up, 1}},
        {0, false, {0, 0}},                    // sideways alone
    };
    for (const Case& c : cases) {
        const velkorhost::WheelSteps steps = velkorhost::wheelSteps(c.notches, c.flipped);
        EXPECT_EQ(steps.buttons, c.steps.buttons) << c.notches << " " << c.flipped;
        EXPECT_EQ(steps.count, c.steps.count) << c.notches << " " << c.flipped;
    }
}

TEST(KeyboardMapping, HelpListsTheKeysAndTheControllerPositions) {
    const std::string help = velkorhost::usage("velkor");
    for (const velkorhost::KeyBinding& k : keyBindings()) {
        // A name counts when it opens a row after two spaces, or ends a list after a comma. The
        // separators are part of the search because a one-letter name alone would be found inside
        // other words. A name that stands only between two commas matches none of the three forms.
        const bool listed = help.find(std::string("  ") + k.keyName + " ") != std::string::npos ||
                            help.find(std::string("  ") + k.keyName + ",") != std::string::npos ||
                            help.find(std::string(", ") + k.keyName + " ") != std::string::npos;
        EXPECT_TRUE(listed) << k.keyName;
    }
    for (const velkorhost::ControllerBinding& b : controllerBindings()) {
        EXPECT_NE(help.find(b.position), std::string::npos) << b.position;
    }
    EXPECT_NE(help.find("--swap-ab"), std::string::npos);
    // The wheel has no scancode and so no entry in the loop above. The spaces are matched exactly:
    // a change to the help's column width has to be made here too.
    EXPECT_NE(help.find("mouse wheel           DUP or DDOWN"), std::string::npos);
}

TEST(ControllerMapping, FaceButtonsByPositionAndTheSwap) {
    struct Case {
        SDL_GameControllerButton button;  // SDL names buttons by position: A bottom, B right, X left, Y top
        u64 console;
        u64 swapped;
    };
    // The swap exchanges A and B and leaves X and Y as they are. SDL's B is the right-hand button,
    // where the console has its A: plain it gives A, swapped it gives B.
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_B, HidNpadButton_A, HidNpadButton_B},
        {SDL_CONTROLLER_BUTTON_A, HidNpadButton_B, HidNpadButton_A},
        {SDL_CONTROLLER_BUTTON_Y, HidNpadButton_X, HidNpadButton_X},
        {SDL_CONTROLLER_BUTTON_X, HidNpadButton_Y, HidNpadButton_Y},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HidNpadButton_L, HidNpadButton_L},
        {SDL_CONTROLLER_BUTTON_START, HidNpadButton_Plus, HidNpadButton_Plus},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HidNpadButton_Down, HidNpadButton_Down},
    };
    for (const Case& c : cases) {
        auto plain = controllerBinding(c.button, false);
        auto swapped = controllerBinding(c.button, true);
        ASSERT_TRUE(plain && swapped) << c.button;
        EXPECT_EQ(plain->buttons, c.console) << c.button;
        EXPECT_EQ(swapped->buttons, c.swapped) << c.button;
    }
    auto guide = controllerBinding(SDL_CONTROLLER_BUTTON_GUIDE, false);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->control, Control::Home);
    // A button without a mapping gives an empty result, which is why the cases above are checked
    // before they are read.
    EXPECT_FALSE(controllerBinding(SDL_CONTROLLER_BUTTON_TOUCHPAD, false));
}

TEST(ControllerMapping, EveryButtonOfTheKeyTableIsOnAController) {
    // SDL reports the triggers as axes and not as buttons, so their two masks are put in by hand
    // before the bindings are added.
    std::set<u64> reachable = {HidNpadButton_ZL, HidNpadButton_ZR};  // the triggers
    for (const velkorhost::ControllerBinding& b : controllerBindings()) reachable.insert(b.buttons);
    for (const orvo::impl::KeyInfo& info : orvo::impl::KEYS_INFO) {
        EXPECT_TRUE(reachable.count(info.key)) << info.name;
    }
}

TEST(ControllerMapping, StickAxesInConsoleUnits) {
    using velkorhost::stickAxis;
    // SDL's range is one longer on the negative side, while the console's is even, -32767 to
    // 32767. So -32768 is clamped, and its inversion must stop at 32767, as 32768 would not fit 16
    // bits.
    EXPECT_EQ(stickAxis(32767, false), JOYSTICK_MAX);
    EXPECT_EQ(stickAxis(-32768, false), JOYSTICK_MIN);
    EXPECT_EQ(stickAxis(-32768, true), JOYSTICK_MAX);  // pushed up: SDL's y is negative, the console's positive
    EXPECT_EQ(stickAxis(20000, true), -20000);
    // The dead zone ends just below StickDeadZone. From that value on the axis passes through
    // unscaled, so the output jumps from 0 straight to StickDeadZone.
    EXPECT_EQ(stickAxis(velkorhost::StickDeadZone - 1, false), 0);
    EXPECT_EQ(stickAxis(velkorhost::StickDeadZone, false), velkorhost::StickDeadZone);
}

}  // namespace
