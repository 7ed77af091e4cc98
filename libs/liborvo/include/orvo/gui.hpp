// The screen base: Gui, an element tree with its focus.
#pragma once

#include <switch.h>

#include "orvo/elm/element.hpp"

namespace orvo {

class Overlay;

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

}  // namespace orvo
