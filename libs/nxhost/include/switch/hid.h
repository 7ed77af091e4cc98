/*
 * Describes controller and touch input: button and style masks, controller ids, stick positions
 * and touch snapshots, with calls to open the service and read the touch screen. Buttons and
 * styles are bit sets that can be combined, whereas controller ids are plain numbers. A program
 * opens the service with hidInitialize, readies touch with hidInitializeTouchScreen, then polls
 * hidGetTouchScreenStates with an array of its own.
 */
#pragma once

#include "types.h"

/* Controller buttons, as bits of a 64-bit mask. */
typedef enum {
    HidNpadButton_A = BITL(0),
    HidNpadButton_B = BITL(1),
    HidNpadButton_X = BITL(2),
    HidNpadButton_Y = BITL(3),
    HidNpadButton_StickL = BITL(4),
    HidNpadButton_StickR = BITL(5),
    HidNpadButton_L = BITL(6),
    HidNpadButton_R = BITL(7),
    HidNpadButton_ZL = BITL(8),
    HidNpadButton_ZR = BITL(9),
    HidNpadButton_Plus = BITL(10),
    HidNpadButton_Minus = BITL(11),
    HidNpadButton_Left = BITL(12),
    HidNpadButton_Up = BITL(13),
    HidNpadButton_Right = BITL(14),
    HidNpadButton_Down = BITL(15),
    HidNpadButton_StickLLeft = BITL(16),
    HidNpadButton_StickLUp = BITL(17),
    HidNpadButton_StickLRight = BITL(18),
    HidNpadButton_StickLDown = BITL(19),
    HidNpadButton_StickRLeft = BITL(20),
    HidNpadButton_StickRUp = BITL(21),
    HidNpadButton_StickRRight = BITL(22),
    HidNpadButton_StickRDown = BITL(23),
    HidNpadButton_LeftSL = BITL(24),
    HidNpadButton_LeftSR = BITL(25),
    HidNpadButton_RightSL = BITL(26),
    HidNpadButton_RightSR = BITL(27),
    HidNpadButton_Palma = BITL(28),
    HidNpadButton_Verification = BITL(29),
    HidNpadButton_HandheldLeftB = BITL(30),
    HidNpadButton_LagonCLeft = BITL(31),
    /* From here on the bits lie above the low 32, so a mask kept in a u32 would lose them. */
    HidNpadButton_LagonCUp = BITL(32),
    HidNpadButton_LagonCRight = BITL(33),
    HidNpadButton_LagonCDown = BITL(34),

    /* Each direction mask joins the directional button and both sticks: AnyLeft is bits 12, 16 and
       20, or 0x111000. Test it with a bitwise and for nonzero; comparing for equality would demand
       all three at once. */
    HidNpadButton_AnyLeft = HidNpadButton_Left | HidNpadButton_StickLLeft | HidNpadButton_StickRLeft,
    HidNpadButton_AnyUp = HidNpadButton_Up | HidNpadButton_StickLUp | HidNpadButton_StickRUp,
    HidNpadButton_AnyRight = HidNpadButton_Right | HidNpadButton_StickLRight | HidNpadButton_StickRRight,
    HidNpadButton_AnyDown = HidNpadButton_Down | HidNpadButton_StickLDown | HidNpadButton_StickRDown,
    HidNpadButton_AnySL = HidNpadButton_LeftSL | HidNpadButton_RightSL,
    HidNpadButton_AnySR = HidNpadButton_LeftSR | HidNpadButton_RightSR,
} HidNpadButton;

/* Controller styles a program can accept. */
typedef enum {
    HidNpadStyleTag_NpadFullKey = BIT(0),
    HidNpadStyleTag_NpadHandheld = BIT(1),
    HidNpadStyleTag_NpadJoyDual = BIT(2),
    HidNpadStyleTag_NpadJoyLeft = BIT(3),
    HidNpadStyleTag_NpadJoyRight = BIT(4),
    HidNpadStyleTag_NpadGc = BIT(5),
    HidNpadStyleTag_NpadSystemExt = BIT(29),
    HidNpadStyleTag_NpadSystem = BIT(30),

    /* FullCtrl comes to 1 | 2 | 4 = 7, and Standard adds 8 and 16 for 31; the Gc, SystemExt and
       System styles stay outside both. */
    HidNpadStyleSet_NpadFullCtrl = HidNpadStyleTag_NpadFullKey | HidNpadStyleTag_NpadHandheld | HidNpadStyleTag_NpadJoyDual,
    HidNpadStyleSet_NpadStandard = HidNpadStyleSet_NpadFullCtrl | HidNpadStyleTag_NpadJoyLeft | HidNpadStyleTag_NpadJoyRight,
} HidNpadStyleTag;

typedef enum {
    HidNpadIdType_No1 = 0,
    HidNpadIdType_No8 = 7,
    HidNpadIdType_Other = 0x10,
    HidNpadIdType_Handheld = 0x20,
} HidNpadIdType;

#define JOYSTICK_MAX 0x7FFF
/* The range is symmetric, -32767 to 32767, so negating a position keeps it in range. */
#define JOYSTICK_MIN -0x7FFF

typedef struct HidAnalogStickState {
    s32 x;
    s32 y;
} HidAnalogStickState;

/** One touch point, in the 1280 x 720 touch-screen space. */
typedef struct HidTouchState {
    u64 delta_time;
    u32 attributes;
    u32 finger_id;
    u32 x;
    u32 y;
    u32 diameter_x;
    u32 diameter_y;
    u32 rotation_angle;
    u32 reserved;
} HidTouchState;

/* count tells how many leading elements of touches hold points, at most 16. */
typedef struct HidTouchScreenState {
    u64 sampling_number;
    s32 count;
    u32 reserved;
    HidTouchState touches[16];
} HidTouchScreenState;

#ifdef __cplusplus
extern "C" {
#endif

Result hidInitialize(void);
void hidExit(void);

void hidInitializeTouchScreen(void);
/** Writes the latest touch-screen states, newest first; returns how many were written. */
size_t hidGetTouchScreenStates(HidTouchScreenState* states, size_t count);

#ifdef __cplusplus
}
#endif
