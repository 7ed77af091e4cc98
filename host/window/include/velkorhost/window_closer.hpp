#pragma once

#include <switch/types.h>

namespace velkorhost {

/**
 * Ends the program when its window is closed, the way a user would and
 * through the program's own exit: the overlay is opened with the key combo
 * if it is closed, then B goes back from its screens until the program has
 * ended (a program started with close-on-exit ends when it leaves its main
 * screen). The front end presses what step() asks for; after TimeoutNs
 * without the program ending, step() gives up and the front end ends the
 * process itself.
 */
class WindowCloser {
public:
    /** After each press: long enough for a five-frame fade and the next poll. */
    static constexpr u64 SettleNs = 150'000'000;
    /**
     * After the combo, how long the overlay may take to open before the combo is pressed again: a
     * second combo while a slow overlay is still opening would close it.
     */
    static constexpr u64 OpenWaitNs = 5'000'000'000;
    /** A bound for a program that does not end; a loaded machine's slow frames stay well inside it. */
    static constexpr u64 TimeoutNs = 15'000'000'000;

    enum class Action {
        None,
        PressCombo,  ///< press and let go of the key combo
        PressBack,   ///< press and let go of B
        GiveUp,      ///< the program did not end in time
    };

    void start(u64 nowNs);
    bool active() const { return m_active; }

    /**
     * What to do at @p nowNs. @p overlayOpen: the overlay has the input;
     * @p inputIdle: nothing is held any more (a new press would count as one).
     */
    Action step(u64 nowNs, bool overlayOpen, bool inputIdle);

private:
    bool m_active = false;
    bool m_gaveUp = false;
    u64 m_deadline = 0;
    u64 m_nextAt = 0;
    u64 m_comboAt = 0;
    bool m_comboPressed = false;  // the last press was the combo
};

}  // namespace velkorhost
