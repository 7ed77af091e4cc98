#pragma once

#include <SDL.h>
#include <switch/types.h>

#include <optional>
#include <span>
#include <string>

namespace velkorhost {

/** What a key or a controller button stands for on the console. */
enum class Control {
    Buttons,     ///< controller buttons: a HidNpadButton mask
    Stick,       ///< pushes a stick fully over: one HidNpadButton_StickL* or StickR* direction bit
    Home,        ///< the home button
    Power,       ///< the power (sleep) button
    Combo,       ///< every button of the key combo at once
    Screenshot,  ///< the framebuffer and the screen as PNGs
    Quit,        ///< ends the program, as closing the window does
    FullScreen,  ///< the window full screen, or back
};

/** One key of the keyboard mapping. */
struct KeyBinding {
    SDL_Scancode key;
    Control control;
    u64 buttons;          ///< Buttons: the mask; Stick: the direction bit
    const char* keyName;  ///< the key as --help names it (the US layout's key caps)
    u16 modifiers = 0;    ///< SDL_Keymod bits of which one must be held with the key (KMOD_CTRL: either Ctrl)
};

/** The keyboard mapping, in the order --help lists it; keys are by position (scancodes). */
std::span<const KeyBinding> keyBindings();
/**
 * The row of @p key pressed with @p modifiers (SDL_Keymod) held, or null for a key without a
 * meaning: a row that asks for one of the modifiers held, else the key's own row, whatever is held.
 */
const KeyBinding* keyBinding(SDL_Scancode key, u16 modifiers = 0);

/** What a turn of the mouse wheel presses: a button, once a notch. */
struct WheelSteps {
    u64 buttons = 0;  ///< the d-pad's up or down, as the list scrolls by them
    u32 count = 0;
};
/** The presses for a wheel event of @p notches (SDL: positive away from the user), @p flipped as SDL says. */
WheelSteps wheelSteps(s32 notches, bool flipped);

/** One button of a game controller, by its position on the pad. */
struct ControllerBinding {
    SDL_GameControllerButton button;
    Control control;       ///< Buttons or Home
    u64 buttons;           ///< the console's buttons at that position (before a swap)
    const char* position;  ///< where the button sits, for --help
};

/** The controller mapping: SDL's buttons by position to the console's layout. */
std::span<const ControllerBinding> controllerBindings();
/** The binding of @p button, or null; with @p swapConfirm the confirm (A) and back (B) buttons trade places. */
std::optional<ControllerBinding> controllerBinding(SDL_GameControllerButton button, bool swapConfirm);

/** The analog triggers press ZL and ZR when pulled this far (of 32767). */
inline constexpr s32 TriggerThreshold = 12000;
/** Stick readings closer to the centre than this count as centred. */
inline constexpr s32 StickDeadZone = 3000;

/** A controller axis reading (SDL: y grows downwards) in the console's stick units (y grows upwards). */
s32 stickAxis(Sint16 value, bool vertical);

/** The window's controls for --help: keyboard, mouse and controllers. */
std::string controlsHelp();

}  // namespace velkorhost
