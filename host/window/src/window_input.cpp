/*
 * Holds keys, buttons and touches down long enough for the console to notice them, even when the
 * user lets go at once. Presses put entries into m_keys, releases only mark them, and update()
 * removes a marked entry once the device has been sampled and, while the overlay has the input,
 * new frames have been presented; time limits bound both waits. apply() then rebuilds the whole
 * device state from what is left. The caller has to keep calling update(), with setFrames() before
 * it. Methods call each other with m_mutex held, so it must be a recursive mutex.
 */
#include "velkorhost/window_input.hpp"

#include <algorithm>

#include "velkorhost/stick_directions.hpp"

namespace velkorhost {

WindowInput::WindowInput(nxhost::InputDevice& device) : m_device(device) {}

// The time limit lets a key go up even when the console stops sampling. Before the first sample
// nothing counts as seen, however long it has waited.
bool WindowInput::seen(u64 sample, u64 pressedNs, u64 nowNs) const {
    return m_sampling && (m_device.samplingNumber() >= sample + MinSamples || nowNs >= pressedNs + MaxDeferNs);
}

// At the first sample, entries pressed earlier take its number and time as their start. A key
// pressed and let go before the console read any input is thus still held until it has been seen.
bool WindowInput::sampling() {
    if (m_sampling) return true;
    const u64 sample = m_device.samplingNumber();
    if (sample == 0) return false;
    m_sampling = true;
    for (auto& [id, held] : m_keys) {
        held.sample = sample;
        held.pressedNs = m_nowNs;
    }
    m_touchSample = sample;
    m_touchNs = m_nowNs;
    return true;
}

void WindowInput::press(u32 id, u64 buttons, u64 stickDirections, u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    auto it = m_keys.find(id);
    if (it != m_keys.end()) {
        // Pressed again before the console saw it go up: it stays down.
        it->second.releasing = false;
        noteReleasing(nowNs);
        return;
    }
    m_keys[id] = Held{buttons, stickDirections, m_device.samplingNumber(), nowNs, false};
    apply();
}

void WindowInput::release(u32 id, u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    auto it = m_keys.find(id);
    if (it == m_keys.end()) return;
    it->second.releasing = true;
    noteReleasing(nowNs);
    update(nowNs);
}

void WindowInput::tap(u32 id, u64 buttons, u32 count, u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    Taps& taps = m_taps[id];
    // A change of direction drops the presses still waiting, while one already down runs its
    // course.
    if (taps.buttons != buttons) {
        taps.buttons = buttons;
        taps.pending = 0;
    }
    // Capping the count before adding keeps the sum at no more than twice MaxPendingTaps, so a
    // huge count cannot wrap round.
    taps.pending = std::min(MaxPendingTaps, taps.pending + std::min(count, MaxPendingTaps));
    nextTaps(nowNs);
}

// Turns waiting taps into key entries, one at a time for each id. The next one waits while the
// last is down, and then until the sample number has passed the one noted at its release: with
// upAt at 50 it goes down at 51 or later. Without that gap the console could read two notches as
// one long press.
void WindowInput::nextTaps(u64 nowNs) {
    for (auto& [id, taps] : m_taps) {
        if (taps.pending == 0 || m_keys.count(id) != 0) continue;
        if (taps.upAt && m_device.samplingNumber() <= *taps.upAt) continue;
        // Down, and let go as soon as the console has seen it.
        m_keys[id] = Held{taps.buttons, 0, m_device.samplingNumber(), nowNs, true};
        taps.pending--;
        noteReleasing(nowNs);
        apply();
    }
}

void WindowInput::setAnalog(u32 source, unsigned stick, s32 x, s32 y) {
    const std::lock_guard lock(m_mutex);
    if (stick > 1) return;
    Analog& a = m_analog[source];
    a.pos[stick][0] = x;
    a.pos[stick][1] = y;
    apply();
}

void WindowInput::clearAnalog(u32 source) {
    const std::lock_guard lock(m_mutex);
    if (m_analog.erase(source) != 0) apply();
}

void WindowInput::touchDown(nxhost::TouchPoint point, u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    m_touch = point;
    m_touchSeen = Seen{};
    m_touchSample = m_device.samplingNumber();
    m_touchNs = nowNs;
    m_touchReleasing = false;
    noteReleasing(nowNs);
    apply();
}

void WindowInput::touchMove(nxhost::TouchPoint point) {
    const std::lock_guard lock(m_mutex);
    if (!m_touch) return;
    m_touch = point;
    apply();
}

void WindowInput::touchUp(u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    if (!m_touch) return;
    m_touchReleasing = true;
    noteReleasing(nowNs);
    update(nowNs);
}

// Sticks centre at once, while keys and the touch still wait to be seen. The last apply() is
// needed because update() does not count the cleared sticks as a change.
void WindowInput::releaseAll(u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    for (auto& [id, held] : m_keys) held.releasing = true;
    for (auto& [id, taps] : m_taps) taps.pending = 0;
    if (m_touch) m_touchReleasing = true;
    noteReleasing(nowNs);
    m_analog.clear();
    update(nowNs);
    apply();
}

void WindowInput::update(u64 nowNs) {
    const std::lock_guard lock(m_mutex);
    note(nowNs);
    if (!m_sampling) {
        if (!sampling()) return;
        apply();
    }
    bool changed = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        Held& held = it->second;
        // Noted while the key is still down, so that one held for long goes up at once.
        const bool drawnNow = seen(held.sample, held.pressedNs, nowNs) && drawn(held.seen, nowNs);
        if (held.releasing && drawnNow) {
            if (auto taps = m_taps.find(it->first); taps != m_taps.end()) taps->second.upAt = m_device.samplingNumber();
            it = m_keys.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (m_touch && m_touchReleasing && seen(m_touchSample, m_touchNs, nowNs) && drawn(m_touchSeen, nowNs)) {
        m_touch.reset();
        m_touchReleasing = false;
        changed = true;
    }
    if (changed) apply();
    nextTaps(nowNs);
    noteReleasing(nowNs);
}

void WindowInput::setFrames(u64 presented, bool overlayHasInput) {
    const std::lock_guard lock(m_mutex);
    m_presented = presented;
    m_overlayHasInput = overlayHasInput;
}

// Frames are counted from the first call for this press, and later calls keep that start: with 10
// presented then, the key may go up at 12, or after MaxFrameDeferNs if the overlay stops drawing.
bool WindowInput::drawn(Seen& seen, u64 nowNs) {
    if (!m_overlayHasInput) return true;
    if (!seen.frames) {
        seen.frames = m_presented;
        seen.ns = nowNs;
    }
    // The first frame may have read the input before the poll; the second reads it after.
    return m_presented >= *seen.frames + 2 || nowNs >= seen.ns + MaxFrameDeferNs;
}

bool WindowInput::idle() const {
    const std::lock_guard lock(m_mutex);
    return m_keys.empty() && !m_touch &&
           std::none_of(m_taps.begin(), m_taps.end(), [](const auto& taps) { return taps.second.pending > 0; });
}

bool WindowInput::releasing() const {
    return (m_touch && m_touchReleasing) ||
           std::any_of(m_keys.begin(), m_keys.end(), [](const auto& key) { return key.second.releasing; });
}

// The clock starts with the first pending release and is not restarted by later ones, so
// defersDrawing() ends after MaxDrawDeferNs even when releases overlap.
void WindowInput::noteReleasing(u64 nowNs) {
    if (!releasing()) {
        m_releasingSinceNs.reset();
    } else if (!m_releasingSinceNs) {
        m_releasingSinceNs = nowNs;
    }
}

bool WindowInput::defersDrawing(u64 nowNs) const {
    const std::lock_guard lock(m_mutex);
    return m_releasingSinceNs && nowNs < *m_releasingSinceNs + MaxDrawDeferNs;
}

u64 WindowInput::buttons() const {
    const std::lock_guard lock(m_mutex);
    u64 mask = 0;
    for (const auto& [id, held] : m_keys) mask |= held.buttons;
    return mask;
}

void WindowInput::apply() {
    // Nothing is sent before the device is first sampled; update() calls this again once it is.
    if (!sampling()) return;
    u64 directions = 0;
    for (const auto& [id, held] : m_keys) directions |= held.stickDirections;
    m_device.setButtons(buttons());

    for (unsigned stick = 0; stick < 2; stick++) {
        s64 x = 0, y = 0;
        // Keys for a direction win over the analog sticks.
        if (const std::optional<HidAnalogStickState> pushed = stickFromDirections(stick, directions)) {
            x = pushed->x;
            y = pushed->y;
        } else {
            for (const auto& [source, a] : m_analog) {
                x += a.pos[stick][0];
                y += a.pos[stick][1];
            }
        }
        // Controllers add up in 64 bits and are clamped only here: two sticks at 30000 make 60000,
        // which is sent as JOYSTICK_MAX.
        m_device.setStick(stick, s32(std::clamp<s64>(x, JOYSTICK_MIN, JOYSTICK_MAX)),
                          s32(std::clamp<s64>(y, JOYSTICK_MIN, JOYSTICK_MAX)));
    }

    if (m_touch) {
        m_device.touch(*m_touch);
    } else {
        m_device.untouch(0);
    }
}

}  // namespace velkorhost
