// The overlay and its screens: Gui, Overlay with its screen stack and fade, and the input dispatch with focus.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <memory>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/mutex_lock.hpp"

namespace orvo {

namespace impl {

/** How orvo::loop treats going back from the last screen. */
enum class LaunchFlags : u8 {
    None = 0,
    CloseOnExit = BIT(0),
};

/** What the input dispatcher remembers from one dispatch to the next. */
struct DispatchState {
    HidTouchState initialTouchPos{};
    HidTouchState oldTouchPos{};
    bool oldTouchDetected = false;
    elm::TouchEvent touchEvent = elm::TouchEvent::Touch;
    u32 repeatTick = 0;
    bool shouldShake = true;
};

}  // namespace impl

class Overlay;

// The main loop (orvo/loop.hpp) is the overlay's friend, so it is declared, with its default flags, here.
template <typename TOverlay, impl::LaunchFlags launchFlags = impl::LaunchFlags::CloseOnExit>
int loop(int argc, char** argv);

/** A screen: an element tree with its focus. */
class Gui {
public:
    Gui() = default;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    virtual ~Gui() {
        if (m_topElement != nullptr) delete m_topElement;
    }

    /** Builds the element tree; the screen owns the returned root. */
    virtual elm::Element* createUI() = 0;

    /** Called once per frame, before drawing. */
    virtual void update() {}

    /** The screen's own input handling; true when it used the input. */
    virtual bool handleInput([[maybe_unused]] u64 keysDown, [[maybe_unused]] u64 keysHeld,
                             [[maybe_unused]] const HidTouchState& touchPos,
                             [[maybe_unused]] HidAnalogStickState leftJoyStick,
                             [[maybe_unused]] HidAnalogStickState rightJoyStick) {
        return false;
    }

    elm::Element* getTopElement() { return m_topElement; }
    elm::Element* getFocusedElement() { return m_focusedElement; }

    /** Lets the next dispatch without a focused element give the initial focus again. */
    void restoreFocus() { m_initialFocusSet = false; }

    /**
     * Asks @p element (a container, or the element itself) where the focus
     * goes from the current one in @p direction; a move that finds no new
     * target shakes the highlight when @p shake is set.
     */
    void requestFocus(elm::Element* element, FocusDirection direction, bool shake = true) {
        elm::Element* oldFocus = m_focusedElement;

        if (element != nullptr) {
            m_focusedElement = element->requestFocus(oldFocus, direction);
            if (oldFocus != nullptr) oldFocus->setFocused(false);
            if (m_focusedElement != nullptr) m_focusedElement->setFocused(true);
        }

        if (shake && m_focusedElement != nullptr && m_focusedElement == oldFocus)
            m_focusedElement->shakeHighlight(direction);
    }

    /** Takes the focus away: from whatever has it, or only from @p element if that one has it. */
    void removeFocus(elm::Element* element = nullptr) {
        if (m_focusedElement == nullptr) return;
        if (element != nullptr && element != m_focusedElement) return;
        m_focusedElement->setFocused(false);
        m_focusedElement = nullptr;
    }

    /* Used by the runtime. */

    void draw(gfx::Renderer* renderer) {
        if (m_topElement != nullptr) m_topElement->draw(renderer);
    }

    bool initialFocusSet() const { return m_initialFocusSet; }
    void markInitialFocusSet() { m_initialFocusSet = true; }

protected:
    friend class Overlay;

    elm::Element* m_focusedElement = nullptr;
    elm::Element* m_topElement = nullptr;
    bool m_initialFocusSet = false;
};

/**
 * The overlay: its stack of screens, the fade in and out, and the requests
 * to show, hide and close it. The application derives its overlay from it.
 */
class Overlay {
protected:
    Overlay() = default;

public:
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    /** Destroys the screens still on the stack, oldest first. */
    virtual ~Overlay() {
        while (!m_guiStack.empty()) m_guiStack.pop_front();
    }

    virtual void initServices() {}
    virtual void exitServices() {}
    virtual void onShow() {}
    virtual void onHide() {}
    virtual std::unique_ptr<Gui> loadInitialGui() = 0;

    static Overlay* get() { return s_overlayInstance; }

    /** The owner of the current screen; the stack must not be empty. */
    std::unique_ptr<Gui>& getCurrentGui() { return m_guiStack.back(); }

    /** Starts showing the overlay: a fade-in, or full opacity at once after disableNextAnimation(). */
    void show() {
        // A fade-out that a late hide left behind would end the new opening after one frame.
        m_fadeOutAnimationPlaying = false;
        if (m_disableNextAnimation) {
            m_animationCounter = 5;
            m_disableNextAnimation = false;
        } else {
            m_fadeInAnimationPlaying = true;
            m_animationCounter = 0;
        }

        onShow();

        if (!m_guiStack.empty()) getCurrentGui()->restoreFocus();
    }

    /** Starts the fade-out; after disableNextAnimation() the overlay hides at once instead. */
    void hide() {
        if (m_disableNextAnimation) {
            // No fade: the open phase ends after this frame, fully transparent.
            m_animationCounter = 0;
            m_disableNextAnimation = false;
            m_fadeInAnimationPlaying = false;
            m_fadeOutAnimationPlaying = false;
            m_shouldHide = true;
        } else {
            m_fadeOutAnimationPlaying = true;
            m_animationCounter = 5;
        }

        onHide();
    }

    void close() { m_shouldClose = true; }

    bool fadeAnimationPlaying() const { return m_fadeInAnimationPlaying || m_fadeOutAnimationPlaying; }

    /* Used by the runtime. */

    void initScreen() { gfx::Renderer::get().init(); }
    void exitScreen() { gfx::Renderer::get().exit(); }

    bool shouldHide() const { return m_shouldHide; }
    bool shouldClose() const { return m_shouldClose; }

    /** One fade step: sets this frame's opacity. */
    void animationLoop() {
        if (m_fadeInAnimationPlaying) {
            m_animationCounter++;
            if (m_animationCounter >= 5) m_fadeInAnimationPlaying = false;
        }

        if (m_fadeOutAnimationPlaying) {
            m_animationCounter--;
            if (m_animationCounter == 0) {
                m_fadeOutAnimationPlaying = false;
                m_shouldHide = true;
            }
        }

        gfx::Renderer::setOpacity(std::min(float(0.2 * m_animationCounter), 1.0F));
    }

    /** One frame: fade step, the screen's update, its drawing, then the wait for the display. */
    void loop() {
        gfx::Renderer& renderer = gfx::Renderer::get();
        renderer.startFrame();

        {
            // The poller may hide the overlay meanwhile.
            impl::MutexLock lock(m_dataMutex);
            animationLoop();
        }

        if (!m_guiStack.empty()) {
            getCurrentGui()->update();
            getCurrentGui()->draw(&renderer);
        }

        renderer.endFrame();
    }

    /** One fully transparent frame. */
    void clearScreen() {
        gfx::Renderer& renderer = gfx::Renderer::get();
        renderer.startFrame();
        renderer.clearScreen();
        renderer.endFrame();
    }

    void resetFlags() {
        m_shouldHide = false;
        m_shouldClose = false;
    }

    void disableNextAnimation() { m_disableNextAnimation = true; }

    /** Pushes @p gui with its element tree built; it becomes the current screen. */
    std::unique_ptr<Gui>& changeTo(std::unique_ptr<Gui>&& gui) {
        if (!m_guiStack.empty() && getCurrentGui()->m_focusedElement != nullptr)
            getCurrentGui()->m_focusedElement->resetClickAnimation();

        gui->m_topElement = gui->createUI();

        m_guiStack.push_back(std::move(gui));
        m_guiStackChanges++;
        return m_guiStack.back();
    }

    /** Pops the current screen; the last one hides the overlay, or closes it with close-on-exit. */
    void goBack() {
        if (!m_closeOnExit && m_guiStack.size() == 1) {
            hide();
            return;
        }

        if (!m_guiStack.empty()) {
            m_guiStack.pop_back();
            m_guiStackChanges++;
        }

        if (m_guiStack.empty()) close();
    }

    /** Turns one frame's input into element and screen events; see the steps inside. */
    void handleInput(u64 keysDown, u64 keysHeld, bool touchDetected, const HidTouchState& touchPos,
                     HidAnalogStickState joyStickPosLeft, HidAnalogStickState joyStickPosRight);

protected:
    std::list<std::unique_ptr<Gui>> m_guiStack;
    bool m_fadeInAnimationPlaying = true;
    bool m_fadeOutAnimationPlaying = false;
    u8 m_animationCounter = 0;
    bool m_shouldHide = false;
    bool m_shouldClose = false;
    bool m_disableNextAnimation = false;
    bool m_closeOnExit = false;

    static inline Overlay* s_overlayInstance = nullptr;

private:
    template <typename TOverlay, impl::LaunchFlags launchFlags>
    friend int loop(int argc, char** argv);

    /** Offers B alone to @p gui as a back request; goes back unless the screen takes it. */
    void offerBack(Gui* gui) {
        if (!gui->handleInput(HidNpadButton_B, 0, HidTouchState{}, HidAnalogStickState{}, HidAnalogStickState{}))
            goBack();
    }

    // Counts pushes and pops, so that a dispatch sees when a callback changed the screen.
    u64 m_guiStackChanges = 0;
    // The shared data mutex while orvo::loop runs: the frame's fade step takes it.
    Mutex* m_dataMutex = nullptr;
    impl::DispatchState m_dispatch;
};

inline void Overlay::handleInput(u64 keysDown, u64 keysHeld, bool touchDetected, const HidTouchState& touchPos,
                                 HidAnalogStickState joyStickPosLeft, HidAnalogStickState joyStickPosRight) {
    constexpr u64 AnyDirection =
        HidNpadButton_AnyUp | HidNpadButton_AnyDown | HidNpadButton_AnyLeft | HidNpadButton_AnyRight;
    impl::DispatchState& d = m_dispatch;

    if (m_guiStack.empty()) return;
    Gui* currentGui = getCurrentGui().get();
    elm::Element* currentFocus = currentGui->m_focusedElement;
    elm::Element* topElement = currentGui->m_topElement;

    // A callback that pushes or pops a screen ends the use of this one: a popped screen is gone.
    const u64 changesAtStart = m_guiStackChanges;
    auto screenUnchanged = [&] { return m_guiStackChanges == changesAtStart; };

    /* Nothing focused: B goes back; otherwise the initial focus may be given. */
    if (currentFocus == nullptr) {
        if (keysDown & HidNpadButton_B) {
            offerBack(currentGui);
            return;
        }

        if (topElement == nullptr) return;

        if (!currentGui->initialFocusSet() || (keysDown & AnyDirection)) {
            currentGui->requestFocus(topElement, FocusDirection::None, false);
            currentGui->markInitialFocusSet();
            d.repeatTick = 1;
        }
    }

    /* The focused element and its parents: clicks first, then other input. */
    bool handled = false;
    for (elm::Element* e = currentFocus; e != nullptr && !handled && screenUnchanged();) {
        handled = e->onClick(keysDown);
        if (!handled && screenUnchanged()) e = e->getParent();
    }
    for (elm::Element* e = currentFocus; e != nullptr && !handled && screenUnchanged();) {
        handled = e->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
        if (!handled && screenUnchanged()) e = e->getParent();
    }

    if (!screenUnchanged()) return;

    handled |= currentGui->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
    if (!screenUnchanged()) return;

    /* Focus navigation with key repeat, and B when no single direction is held. */
    if (!handled && currentFocus != nullptr) {
        const bool up = keysHeld & HidNpadButton_AnyUp;
        const bool down = keysHeld & HidNpadButton_AnyDown;
        const bool left = keysHeld & HidNpadButton_AnyLeft;
        const bool right = keysHeld & HidNpadButton_AnyRight;
        const int directionsHeld = int(up) + int(down) + int(left) + int(right);

        if (directionsHeld == 1) {
            if ((d.repeatTick == 0 || d.repeatTick > 20) && d.repeatTick % 4 == 0) {
                const FocusDirection direction = up     ? FocusDirection::Up
                                                 : down ? FocusDirection::Down
                                                 : left ? FocusDirection::Left
                                                        : FocusDirection::Right;
                currentGui->requestFocus(currentFocus->getParent(), direction, d.shouldShake);
                d.shouldShake = currentGui->getFocusedElement() != currentFocus;
            }
            d.repeatTick++;
        } else {
            if (keysDown & HidNpadButton_B) goBack();
            d.repeatTick = 0;
            d.shouldShake = true;
            if (!screenUnchanged()) return;
        }
    }

    /* Touch: the release of the previous touch, or this sample's event. */
    if (!touchDetected && d.oldTouchDetected && topElement != nullptr) {
        topElement->onTouch(elm::TouchEvent::Release, s32(d.oldTouchPos.x), s32(d.oldTouchPos.y), s32(d.oldTouchPos.x),
                            s32(d.oldTouchPos.y), s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
    }

    if (touchDetected) {
        const u64 xDistance = u64(std::llabs(s64(d.initialTouchPos.x) - s64(touchPos.x)));
        const u64 yDistance = u64(std::llabs(s64(d.initialTouchPos.y) - s64(touchPos.y)));

        if (xDistance * xDistance + yDistance * yDistance > 1000) {
            elm::Element::setInputMode(InputMode::TouchScroll);
            d.touchEvent = elm::TouchEvent::Scroll;
        } else if (d.touchEvent != elm::TouchEvent::Scroll) {
            d.touchEvent = elm::TouchEvent::Hold;
        }

        // The finger has just come down: a new touch starts here.
        if (!d.oldTouchDetected) {
            d.initialTouchPos = touchPos;
            elm::Element::setInputMode(InputMode::Touch);
            currentGui->removeFocus();
            d.touchEvent = elm::TouchEvent::Touch;
        }

        if (topElement != nullptr) {
            topElement->onTouch(d.touchEvent, s32(touchPos.x), s32(touchPos.y), s32(d.oldTouchPos.x),
                                s32(d.oldTouchPos.y), s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
        }

        d.oldTouchPos = touchPos;

        // A tap beside the panel hides the overlay.
        if (touchPos.x >= cfg::FramebufferWidth && elm::Element::getInputMode() == InputMode::Touch) {
            d.oldTouchPos = HidTouchState{};
            d.initialTouchPos = HidTouchState{};
            hide();
        }
    } else {
        // A touch that began and ended in the bottom-left corner means back.
        const u32 backAreaTop = u32(s32(cfg::FramebufferHeight) - 73);
        auto inBackArea = [&](const HidTouchState& p) { return p.x < 150 && p.y > backAreaTop; };
        if (inBackArea(d.oldTouchPos) && inBackArea(d.initialTouchPos) && screenUnchanged()) offerBack(currentGui);

        d.oldTouchPos = HidTouchState{};
        elm::Element::setInputMode(InputMode::Controller);
        d.initialTouchPos = HidTouchState{};
    }

    d.oldTouchDetected = touchDetected;
}

}  // namespace orvo
