#pragma once

#include <switch/hid.h>
#include <switch/types.h>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

#include "nxhost/console.hpp"

namespace nxhost {

/** The system buttons that have an input-system event. */
enum class SystemButton { Home, Sleep, Capture };

/** A finger on the touch screen, in the 1280 x 720 touch space. */
struct TouchPoint {
    u32 fingerId = 0;
    u32 x = 0;
    u32 y = 0;
};

/**
 * The console's controls as the front end drives them: one controller
 * (buttons and both sticks), the touch screen and the system buttons. The
 * front end sets them on its thread; the system library samples them on
 * the program's threads.
 */
class InputDevice {
public:
    /** A stick further out than this (on either axis) also presses its direction button. */
    static constexpr s32 StickDirectionThreshold = JOYSTICK_MAX / 2;
    static constexpr size_t MaxTouches = 16;
    static constexpr u32 TouchWidth = 1280;
    static constexpr u32 TouchHeight = 720;

    explicit InputDevice(const ConsoleConfig& config);

    /* Front end: controller. Masks are HidNpadButton bits. */
    void setButtons(u64 mask);
    void press(u64 mask);
    void release(u64 mask);
    /** @p stick 0 is the left stick, 1 the right; positions are clamped to the JOYSTICK range. */
    void setStick(unsigned stick, s32 x, s32 y);

    /* Front end: touch screen. Coordinates are clamped to the touch space. */
    /** Puts a finger down or moves it; false when 16 fingers are down already. */
    bool touch(TouchPoint point);
    void untouch(u32 fingerId);
    /** Replaces every finger; those beyond the 16th are dropped. */
    void setTouches(const std::vector<TouchPoint>& points);
    void clearTouches();

    /**
     * Front end: system buttons. A press signals every event acquired for the button that is still
     * open, and forgets the acquisitions of those closed.
     */
    void pressSystemButton(SystemButton button);
    void pressHome() { pressSystemButton(SystemButton::Home); }
    void pressPower() { pressSystemButton(SystemButton::Sleep); }
    u32 systemButtonPresses(SystemButton button) const;

    /**
     * Front end: called on the sampling thread before each pad or touch-screen sample, outside the
     * device's lock, so that what the front end holds until the console has sampled it (a tapped
     * key's release) goes at the console's pace, however late the front end's own thread runs.
     * Empty removes it.
     */
    void setBeforeSample(std::function<void()> hook);

    /** One reading of the controller, as the controller driver reports it. */
    struct PadSample {
        u64 buttons = 0;  ///< the buttons held, with the stick direction bits
        std::array<HidAnalogStickState, 2> sticks{};
    };

    /* System library side. Each sample counts one on the sampling counter. */
    PadSample samplePad();
    HidTouchScreenState sampleTouchScreen();
    u64 samplingNumber() const;

    struct PadConfig {
        bool configured = false;
        u32 maxPlayers = 0;
        u32 styleSet = 0;
    };
    void configurePad(u32 maxPlayers, u32 styleSet);
    PadConfig padConfig() const;

    void initializeTouchScreen();
    bool touchScreenInitialized() const;

    /** An input-system event as a program acquired it. */
    struct Acquisition {
        SystemButton button;
        bool autoclear;
        Handle event;
    };
    /** Creates a kernel event that a press of @p button signals. */
    Handle acquireEvent(SystemButton button, bool autoclear);
    std::vector<Acquisition> acquisitions() const;

private:
    static u64 stickDirections(const HidAnalogStickState& left, const HidAnalogStickState& right);

    mutable std::mutex m_mutex;
    u64 m_buttons = 0;
    std::array<HidAnalogStickState, 2> m_sticks{};
    std::vector<TouchPoint> m_touches;
    u64 m_samplingNumber = 0;
    PadConfig m_padConfig;
    bool m_touchInitialized = false;
    std::vector<Acquisition> m_acquisitions;
    std::array<u32, 3> m_presses{};
    std::function<void()> m_beforeSample;

    void beforeSample();
};

}  // namespace nxhost
