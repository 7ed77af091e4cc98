// The window's side of a run: keys, mouse and controllers turned into the console's input, F12's
// screenshots, the input marker, and the program's end when the window closes.
#include "velkorhost/window_front_end.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "nxhost/display.hpp"
#include "nxhost/input.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "velkorhost/frames_presented.hpp"
#include "velkorhost/screenshot_writer.hpp"
#include "velkorhost/text_picture.hpp"
#include "velkorhost/window.hpp"
#include "velkorhost/window_controls.hpp"
#include "velkorhost/window_geometry.hpp"

namespace velkorhost {

namespace fs = std::filesystem;

namespace {

u64 steadyNs() {
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

/* Ids of what WindowInput holds: keyboard scancodes below 0x10000, then controllers, the wheel, the closer. */
constexpr u32 ControllerIds = 0x10000;
// Trigger ids share the controller's block of 0x100 with its buttons: the left trigger is SDL axis
// 4 and becomes 0x84, the right one 0x85.
constexpr u32 TriggerOffset = 0x80;
constexpr u32 WheelId = 0x7FFFFFFE;
constexpr u32 CloserId = 0x7FFFFFFF;

// Each controller gets a block of 0x100 ids, so the same button on two controllers makes two
// entries: instance 2, button 3 gives 0x10000 + 0x200 + 3 = 0x10203.
u32 controllerId(SDL_JoystickID which, u32 button) { return ControllerIds + u32(which) * 0x100 + button; }

}  // namespace

// One turn takes the waiting events, moves the input on, steps the closing, refreshes the marker
// and draws last. The order matters: updateInput() may finish a release, and close() then passes
// the fresh idle() to the closer; a changed marker is drawn in the same turn. The loop ends only
// when the program itself has ended, so closing the window merely sets that going.
void WindowFrontEnd::run(ProgramThread& program, LoopWaker& waker) {
    while (!program.ended()) {
        // Short waits while a release or the closing is pending, so that they happen on time.
        const int timeoutMs = m_input.idle() && !m_closer.active() ? 16 : 4;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeoutMs) != 0) {
            do {
                if (e.type == waker.type()) {
                    waker.woken();
                    m_dirty = true;
                } else {
                    handle(e, steadyNs());
                }
            } while (SDL_PollEvent(&e) != 0);
        }
        const u64 now = steadyNs();
        updateInput();
        if (m_closer.active()) close(now);
        updateMarker();
        // m_dirty stays set while drawing is put off, so the picture is drawn on a later turn and
        // not lost.
        if (m_dirty && !m_input.defersDrawing(now)) {
            m_view.draw(m_console.display());
            m_dirty = false;
        }
    }
}

// Works in two stages: quitting and window events are handled even during the closing, and what
// comes after is dropped once the closer is active, so that the user's keys cannot mix with the
// presses close() makes.
void WindowFrontEnd::handle(const SDL_Event& e, u64 now) {
    switch (e.type) {
        case SDL_QUIT:
            quit(now);
            return;
        case SDL_WINDOWEVENT:
            // A key let go while another window had the focus would stay down.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !m_closer.active()) {
                m_input.releaseAll(now);
                m_mouseDown = false;
            }
            m_dirty = true;
            return;
        default:
            break;
    }
    if (m_closer.active()) return;  // the window is closing: no more input of the user's
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key(e.key, now);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            mouse(e, now);
            return;
        case SDL_MOUSEWHEEL: {
            const WheelSteps steps = wheelSteps(e.wheel.y, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
            if (steps.count > 0) m_input.tap(WheelId, steps.buttons, steps.count, now);
            return;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            controller(e, now);
            return;
        default:
            return;
    }
}

// Press and release are matched by scancode alone. The release comes before the table lookup, so a
// key goes up even when the modifiers have changed meanwhile: Q pressed as ZL, then Ctrl, then Q
// let go still frees ZL. For a key that holds nothing, such as F12, release() finds no entry.
void WindowFrontEnd::key(const SDL_KeyboardEvent& e, u64 now) {
    const u32 id = u32(e.keysym.scancode);
    if (e.type == SDL_KEYUP) {
        m_input.release(id, now);
        return;
    }
    // Key repeat would otherwise switch full screen or take screenshots again and again while the
    // key is held.
    if (e.repeat != 0) return;
    const KeyBinding* binding = keyBinding(e.keysym.scancode, e.keysym.mod);
    if (binding == nullptr) return;
    switch (binding->control) {
        case Control::Buttons:
            m_input.press(id, binding->buttons, 0, now);
            break;
        case Control::Stick:
            m_input.press(id, 0, binding->buttons, now);
            break;
        case Control::Combo:
            m_input.press(id, m_combo, 0, now);
            break;
        case Control::Home:
            m_console.input().pressHome();
            break;
        case Control::Power:
            m_console.input().pressPower();
            break;
        case Control::Screenshot:
            screenshot();
            break;
        case Control::Quit:
            quit(now);
            break;
        case Control::FullScreen:
            m_view.switchFullScreen();
            m_dirty = true;
            break;
    }
}

// The user's input is let go first, because the buttons of all held entries are merged: a key left
// down would be added to the closer's combo.
void WindowFrontEnd::quit(u64 now) {
    m_input.releaseAll(now);
    m_mouseDown = false;
    m_closer.start(now);
}

// A touch starts only where windowToTouch() finds a point, but ends wherever the left button is
// let go. m_mouseDown links the two, so a release without a start is ignored.
void WindowFrontEnd::mouse(const SDL_Event& e, u64 now) {
    const Rect vp = m_view.viewport();
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (e.button.button != SDL_BUTTON_LEFT) return;
        if (auto point = windowToTouch(e.button.x, e.button.y, vp)) {
            m_input.touchDown(*point, now);
            m_mouseDown = true;
        }
    } else if (e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.button != SDL_BUTTON_LEFT || !m_mouseDown) return;
        m_input.touchUp(now);
        m_mouseDown = false;
    } else if (m_mouseDown && vp.w > 0 && vp.h > 0) {
        // A finger dragged off the screen stays on its edge.
        const s32 x = std::clamp(e.motion.x, vp.x, vp.x + vp.w - 1);
        // The last row inside is y + h - 1: with y 10 and h 100 the clamp allows 10 to 109. A
        // height of 0 would put the upper bound below the lower one, which std::clamp forbids,
        // hence the check above.
        const s32 y = std::clamp(e.motion.y, vp.y, vp.y + vp.h - 1);
        if (auto point = windowToTouch(x, y, vp)) m_input.touchMove(*point);
    }
}

void WindowFrontEnd::controller(const SDL_Event& e, u64 now) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device SDL's which is a device index, while the other controller events
            // carry the instance id. The map is keyed by the instance id, so it has to be asked
            // for here.
            if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
                m_pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            }
            return;
        case SDL_CONTROLLERDEVICEREMOVED: {
            const SDL_JoystickID which = e.cdevice.which;
            // The whole block of ids is let go, the triggers at 0x84 and 0x85 included, so that
            // nothing stays down after the controller is gone. release() passes over ids that are
            // not held.
            for (u32 b = 0; b < 0x100; b++) m_input.release(controllerId(which, b), now);
            m_input.clearAnalog(u32(which));
            if (auto it = m_pads.find(which); it != m_pads.end()) {
                SDL_GameControllerClose(it->second);
                m_pads.erase(it);
            }
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const auto button = SDL_GameControllerButton(e.cbutton.button);
            const u32 id = controllerId(e.cbutton.which, e.cbutton.button);
            if (e.type == SDL_CONTROLLERBUTTONUP) {
                m_input.release(id, now);
                return;
            }
            std::optional<ControllerBinding> b = controllerBinding(button, m_options.swapConfirm);
            if (!b) return;
            // The controller table holds only Buttons and Home rows; a row with any other control
            // would land in the else branch and be pressed as a button mask.
            if (b->control == Control::Home) {
                m_console.input().pressHome();
            } else {
                m_input.press(id, b->buttons, 0, now);
            }
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const SDL_JoystickID which = e.caxis.which;
            const auto axis = SDL_GameControllerAxis(e.caxis.axis);
            if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                const u32 id = controllerId(which, TriggerOffset + u32(axis));
                // Two limits keep a trigger that trembles near one of them from flickering: it
                // goes down at TriggerThreshold, goes up below half of it, and keeps its state in
                // between.
                if (e.caxis.value >= TriggerThreshold) {
                    const u64 mask = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? HidNpadButton_ZL : HidNpadButton_ZR;
                    m_input.press(id, mask, 0, now);
                } else if (e.caxis.value < TriggerThreshold / 2) {
                    m_input.release(id, now);
                }
                return;
            }
            auto it = m_pads.find(which);
            if (it == m_pads.end()) return;
            SDL_GameController* pad = it->second;
            const bool left = axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY;
            const auto ax = left ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX;
            const auto ay = left ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_RIGHTY;
            // The event carries one axis, while setAnalog() replaces both, so the pair is read
            // afresh from the controller.
            m_input.setAnalog(u32(which), left ? 0 : 1, stickAxis(SDL_GameControllerGetAxis(pad, ax), false),
                              stickAxis(SDL_GameControllerGetAxis(pad, ay), true));
            return;
        }
        default:
            return;
    }
}

// m_nextShot carries on from the last shot, so the search does not start over each time, and a
// number counts as taken when either of its two files exists. On a file system error exists()
// returns false, which ends the search. A number is used up even when the writing then fails.
void WindowFrontEnd::screenshot() {
    // The first free number, so that earlier pictures stay.
    fs::path file;
    std::error_code ec;
    do {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot-%03u.png", m_nextShot++);
        file = m_options.outDir / name;
    } while (fs::exists(file, ec) || fs::exists(screenshotFilesFor(file).screen, ec));

    const ScreenshotFiles files = screenshotFilesFor(file);
    if (auto failure = writeScreenshot(m_console.display(), m_background ? &*m_background : nullptr, files)) {
        std::fprintf(stderr, "%s: screenshot: %s\n", m_name, failure->c_str());
        return;
    }
    std::printf("%s: screenshot %s and %s\n", m_name, fs::absolute(files.framebuffer, ec).c_str(),
                fs::absolute(files.screen, ec).c_str());
    std::fflush(stdout);
}

void WindowFrontEnd::updateInput() {
    // Has to come before update(), which uses the frame count and the overlay's state to decide
    // whether a release may go through.
    m_input.setFrames(framesPresented(m_console.display()), overlayHasInput());
    m_input.update(steadyNs());
}

bool WindowFrontEnd::overlayHasInput() const {
    // The overlay takes the input from the home menu while it is open.
    auto home = m_console.processes().processId(nxhost::ProcessTable::HomeMenuProgramId);
    return home && !m_console.permissions().permitted(*home);
}

void WindowFrontEnd::updateMarker() {
    // What the game would receive; with no game, what the home menu would.
    auto app = m_console.processes().applicationProcessId();
    auto subject = app ? app : m_console.processes().processId(nxhost::ProcessTable::HomeMenuProgramId);
    if (!subject) return;
    const bool permitted = m_console.permissions().permitted(*subject);
    if (m_markerPermitted == permitted) return;
    m_markerPermitted = permitted;

    TextStyle style;
    const u8 green[4] = {40, 120, 60, 220}, red[4] = {170, 40, 40, 230};
    std::copy(permitted ? green : red, (permitted ? green : red) + 4, style.box);
    const std::string text =
        std::string(app ? "game input: " : "home menu input: ") + (permitted ? "permitted" : "blocked");
    if (auto picture = textPicture(m_console.config().fonts.standard, {text}, style)) m_view.setMarker(*picture);
    m_dirty = true;
}

// idle() tells the closer whether its last press has gone all the way through. That matters
// because the combo and B share CloserId, and press() on an id still held keeps the old buttons.
void WindowFrontEnd::close(u64 now) {
    switch (m_closer.step(now, overlayHasInput(), m_input.idle())) {
        case WindowCloser::Action::None:
            return;
        case WindowCloser::Action::PressCombo:
            m_input.press(CloserId, m_combo, 0, now);
            // Releasing at once does not lose the press: release() marks the entry, and
            // WindowInput keeps it down until the console has had its chance to see it.
            m_input.release(CloserId, now);
            return;
        case WindowCloser::Action::PressBack:
            m_input.press(CloserId, HidNpadButton_B, 0, now);
            m_input.release(CloserId, now);
            return;
        case WindowCloser::Action::GiveUp:
            std::fprintf(stderr,
                         "%s: the program did not end within %.0f s of the window closing; ending the process\n",
                         m_name, double(WindowCloser::TimeoutNs) / 1e9);
            std::fflush(stdout);
            std::fflush(stderr);
            // _Exit() runs no destructors or exit handlers and need not write out stdio buffers,
            // hence the two flushes by hand.
            std::_Exit(CloseTimedOutStatus);
    }
}

}  // namespace velkorhost
