/*
 * Maps keyboard, mouse wheel and game controller input to console controls, and prints the same
 * tables as help text. A lookup scans its table and hands back a row: the row's control says what
 * kind of action it is, and its mask matters for buttons and stick directions. Wheel notches and
 * stick positions are converted by arithmetic instead. controlsHelp() walks both tables, so a new
 * row shows up in the help by itself. Nothing here keeps state between calls, so their order is
 * free.
 */
#include "velkorhost/window_controls.hpp"

#include <orvo.hpp>

#include <algorithm>
#include <vector>

namespace velkorhost {

namespace {

// Letters name their own buttons where they can (A, B, X, Y, L, R); the
// sticks sit on two four-key clusters, ESDF and UHJK, beside them.
constexpr KeyBinding KEYS[] = {
    {SDL_SCANCODE_SPACE, Control::Combo, 0, "Space"},
    {SDL_SCANCODE_A, Control::Buttons, HidNpadButton_A, "A"},
    {SDL_SCANCODE_RETURN, Control::Buttons, HidNpadButton_A, "Enter"},
    {SDL_SCANCODE_B, Control::Buttons, HidNpadButton_B, "B"},
    {SDL_SCANCODE_BACKSPACE, Control::Buttons, HidNpadButton_B, "Backspace"},
    {SDL_SCANCODE_X, Control::Buttons, HidNpadButton_X, "X"},
    {SDL_SCANCODE_Y, Control::Buttons, HidNpadButton_Y, "Y"},
    {SDL_SCANCODE_UP, Control::Buttons, HidNpadButton_Up, "Up"},
    {SDL_SCANCODE_DOWN, Control::Buttons, HidNpadButton_Down, "Down"},
    {SDL_SCANCODE_LEFT, Control::Buttons, HidNpadButton_Left, "Left"},
    {SDL_SCANCODE_RIGHT, Control::Buttons, HidNpadButton_Right, "Right"},
    {SDL_SCANCODE_L, Control::Buttons, HidNpadButton_L, "L"},
    {SDL_SCANCODE_R, Control::Buttons, HidNpadButton_R, "R"},
    {SDL_SCANCODE_Q, Control::Buttons, HidNpadButton_ZL, "Q"},
    {SDL_SCANCODE_P, Control::Buttons, HidNpadButton_ZR, "P"},
    // The key table's SL and SR are the buttons of both controller halves.
    {SDL_SCANCODE_LEFTBRACKET, Control::Buttons, HidNpadButton_AnySL, "["},
    {SDL_SCANCODE_RIGHTBRACKET, Control::Buttons, HidNpadButton_AnySR, "]"},
    {SDL_SCANCODE_MINUS, Control::Buttons, HidNpadButton_Minus, "-"},
    {SDL_SCANCODE_KP_MINUS, Control::Buttons, HidNpadButton_Minus, "keypad -"},
    {SDL_SCANCODE_EQUALS, Control::Buttons, HidNpadButton_Plus, "="},
    {SDL_SCANCODE_KP_PLUS, Control::Buttons, HidNpadButton_Plus, "keypad +"},
    {SDL_SCANCODE_E, Control::Stick, HidNpadButton_StickLUp, "E"},
    {SDL_SCANCODE_S, Control::Stick, HidNpadButton_StickLLeft, "S"},
    {SDL_SCANCODE_D, Control::Stick, HidNpadButton_StickLDown, "D"},
    {SDL_SCANCODE_F, Control::Stick, HidNpadButton_StickLRight, "F"},
    {SDL_SCANCODE_C, Control::Buttons, HidNpadButton_StickL, "C"},
    {SDL_SCANCODE_U, Control::Stick, HidNpadButton_StickRUp, "U"},
    {SDL_SCANCODE_H, Control::Stick, HidNpadButton_StickRLeft, "H"},
    {SDL_SCANCODE_J, Control::Stick, HidNpadButton_StickRDown, "J"},
    {SDL_SCANCODE_K, Control::Stick, HidNpadButton_StickRRight, "K"},
    {SDL_SCANCODE_M, Control::Buttons, HidNpadButton_StickR, "M"},
    {SDL_SCANCODE_HOME, Control::Home, 0, "Home"},
    {SDL_SCANCODE_END, Control::Power, 0, "End"},
    {SDL_SCANCODE_F11, Control::FullScreen, 0, "F11"},
    {SDL_SCANCODE_F12, Control::Screenshot, 0, "F12"},
    {SDL_SCANCODE_ESCAPE, Control::Quit, 0, "Esc"},
    {SDL_SCANCODE_Q, Control::Quit, 0, "Ctrl+Q", KMOD_CTRL},
};

// SDL reports buttons by position (south, east, west, north); the console's
// A sits east, B south, X north, Y west.
constexpr ControllerBinding PAD[] = {
    {SDL_CONTROLLER_BUTTON_B, Control::Buttons, HidNpadButton_A, "right face button"},
    {SDL_CONTROLLER_BUTTON_A, Control::Buttons, HidNpadButton_B, "bottom face button"},
    {SDL_CONTROLLER_BUTTON_Y, Control::Buttons, HidNpadButton_X, "top face button"},
    {SDL_CONTROLLER_BUTTON_X, Control::Buttons, HidNpadButton_Y, "left face button"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, Control::Buttons, HidNpadButton_Up, "d-pad up"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Control::Buttons, HidNpadButton_Down, "d-pad down"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Control::Buttons, HidNpadButton_Left, "d-pad left"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Control::Buttons, HidNpadButton_Right, "d-pad right"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, Control::Buttons, HidNpadButton_L, "left shoulder"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, Control::Buttons, HidNpadButton_R, "right shoulder"},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, Control::Buttons, HidNpadButton_StickL, "left stick press"},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, Control::Buttons, HidNpadButton_StickR, "right stick press"},
    {SDL_CONTROLLER_BUTTON_BACK, Control::Buttons, HidNpadButton_Minus, "left menu button"},
    {SDL_CONTROLLER_BUTTON_START, Control::Buttons, HidNpadButton_Plus, "right menu button"},
    {SDL_CONTROLLER_BUTTON_PADDLE2, Control::Buttons, HidNpadButton_AnySL, "upper left paddle"},
    {SDL_CONTROLLER_BUTTON_PADDLE1, Control::Buttons, HidNpadButton_AnySR, "upper right paddle"},
    {SDL_CONTROLLER_BUTTON_PADDLE4, Control::Buttons, HidNpadButton_AnySL, "lower left paddle"},
    {SDL_CONTROLLER_BUTTON_PADDLE3, Control::Buttons, HidNpadButton_AnySR, "lower right paddle"},
    {SDL_CONTROLLER_BUTTON_GUIDE, Control::Home, 0, "guide (home) button"},
};

// A null name from the library becomes "?", because a std::string cannot be built from a null
// pointer.
std::string buttonName(u64 mask) {
    const char* name = orvo::hlp::keyCodeToString(mask);
    return name != nullptr ? name : "?";
}

// The match is on the whole value, so it takes exactly one direction: up alone finds its row,
// while up and left combined match none and give "?".
std::string stickName(u64 bit) {
    struct Name {
        u64 bit;
        const char* name;
    };
    static constexpr Name NAMES[] = {
        {HidNpadButton_StickLUp, "left stick up"},      {HidNpadButton_StickLDown, "left stick down"},
        {HidNpadButton_StickLLeft, "left stick left"},  {HidNpadButton_StickLRight, "left stick right"},
        {HidNpadButton_StickRUp, "right stick up"},     {HidNpadButton_StickRDown, "right stick down"},
        {HidNpadButton_StickRLeft, "right stick left"}, {HidNpadButton_StickRRight, "right stick right"},
    };
    for (const Name& n : NAMES) {
        if (n.bit == bit) return n.name;
    }
    return "?";
}

/** What the console gets from a row, for --help. */
std::string targetName(Control control, u64 buttons) {
    switch (control) {
        case Control::Buttons:
            return buttonName(buttons);
        case Control::Stick:
            return stickName(buttons);
        case Control::Home:
            return "HOME (hides the overlay)";
        case Control::Power:
            return "POWER (hides the overlay)";
        case Control::Combo:
            return "the key combo, all its buttons at once (the card's, or L+DDOWN+RS)";
        case Control::Screenshot:
            return "screenshot: screenshot-001.png (framebuffer), screenshot-001.screen.png, or the first free number";
        case Control::Quit:
            return "ends the program, as closing the window does";
        case Control::FullScreen:
            return "full screen, and back";
    }
    return "?";
}

// Fills up to width and then adds one space, so text that is already too long still stays apart
// from the next column. With width 21, "B, Backspace" has 12 characters and gets 9 spaces plus the
// one.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text + " ";
}

}  // namespace

std::span<const KeyBinding> keyBindings() { return KEYS; }

// A row that asks for a modifier wins over the plain row of the same key, wherever the two stand
// in the table. Q with Ctrl held remembers the plain ZL row, goes on and returns the Quit row; Q
// alone ends with ZL. A key without a modified row ignores modifiers, so Ctrl+A is still A. Null
// means that the key has no binding.
const KeyBinding* keyBinding(SDL_Scancode key, u16 modifiers) {
    const KeyBinding* plain = nullptr;
    for (const KeyBinding& k : KEYS) {
        if (k.key != key) continue;
        if (k.modifiers == 0) {
            plain = &k;
        } else if ((k.modifiers & modifiers) != 0) {
            return &k;
        }
    }
    return plain;
}

// Positive notches press Up and negative ones Down, one press each: -3 gives Down with a count of
// 3, and with flipped set it gives Up with 3. Zero notches, as from a purely sideways scroll, give
// no buttons and a count of 0.
WheelSteps wheelSteps(s32 notches, bool flipped) {
    if (flipped) notches = -notches;
    const u64 buttons = notches > 0 ? HidNpadButton_Up : HidNpadButton_Down;
    return WheelSteps{notches == 0 ? 0 : buttons, u32(notches < 0 ? -s64(notches) : notches)};
}

std::span<const ControllerBinding> controllerBindings() { return PAD; }

// Returns a copy rather than a pointer into the table, since swapConfirm may change the row's
// mask. Empty means that the button has no binding.
std::optional<ControllerBinding> controllerBinding(SDL_GameControllerButton button, bool swapConfirm) {
    for (ControllerBinding b : PAD) {
        if (b.button != button) continue;
        if (swapConfirm && (b.buttons == HidNpadButton_A || b.buttons == HidNpadButton_B)) {
            // XOR with both bits turns one into the other: A ^ (A | B) leaves B, and B becomes A.
            // The test above admits only rows with exactly one of the two.
            b.buttons ^= HidNpadButton_A | HidNpadButton_B;
        }
        return b;
    }
    return std::nullopt;
}

// Both comparisons are strict, so a value right on the dead zone's edge counts as a push. SDL's
// vertical axis grows downwards and the console's upwards, hence the sign change: outside the dead
// zone, -20000 (up) becomes 20000. Clamping comes first so that SDL's lowest value, -32768, still
// lies within the console's range once negated.
s32 stickAxis(Sint16 value, bool vertical) {
    s32 v = std::clamp<s32>(value, JOYSTICK_MIN, JOYSTICK_MAX);
    if (v > -StickDeadZone && v < StickDeadZone) return 0;
    return vertical ? -v : v;
}

std::string controlsHelp() {
    std::string out = "Window keys (by position on a US keyboard):\n";
    // One line per console control, with every key that gives it.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const KeyBinding& k : KEYS) {
        const std::string target = targetName(k.control, k.buttons);
        // Rows are grouped by their help text, and the search keeps the table's order: A and Enter
        // give the same text and become the one line "A, Enter".
        auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.second == target; });
        if (it == lines.end()) {
            lines.emplace_back(k.keyName, target);
        } else {
            it->first += std::string(", ") + k.keyName;
        }
    }
    // The indent of 2, the 21 padded characters and the space after them put the descriptions at
    // the column where the hand-written lines below start theirs, so this width and that text have
    // to change together.
    for (const auto& [keys, target] : lines) out += "  " + padded(keys, 21) + target + "\n";
    out +=
        "  mouse, left button    the touch screen; over the panel a touch point is the\n"
        "                        framebuffer pixel under the pointer\n"
        "  mouse wheel           DUP or DDOWN, a press a notch: scrolls the list\n"
        "  closing the window    ends the overlay through its own exit (combo, then B)\n"
        "\nGame controllers, by button position:\n";
    for (const ControllerBinding& b : PAD)
        out += "  " + padded(b.position, 21) + targetName(b.control, b.buttons) + "\n";
    out +=
        "  sticks                the left and the right stick\n"
        "  triggers              ZL (left), ZR (right)\n"
        "  --swap-ab puts A on the bottom face button and B on the right one\n";
    return out;
}

}  // namespace velkorhost
