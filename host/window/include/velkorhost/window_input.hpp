#pragma once

#include <switch/types.h>

#include <algorithm>
#include <map>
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
 * appears reaches the program as a press once it samples.
 */
class WindowInput {
public:
    static constexpr u64 MinSamples = 2;
    /** Long: a loaded machine's input thread may come late, and a key let go before it is lost. */
    static constexpr u64 MaxDeferNs = 5'000'000'000;
    /** How long a touch waits for frames that do not come (the overlay closed meanwhile). */
    static constexpr u64 MaxFrameDeferNs = 2'000'000'000;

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

    /** A controller's analog stick (0 left, 1 right) in stick units; the readings of all sources add up. */
    void setAnalog(u32 source, unsigned stick, s32 x, s32 y);
    void clearAnalog(u32 source);

    /** The mouse as finger 0 on the touch screen. */
    void touchDown(nxhost::TouchPoint point, u64 nowNs);
    void touchMove(nxhost::TouchPoint point);
    void touchUp(u64 nowNs);

    /**
     * The frames the display has presented so far, and whether the overlay takes the input now.
     * While it does, a touch goes up only once two frames were presented after a poll saw it: the
     * overlay reads the touch once a frame, so a slow frame would otherwise miss a quick click.
     */
    void setFrames(u64 presented, bool overlayHasInput);

    /** Everything up and centred (as soon as the console has seen what was just pressed). */
    void releaseAll(u64 nowNs);
    /** Carries out the releases that may happen by @p nowNs; call it often. */
    void update(u64 nowNs);

    /** Nothing held, touched or waiting to be released. */
    bool idle() const;
    /** The buttons held now, stick directions pushed by keys not included. */
    u64 buttons() const;

private:
    struct Held {
        u64 buttons = 0;
        u64 stickDirections = 0;
        u64 sample = 0;  // the device's sampling number at the press
        u64 pressedNs = 0;
        bool releasing = false;
    };
    struct Analog {
        s32 pos[2][2] = {{0, 0}, {0, 0}};
    };

    bool seen(u64 sample, u64 pressedNs, u64 nowNs) const;
    /** Whether the program has taken its first sample; when it just has, what waited counts from then. */
    bool sampling();
    /** Whether the overlay's frame loop has had the touch, once a poll has seen it. */
    bool touchDrawn(u64 nowNs);
    void note(u64 nowNs) { m_nowNs = std::max(m_nowNs, nowNs); }
    void apply();

    nxhost::InputDevice& m_device;
    std::map<u32, Held> m_keys;
    std::map<u32, Analog> m_analog;
    std::optional<nxhost::TouchPoint> m_touch;
    u64 m_touchSample = 0;
    u64 m_touchNs = 0;
    bool m_touchReleasing = false;
    std::optional<u64> m_touchSeenAt;  // frames presented when a poll was first known to have seen it
    u64 m_touchSeenNs = 0;
    u64 m_presented = 0;
    bool m_overlayHasInput = false;
    bool m_sampling = false;
    u64 m_nowNs = 0;  // the latest time a caller gave
};

}  // namespace velkorhost
