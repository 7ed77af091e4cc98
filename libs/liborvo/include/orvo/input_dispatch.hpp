// Input dispatch: Overlay::handleInput and its steps, from the gathered input to element, screen, focus and touch.
#pragma once

#include <switch.h>

#include <cstdlib>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gui.hpp"
#include "orvo/overlay.hpp"

namespace orvo {

namespace impl {

/** The one direction group held, or None when none or several are. */
inline FocusDirection soleDirectionHeld(u64 keysHeld) {
    const bool up = keysHeld & HidNpadButton_AnyUp;
    const bool down = keysHeld & HidNpadButton_AnyDown;
    const bool left = keysHeld & HidNpadButton_AnyLeft;
    const bool right = keysHeld & HidNpadButton_AnyRight;
    if (int(up) + int(down) + int(left) + int(right) != 1) return FocusDirection::None;
    return up ? FocusDirection::Up : down ? FocusDirection::Down : left ? FocusDirection::Left : FocusDirection::Right;
}

}  // namespace impl

inline void Overlay::handleInput(u64 keysDown, u64 keysHeld, bool touchDetected, const HidTouchState& touchPos,
                                 HidAnalogStickState joyStickPosLeft, HidAnalogStickState joyStickPosRight) {
    if (m_guiStack.empty()) return;
    Gui* currentGui = getCurrentGui().get();
    // Read once: an initial focus given now waits for the next dispatch.
    elm::Element* currentFocus = currentGui->m_focusedElement;
    elm::Element* topElement = currentGui->m_topElement;

    // A callback that pushes or pops a screen ends the use of this one: a popped screen is gone.
    const u64 changesAtStart = m_guiStackChanges;

    if (currentFocus == nullptr && !dispatchUnfocused(currentGui, keysDown)) return;

    // The focused element and its parents: clicks first, then other input.
    bool handled =
        offerUpFocusChain(currentFocus, changesAtStart, [&](elm::Element* e) { return e->onClick(keysDown); });
    if (!handled) {
        handled = offerUpFocusChain(currentFocus, changesAtStart, [&](elm::Element* e) {
            return e->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
        });
    }
    if (screenChangedSince(changesAtStart)) return;

    handled |= currentGui->handleInput(keysDown, keysHeld, touchPos, joyStickPosLeft, joyStickPosRight);
    if (screenChangedSince(changesAtStart)) return;

    if (!handled && currentFocus != nullptr &&
        !navigateFocus(currentGui, currentFocus, keysDown, keysHeld, changesAtStart))
        return;

    dispatchTouch(currentGui, topElement, touchDetected, touchPos, changesAtStart);
}

/** Nothing focused: B goes back; otherwise the initial focus may be given. False when the dispatch ends here. */
inline bool Overlay::dispatchUnfocused(Gui* gui, u64 keysDown) {
    constexpr u64 AnyDirection =
        HidNpadButton_AnyUp | HidNpadButton_AnyDown | HidNpadButton_AnyLeft | HidNpadButton_AnyRight;

    if (keysDown & HidNpadButton_B) {
        offerBack(gui);
        return false;
    }

    if (gui->m_topElement == nullptr) return false;

    if (!gui->initialFocusSet() || (keysDown & AnyDirection)) {
        gui->requestFocus(gui->m_topElement, FocusDirection::None, false);
        gui->markInitialFocusSet();
        m_dispatch.repeatTick = 1;
    }
    return true;
}

/** Offers the input to @p focus, then to each parent, until one takes it; stops where the screen changed. */
template <typename Offer>
bool Overlay::offerUpFocusChain(elm::Element* focus, u64 changesAtStart, Offer&& offer) {
    bool handled = false;
    for (elm::Element* e = focus; e != nullptr && !handled && !screenChangedSince(changesAtStart);) {
        handled = offer(e);
        // The element may be gone with its screen: its parent is not asked for then.
        if (!handled && !screenChangedSince(changesAtStart)) e = e->getParent();
    }
    return handled;
}

/**
 * Input nobody took: focus moves with key repeat, and B when no single
 * direction is held. False when the dispatch ends here.
 */
inline bool Overlay::navigateFocus(Gui* gui, elm::Element* focus, u64 keysDown, u64 keysHeld, u64 changesAtStart) {
    impl::DispatchState& d = m_dispatch;
    const FocusDirection direction = impl::soleDirectionHeld(keysHeld);

    if (direction != FocusDirection::None) {
        repeatFocusMove(gui, focus, direction);
        return true;
    }

    if (keysDown & HidNpadButton_B) goBack();
    d.repeatTick = 0;
    d.shouldShake = true;
    return !screenChangedSince(changesAtStart);
}

/** One frame of a held direction: a move at once, then after 20 frames one every fourth; one shake per hold. */
inline void Overlay::repeatFocusMove(Gui* gui, elm::Element* focus, FocusDirection direction) {
    impl::DispatchState& d = m_dispatch;
    if ((d.repeatTick == 0 || d.repeatTick > 20) && d.repeatTick % 4 == 0) {
        gui->requestFocus(focus->getParent(), direction, d.shouldShake);
        d.shouldShake = gui->getFocusedElement() != focus;
    }
    d.repeatTick++;
}

/** Touch: the release of the previous touch, then this sample's touch or its absence. */
inline void Overlay::dispatchTouch(Gui* gui, elm::Element* topElement, bool touchDetected,
                                   const HidTouchState& touchPos, u64 changesAtStart) {
    impl::DispatchState& d = m_dispatch;

    // The last point touched is the release's current and previous point alike.
    if (!touchDetected && d.oldTouchDetected && topElement != nullptr) {
        topElement->onTouch(elm::TouchEvent::Release, s32(d.oldTouchPos.x), s32(d.oldTouchPos.y), s32(d.oldTouchPos.x),
                            s32(d.oldTouchPos.y), s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
    }

    if (touchDetected)
        followTouch(gui, topElement, touchPos);
    else
        endTouch(gui, changesAtStart);

    d.oldTouchDetected = touchDetected;
}

/** A finger on the screen: touch, hold or scroll, sent to @p topElement; a tap beside the panel hides the overlay. */
inline void Overlay::followTouch(Gui* gui, elm::Element* topElement, const HidTouchState& touchPos) {
    impl::DispatchState& d = m_dispatch;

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
        gui->removeFocus();
        d.touchEvent = elm::TouchEvent::Touch;
    }

    if (topElement != nullptr) {
        topElement->onTouch(d.touchEvent, s32(touchPos.x), s32(touchPos.y), s32(d.oldTouchPos.x), s32(d.oldTouchPos.y),
                            s32(d.initialTouchPos.x), s32(d.initialTouchPos.y));
    }

    d.oldTouchPos = touchPos;

    if (touchPos.x >= cfg::FramebufferWidth && elm::Element::getInputMode() == InputMode::Touch) {
        d.oldTouchPos = HidTouchState{};
        d.initialTouchPos = HidTouchState{};
        hide();
    }
}

/**
 * No finger on the screen: a touch that began and ended in the bottom-left
 * corner means back; the input mode is the controller's again at once.
 */
inline void Overlay::endTouch(Gui* gui, u64 changesAtStart) {
    impl::DispatchState& d = m_dispatch;

    const u32 backAreaTop = u32(s32(cfg::FramebufferHeight) - 73);
    auto inBackArea = [&](const HidTouchState& p) { return p.x < 150 && p.y > backAreaTop; };
    if (inBackArea(d.oldTouchPos) && inBackArea(d.initialTouchPos) && !screenChangedSince(changesAtStart))
        offerBack(gui);

    d.oldTouchPos = HidTouchState{};
    elm::Element::setInputMode(InputMode::Controller);
    d.initialTouchPos = HidTouchState{};
}

/** Offers B alone to @p gui as a back request; goes back unless the screen takes it. */
inline void Overlay::offerBack(Gui* gui) {
    if (!gui->handleInput(HidNpadButton_B, 0, HidTouchState{}, HidAnalogStickState{}, HidAnalogStickState{})) goBack();
}

}  // namespace orvo
