// The overlay: its screen stack, the fade in and out, its frames, and the show, hide and close requests.
#pragma once

#include <switch.h>

#include <algorithm>
#include <list>
#include <memory>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gui.hpp"
#include "orvo/mutex_lock.hpp"

namespace orvo {

namespace impl {

/** How orvo::loop treats going back from the last screen. */
enum class LaunchFlags : u8 {
    None = 0,
    CloseOnExit = BIT(0),
};

/** What the input dispatch (orvo/input_dispatch.hpp) remembers from one dispatch to the next. */
struct DispatchState {
    HidTouchState initialTouchPos{};
    HidTouchState oldTouchPos{};
    bool oldTouchDetected = false;
    elm::TouchEvent touchEvent = elm::TouchEvent::Touch;
    u32 repeatTick = 0;
    bool shouldShake = true;
};

}  // namespace impl

// The main loop (orvo/loop.hpp) is the overlay's friend, so it is declared, with its default flags, here.
template <typename TOverlay, impl::LaunchFlags launchFlags = impl::LaunchFlags::CloseOnExit>
int loop(int argc, char** argv);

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

    /** Turns one frame's input into element and screen events: orvo/input_dispatch.hpp. */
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

    /* The input dispatch's steps: orvo/input_dispatch.hpp. */

    bool screenChangedSince(u64 changesAtStart) const { return m_guiStackChanges != changesAtStart; }
    bool dispatchUnfocused(Gui* gui, u64 keysDown);
    template <typename Offer>
    bool offerUpFocusChain(elm::Element* focus, u64 changesAtStart, Offer&& offer);
    bool navigateFocus(Gui* gui, elm::Element* focus, u64 keysDown, u64 keysHeld, u64 changesAtStart);
    void repeatFocusMove(Gui* gui, elm::Element* focus, FocusDirection direction);
    void dispatchTouch(Gui* gui, elm::Element* topElement, bool touchDetected, const HidTouchState& touchPos,
                       u64 changesAtStart);
    void followTouch(Gui* gui, elm::Element* topElement, const HidTouchState& touchPos);
    void endTouch(Gui* gui, u64 changesAtStart);
    void offerBack(Gui* gui);

    // Counts pushes and pops, so that a dispatch sees when a callback changed the screen.
    u64 m_guiStackChanges = 0;
    // The shared data mutex while orvo::loop runs: the frame's fade step takes it.
    Mutex* m_dataMutex = nullptr;
    impl::DispatchState m_dispatch;
};

}  // namespace orvo
