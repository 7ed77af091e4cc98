// The controller reader over the input service's controller state.
#include <switch.h>

#include "call.hpp"
#include "nxhost/input.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

namespace {

// The mask bits of the extra controller slot and of the handheld console.
constexpr u64 OtherMask = BITL(HidNpadIdType_Other);
constexpr u64 HandheldMask = BITL(HidNpadIdType_Handheld);

/** The front end's one controller answers as player 1 and as the handheld console alike. */
bool readsController(const PadState* pad) { return (pad->id_mask & 1) != 0 || pad->read_handheld; }

// Zeroes the whole reader, so no button counts as held before the first padUpdate. The low eight
// mask bits are kept as they are and the handheld bit becomes a flag of its own; other bits are
// dropped.
void initialize(PadState* pad, u64 mask) {
    *pad = PadState{};
    pad->id_mask = u8(mask & 0xFF);
    pad->read_handheld = (mask & HandheldMask) != 0;
}

}  // namespace

extern "C" {

void padConfigureInput(u32 max_players, u32 style_set) {
    Call call("padConfigureInput");
    Console::get().input().configurePad(max_players, style_set);
    call.doneVoid([&] { return format("players=%u, styles=0x%X", max_players, style_set); });
}

void padInitializeWithMask(PadState* pad, u64 mask) {
    Call call("padInitializeWithMask");
    initialize(pad, mask);
    call.doneVoid([&] { return format("mask=0x%lX", mask); });
}

void padInitializeAny(PadState* pad) {
    Call call("padInitializeAny");
    // Includes both player 1 and the handheld console, so readsController holds for a reader set
    // up this way.
    const u64 mask = 0xFF | OtherMask | HandheldMask;
    initialize(pad, mask);
    call.doneVoid([&] { return format("mask=0x%lX", mask); });
}

void padUpdate(PadState* pad) {
    Call call("padUpdate");
    // Must come before the new sample is stored: the Down and Up queries compare this pair. Each
    // update replaces the pair, so an edge not read before the next padUpdate is lost.
    pad->buttons_old = pad->buttons_cur;
    // Without the input service, or with no controller in the mask, the reader sees nothing connected.
    const bool connected = readsController(pad) && Console::get().services().isOpen("hid");
    // Without a connection this stays as constructed, and the steps below still copy it, so the
    // last readings of a lost controller do not linger.
    nxhost::InputDevice::PadSample s;
    if (connected) s = Console::get().input().samplePad();
    pad->buttons_cur = s.buttons;
    pad->sticks[0] = s.sticks[0];
    pad->sticks[1] = s.sticks[1];
    // Only bit 0 can become active, whichever other players the mask names. A mask with the
    // handheld bit alone leaves this 0 and sets active_handheld instead.
    pad->active_id_mask = connected && (pad->id_mask & 1) ? 1 : 0;
    pad->active_handheld = connected && pad->read_handheld;
    pad->style_set = connected ? u32(HidNpadStyleTag_NpadFullKey) : 0;
    call.doneVoid([&] {
        return format("buttons=0x%lX, left=(%d, %d), right=(%d, %d)%s", s.buttons, s.sticks[0].x, s.sticks[0].y,
                      s.sticks[1].x, s.sticks[1].y, connected ? "" : ", no controller");
    });
}

u64 padGetButtons(const PadState* pad) {
    Call call("padGetButtons");
    const u64 held = pad->buttons_cur;
    call.doneVoid([&] { return format("-> 0x%lX", held); });
    return held;
}

u64 padGetButtonsDown(const PadState* pad) {
    Call call("padGetButtonsDown");
    // Held now but not at the previous update: with old 0b0011 and current 0b0110 the result is
    // 0b0100.
    const u64 down = pad->buttons_cur & ~pad->buttons_old;
    call.doneVoid([&] { return format("-> 0x%lX", down); });
    return down;
}

u64 padGetButtonsUp(const PadState* pad) {
    Call call("padGetButtonsUp");
    // The opposite edge: the same old 0b0011 and current 0b0110 give 0b0001.
    const u64 up = ~pad->buttons_cur & pad->buttons_old;
    call.doneVoid([&] { return format("-> 0x%lX", up); });
    return up;
}

HidAnalogStickState padGetStickPos(const PadState* pad, unsigned i) {
    Call call("padGetStickPos");
    // An index of 2 or more yields a zeroed position instead of reading beyond the two sticks.
    const HidAnalogStickState pos = i < 2 ? pad->sticks[i] : HidAnalogStickState{};
    call.doneVoid([&] { return format("stick=%u -> (%d, %d)", i, pos.x, pos.y); });
    return pos;
}

}  // extern "C"
