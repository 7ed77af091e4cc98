#pragma once

#include <switch/types.h>

#include <string>
#include <vector>

namespace velkorhost {

/**
 * How long `press`, `tap` and `combo` hold before they let go, and then wait
 * with nothing held: two and a half poll periods each.
 */
inline constexpr u64 PressHoldNs = 50'000'000;

/** What a script can hold: controller buttons, and stick directions that push a stick fully over. */
struct ButtonSet {
    u64 buttons = 0;          ///< HidNpadButton bits of real buttons
    u64 stickDirections = 0;  ///< HidNpadButton_StickL* / StickR* bits, played as stick positions
};

/** Whose input permission `assert input` checks. */
enum class InputSubject { HomeMenu, Application, Aruid };

enum class Comparison { Less, LessEqual, Equal, GreaterEqual, Greater };

/** One line of a headless script that does something. */
struct ScriptStep {
    enum class Kind {
        Press,         ///< buttons: hold, PressHoldNs, release, PressHoldNs
        Hold,          ///< buttons
        Release,       ///< buttons
        ReleaseAll,    ///< every button up, both sticks centred
        Stick,         ///< stick (0 left, 1 right) to x, y
        TouchDown,     ///< x, y
        TouchMove,     ///< x, y
        TouchUp,
        Tap,           ///< x, y: down, PressHoldNs, up, PressHoldNs
        Home,
        Power,
        Combo,         ///< the card's key combo: hold, PressHoldNs, release, PressHoldNs
        WaitFrames,    ///< count display refreshes
        WaitNs,        ///< count nanoseconds
        WaitEnd,       ///< until the program has ended, at most count nanoseconds (text: as written)
        Screenshot,    ///< text: NAME.png, relative to the output directory
        AssertExists,  ///< text: card path
        AssertAbsent,  ///< text: card path
        AssertRunning, ///< id: program id
        AssertStopped, ///< id: program id
        AssertInput,   ///< subject (id for Aruid), permitted
        AssertFrames,  ///< comparison, count
        Heap,          ///< prints the heap figures now
    };

    Kind kind = Kind::Press;
    int line = 0;
    ButtonSet set;
    unsigned stick = 0;
    s32 x = 0;
    s32 y = 0;
    u64 count = 0;
    u64 id = 0;
    std::string text;
    InputSubject subject = InputSubject::HomeMenu;
    bool permitted = false;
    Comparison comparison = Comparison::GreaterEqual;
};

struct Script {
    std::string file;  ///< as named on the command line, for messages
    std::vector<ScriptStep> steps;
};

}  // namespace velkorhost
