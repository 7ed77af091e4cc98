#pragma once

#include "types.h"
#include "hid.h"

/** A reader that combines the controllers of a mask of players into one sample. */
typedef struct {
    u8 id_mask;
    u8 active_id_mask;
    bool read_handheld;
    bool active_handheld;
    u32 style_set;
    u32 attributes;
    u64 buttons_cur;
    u64 buttons_old;
    HidAnalogStickState sticks[2];
    u32 gc_triggers[2];
} PadState;

#ifdef __cplusplus
extern "C" {
#endif

void padConfigureInput(u32 max_players, u32 style_set);
void padInitializeWithMask(PadState* pad, u64 mask);
/** Players 1 to 8, the extra slot and the handheld console. */
void padInitializeAny(PadState* pad);
void padUpdate(PadState* pad);

u64 padGetButtons(const PadState* pad);
u64 padGetButtonsDown(const PadState* pad);
u64 padGetButtonsUp(const PadState* pad);
HidAnalogStickState padGetStickPos(const PadState* pad, unsigned i);

#ifdef __cplusplus
}
#endif
