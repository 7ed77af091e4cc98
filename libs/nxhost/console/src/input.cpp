/*
 * Holds the state of a simulated controller and touch screen and gives out samples of it. Setters
 * such as press() and touch() change the state under one mutex; samplePad() and
 * sampleTouchScreen() run the before-sample hook, then copy the state and advance a sampling
 * number they share. System buttons go another way: acquireEvent() registers a kernel event for a
 * button, and pressSystemButton() signals those registered for it. Neither the hook nor the kernel
 * is called with the mutex held.
 */
#include "nxhost/input.hpp"

#include <algorithm>

#include "nxhost/kernel.hpp"

namespace nxhost {

namespace {

s32 clampAxis(s32 v) { return std::clamp<s32>(v, JOYSTICK_MIN, JOYSTICK_MAX); }

// A point beyond the right or bottom edge is moved onto the last column or row, not refused.
TouchPoint clampTouch(TouchPoint p) {
    p.x = std::min(p.x, InputDevice::TouchWidth - 1);
    p.y = std::min(p.y, InputDevice::TouchHeight - 1);
    return p;
}

}  // namespace

InputDevice::InputDevice(const ConsoleConfig&) {}

void InputDevice::setButtons(u64 mask) {
    std::lock_guard lk(m_mutex);
    m_buttons = mask;
}

void InputDevice::press(u64 mask) {
    std::lock_guard lk(m_mutex);
    m_buttons |= mask;
}

void InputDevice::release(u64 mask) {
    std::lock_guard lk(m_mutex);
    m_buttons &= ~mask;
}

void InputDevice::setStick(unsigned stick, s32 x, s32 y) {
    // Stick 0 is the left one and 1 the right one; another index is ignored.
    if (stick > 1) return;
    std::lock_guard lk(m_mutex);
    m_sticks[stick] = HidAnalogStickState{clampAxis(x), clampAxis(y)};
}

bool InputDevice::touch(TouchPoint point) {
    point = clampTouch(point);
    std::lock_guard lk(m_mutex);
    for (TouchPoint& p : m_touches) {
        // A finger already down is moved, which works even when the list is full. Only a new
        // finger can be turned away, with false.
        if (p.fingerId == point.fingerId) {
            p = point;
            return true;
        }
    }
    if (m_touches.size() >= MaxTouches) return false;
    m_touches.push_back(point);
    return true;
}

void InputDevice::untouch(u32 fingerId) {
    std::lock_guard lk(m_mutex);
    std::erase_if(m_touches, [&](const TouchPoint& p) { return p.fingerId == fingerId; });
}

void InputDevice::setTouches(const std::vector<TouchPoint>& points) {
    std::lock_guard lk(m_mutex);
    m_touches.clear();
    // Points past MaxTouches are dropped without notice.
    for (size_t i = 0; i < points.size() && i < MaxTouches; i++) m_touches.push_back(clampTouch(points[i]));
}

void InputDevice::clearTouches() {
    std::lock_guard lk(m_mutex);
    m_touches.clear();
}

void InputDevice::pressSystemButton(SystemButton button) {
    // The handles are collected under the lock and signalled after it. The press is counted even
    // when nobody has acquired the button.
    std::vector<Handle> events;
    {
        std::lock_guard lk(m_mutex);
        m_presses[size_t(button)]++;
        for (const Acquisition& a : m_acquisitions) {
            if (a.button == button) events.push_back(a.event);
        }
    }
    // An event its owner closed is gone from the kernel: signalling it is a no-op, and its
    // acquisition goes, or a program started again and again would leave one more each time.
    std::vector<Handle> gone;
    for (Handle h : events) {
        if (R_FAILED(Kernel::get().signal(h))) gone.push_back(h);
    }
    if (gone.empty()) return;
    std::lock_guard lk(m_mutex);
    // The list may have changed while the lock was free, so entries are found again by button and
    // handle, not by position.
    std::erase_if(m_acquisitions, [&](const Acquisition& a) {
        return a.button == button && std::find(gone.begin(), gone.end(), a.event) != gone.end();
    });
}

u32 InputDevice::systemButtonPresses(SystemButton button) const {
    std::lock_guard lk(m_mutex);
    return m_presses[size_t(button)];
}

u64 InputDevice::stickDirections(const HidAnalogStickState& left, const HidAnalogStickState& right) {
    auto directions = [](const HidAnalogStickState& s, u64 leftBit, u64 upBit, u64 rightBit, u64 downBit) {
        u64 bits = 0;
        // The comparisons are strict: a stick exactly at the threshold gives no direction. A
        // diagonal sets two bits, and positive y is up.
        if (s.x < -StickDirectionThreshold) bits |= leftBit;
        if (s.x > StickDirectionThreshold) bits |= rightBit;
        if (s.y > StickDirectionThreshold) bits |= upBit;
        if (s.y < -StickDirectionThreshold) bits |= downBit;
        return bits;
    };
    return directions(left, HidNpadButton_StickLLeft, HidNpadButton_StickLUp, HidNpadButton_StickLRight,
                      HidNpadButton_StickLDown) |
           directions(right, HidNpadButton_StickRLeft, HidNpadButton_StickRUp, HidNpadButton_StickRRight,
                      HidNpadButton_StickRDown);
}

void InputDevice::setBeforeSample(std::function<void()> hook) {
    std::lock_guard lk(m_mutex);
    m_beforeSample = std::move(hook);
}

void InputDevice::beforeSample() {
    std::function<void()> hook;
    {
        std::lock_guard lk(m_mutex);
        // Called from a copy outside the lock, so the hook can itself use press(), setStick() and
        // the other setters.
        hook = m_beforeSample;
    }
    if (hook) hook();
}

InputDevice::PadSample InputDevice::samplePad() {
    // Runs first, so that what the hook sets is already part of this sample.
    beforeSample();
    std::lock_guard lk(m_mutex);
    m_samplingNumber++;
    PadSample s;
    s.sticks = m_sticks;
    // Directions are worked out for each sample and not stored in m_buttons, so they vanish when
    // the stick returns to the centre, without a release().
    s.buttons = m_buttons | stickDirections(m_sticks[0], m_sticks[1]);
    return s;
}

HidTouchScreenState InputDevice::sampleTouchScreen() {
    beforeSample();
    std::lock_guard lk(m_mutex);
    HidTouchScreenState state{};
    state.sampling_number = ++m_samplingNumber;
    state.count = s32(m_touches.size());
    // touch() and setTouches() keep the list within MaxTouches, which bounds the writes into the
    // state's fixed array.
    for (size_t i = 0; i < m_touches.size(); i++) {
        HidTouchState& t = state.touches[i];
        t.finger_id = m_touches[i].fingerId;
        t.x = m_touches[i].x;
        t.y = m_touches[i].y;
    }
    return state;
}

u64 InputDevice::samplingNumber() const {
    std::lock_guard lk(m_mutex);
    return m_samplingNumber;
}

void InputDevice::configurePad(u32 maxPlayers, u32 styleSet) {
    std::lock_guard lk(m_mutex);
    m_padConfig = PadConfig{true, maxPlayers, styleSet};
}

InputDevice::PadConfig InputDevice::padConfig() const {
    std::lock_guard lk(m_mutex);
    return m_padConfig;
}

void InputDevice::initializeTouchScreen() {
    std::lock_guard lk(m_mutex);
    m_touchInitialized = true;
}

bool InputDevice::touchScreenInitialized() const {
    std::lock_guard lk(m_mutex);
    return m_touchInitialized;
}

Handle InputDevice::acquireEvent(SystemButton button, bool autoclear) {
    const Handle h = Kernel::get().createEvent(autoclear);
    std::lock_guard lk(m_mutex);
    // Each call adds an entry of its own, even for the same button. It goes when a press finds
    // that its event can no longer be signalled.
    m_acquisitions.push_back(Acquisition{button, autoclear, h});
    return h;
}

std::vector<InputDevice::Acquisition> InputDevice::acquisitions() const {
    std::lock_guard lk(m_mutex);
    return m_acquisitions;
}

}  // namespace nxhost
