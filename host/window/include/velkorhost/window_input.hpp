#pragma once

#include <switch/types.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "nxhost/input.hpp"

namespace velkorhost {

/**
 * What the window's keyboard, controllers and mouse hold, handed to the
 * console's input device. The console samples its controls every 20 ms, so
 * a key tapped between two samples would never be seen: a release waits
 * until the device has sampled twice since the press (one pad and one touch
 * reading at least), or until MaxDeferNs have passed when nothing samples.
 * The program's first sample only notes what is already held, so until it
 * has been taken the device is left untouched: a key pressed as the window
 * appears reaches the program as a press once it samples. While the overlay
 * takes the input, a release also waits for two frames after a poll saw the
 * press (see setFrames). Thread-safe: the front end drives it on its thread,
 * and the device's sampling may update it on the program's (see
 * InputDevice::setBeforeSample).
 */
class WindowInput {
public:
    static constexpr u64 MinSamples = 2;
    /** Long: a loaded machine's input thread may come late, and a key let go before it is lost. */
    static constexpr u64 MaxDeferNs = 5'000'000'000;
    /** How long a touch waits for frames that do not come (the overlay closed meanwhile). */
    static constexpr u64 MaxFrameDeferNs = 2'000'000'000;
    /** How long the window's picture waits at most for a release (see defersDrawing). */
    static constexpr u64 MaxDrawDeferNs = 1'000'000'000;

    explicit WindowInput(nxhost::InputDevice& device);

    /**
     * Key @p id (any number of the caller's: a key, a controller button)
     * goes down: it holds @p buttons and pushes the sticks fully over in the
     * HidNpadButton_StickL* / StickR* directions of @p stickDirections.
     * A key that is already down is left as it is.
     */
    void press(u32 id, u64 buttons, u64 stickDirections, u64 nowNs);
    /** Key @p id goes up, as soon as the console has seen it down. */
    void release(u32 id, u64 nowNs);

    /**
     * Key @p id pressed and let go @p count times more, each press seen and then its release
     * before the next (a mouse wheel's notches, each a step of the list). Taps of other buttons
     * than those waiting replace them: the wheel turned back. At most MaxPendingTaps are queued at once.
     */
    void tap(u32 id, u64 buttons, u32 count, u64 nowNs);
    static constexpr u32 MaxPendingTaps = 20;

    /** A controller's analog stick (0 left, 1 right) in stick units; the readings of all sources add up. */
    void setAnalog(u32 source, unsigned stick, s32 x, s32 y);
    void clearAnalog(u32 source);

    /** The mouse as finger 0 on the touch screen. */
    void touchDown(nxhost::TouchPoint point, u64 nowNs);
    void touchMove(nxhost::TouchPoint point);
    void touchUp(u64 nowNs);

    /**
     * The frames the display has presented so far, and whether the overlay takes the input now.
     * While it does, a key or a touch goes up only once two frames were presented after a poll saw
     * it: the overlay reads what is held (the touch, the directions it moves the focus by) once a
     * frame, so a frame slower than two polls would otherwise miss a quick tap or click.
     */
    void setFrames(u64 presented, bool overlayHasInput);

    /** Everything up and centred (as soon as the console has seen what was just pressed). */
    void releaseAll(u64 nowNs);
    /** Carries out the releases that may happen by @p nowNs; call it often. */
    void update(u64 nowNs);

    /** Nothing held, touched or waiting to be released. */
    bool idle() const;
    /**
     * Whether the window should not draw now: a release waits for the console's samples, which
     * come within some tens of milliseconds, and on a loaded machine one draw of the window can
     * take longer than a key repeat needs, with the key still down. The picture waits for the
     * release instead, MaxDrawDeferNs at most.
     */
    bool defersDrawing(u64 nowNs) const;
    /** The buttons held now, stick directions pushed by keys not included. */
    u64 buttons() const;

private:
    /** When a poll was first known to have seen a press: the frames presented then, and the time. */
    struct Seen {
        std::optional<u64> frames;
        u64 ns = 0;
    };
    struct Held {
        u64 buttons = 0;
        u64 stickDirections = 0;
        u64 sample = 0;  // the device's sampling number at the press
        u64 pressedNs = 0;
        bool releasing = false;
        Seen seen;
    };
    struct Analog {
        s32 pos[2][2] = {{0, 0}, {0, 0}};
    };
    struct Taps {
        u64 buttons = 0;
        u32 pending = 0;
        /** The device's sampling number when the last tap went up: a sample after it has seen it up. */
        std::optional<u64> upAt;
    };

    bool seen(u64 sample, u64 pressedNs, u64 nowNs) const;
    bool releasing() const;
    /** Notes when the releases now waiting began, or that none waits. */
    void noteReleasing(u64 nowNs);
    /** Whether the program has taken its first sample; when it just has, what waited counts from then. */
    bool sampling();
    /** Whether the overlay's frame loop has had what a poll has seen; notes when that was first known. */
    bool drawn(Seen& seen, u64 nowNs);
    void note(u64 nowNs) { m_nowNs = std::max(m_nowNs, nowNs); }
    /** Presses the next tap that waits, where the one before is up and seen so. */
    void nextTaps(u64 nowNs);
    void apply();

    mutable std::recursive_mutex m_mutex;  // the public operations call one another
    nxhost::InputDevice& m_device;
    std::map<u32, Held> m_keys;
    std::map<u32, Analog> m_analog;
    std::map<u32, Taps> m_taps;
    std::optional<nxhost::TouchPoint> m_touch;
    u64 m_touchSample = 0;
    u64 m_touchNs = 0;
    bool m_touchReleasing = false;
    Seen m_touchSeen;
    u64 m_presented = 0;
    bool m_overlayHasInput = false;
    bool m_sampling = false;
    u64 m_nowNs = 0;  // the latest time a caller gave
    std::optional<u64> m_releasingSinceNs;
};

}  // namespace velkorhost
