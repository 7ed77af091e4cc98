#pragma once

#include <switch/hid.h>
#include <switch/types.h>

#include <optional>

namespace velkorhost {

/** The HidNpadButton bits of one stick's four directions. */
struct StickDirectionBits {
    u64 left, up, right, down;
    constexpr u64 all() const { return left | up | right | down; }
};

/** Index 0 the left stick, 1 the right. */
inline constexpr StickDirectionBits STICK_DIRECTION_BITS[2] = {
    {HidNpadButton_StickLLeft, HidNpadButton_StickLUp, HidNpadButton_StickLRight, HidNpadButton_StickLDown},
    {HidNpadButton_StickRLeft, HidNpadButton_StickRUp, HidNpadButton_StickRRight, HidNpadButton_StickRDown},
};

/**
 * Where the directions in @p held push stick @p stick: fully over, opposite
 * ones cancelling out, up positive. Nothing when none of its directions is held.
 */
constexpr std::optional<HidAnalogStickState> stickFromDirections(unsigned stick, u64 held) {
    const StickDirectionBits& bits = STICK_DIRECTION_BITS[stick & 1];
    if ((held & bits.all()) == 0) return std::nullopt;
    return HidAnalogStickState{((held & bits.right) ? JOYSTICK_MAX : 0) + ((held & bits.left) ? JOYSTICK_MIN : 0),
                               ((held & bits.up) ? JOYSTICK_MAX : 0) + ((held & bits.down) ? JOYSTICK_MIN : 0)};
}

}  // namespace velkorhost
