// ListItem: a focusable row of text and value, shortened or scrolling when the text is too long.
#pragma once

#include <switch.h>

#include <string>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::elm {

/**
 * A focusable row: a text on the left, a value on the right. A text too long
 * for the room the value leaves is shortened with an ellipsis, and scrolls
 * sideways while the row has the focus.
 */
class ListItem : public Element {
public:
    explicit ListItem(const std::string& text, const std::string& value = "") : m_text(text), m_value(value) {}
    ~ListItem() override = default;

    /** The next draw measures the texts again; the marquee keeps its place. */
    void setValue(const std::string& value, bool faint = false) {
        m_value = value;
        m_faint = faint;
        m_maxWidth = 0;
    }

    const std::string& getText() const { return m_text; }
    const std::string& getValue() const { return m_value; }

    Element* requestFocus([[maybe_unused]] Element* oldFocus, [[maybe_unused]] FocusDirection direction) override {
        return this;
    }

    void setFocused(bool state) override {
        Element::setFocused(state);
        m_scrollOffset = 0;
        m_scrollAnimationCounter = 0;
    }

    /** A keeps the click animation going; a direction cancels it. */
    bool onClick(u64 keys) override {
        if (keys & HidNpadButton_A) {
            triggerClickAnimation();
        } else if (keys & (HidNpadButton_AnyLeft | HidNpadButton_AnyUp | HidNpadButton_AnyRight |
                           HidNpadButton_AnyDown)) {
            resetClickAnimation();
        }
        return Element::onClick(keys);
    }

    /** A tap is a click with A, without the animation; a gesture that became a scroll never clicks. */
    bool onTouch(TouchEvent event, s32 currX, s32 currY, [[maybe_unused]] s32 prevX, [[maybe_unused]] s32 prevY,
                 [[maybe_unused]] s32 initialX, [[maybe_unused]] s32 initialY) override {
        if (event == TouchEvent::Touch) {
            m_touched = inBounds(currX, currY);
            return false;
        }
        if (event == TouchEvent::Release && m_touched) {
            m_touched = false;
            if (getInputMode() == InputMode::Touch) {
                const bool handled = onClick(HidNpadButton_A);
                resetClickAnimation();
                return handled;
            }
        }
        return false;
    }

    /** Always the default height; position and width stay as the list set them. */
    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {
        setBoundaries(getX(), getY(), getWidth(), style::ListItemDefaultHeight);
    }

    void draw(gfx::Renderer* renderer) override {
        using gfx::Renderer;
        namespace color = style::color;

        if (m_touched && getInputMode() == InputMode::Touch) {
            renderer->drawRect(getX(), getY(), getWidth(), getHeight(), Renderer::a(color::ColorClickAnimation));
        }

        if (m_maxWidth == 0) measure(renderer);

        // Twice: a faded row shows its separator blended twice.
        renderer->drawRect(getX(), getY(), getWidth(), 1, Renderer::a(color::ColorFrame));
        renderer->drawRect(getX(), getY(), getWidth(), 1, Renderer::a(color::ColorFrame));

        const s32 textY = getY() + 45;
        if (m_trunctuated && m_focused) {
            renderer->enableScissoring(getX(), getY(), s32(m_maxWidth) + 40, getHeight());
            renderer->drawString(m_scrollText.c_str(), false, getX() + 20 - m_scrollOffset, textY, 23,
                                 color::ColorText);
            renderer->disableScissoring();
            advanceMarquee();
        } else if (m_trunctuated) {
            renderer->drawString(m_ellipsisText.c_str(), false, getX() + 20, textY, 23, Renderer::a(color::ColorText));
        } else {
            renderer->drawString(m_text.c_str(), false, getX() + 20, textY, 23, Renderer::a(color::ColorText));
        }

        renderer->drawString(m_value.c_str(), false, getX() + s32(m_maxWidth) + 45, textY, 20,
                             Renderer::a(m_faint ? color::ColorDescription : color::ColorHighlight));
    }

    /* Text layout and marquee state, for inspection. */
    u32 getMaxWidth() const { return m_maxWidth; }
    u32 getTextWidth() const { return m_textWidth; }
    bool isTruncated() const { return m_trunctuated; }
    u16 getScrollOffset() const { return m_scrollOffset; }
    const std::string& getEllipsisText() const { return m_ellipsisText; }
    bool isTouched() const { return m_touched; }

protected:
    std::string m_text;
    std::string m_value;
    std::string m_scrollText;
    std::string m_ellipsisText;
    bool m_trunctuated = false;
    bool m_faint = false;
    bool m_touched = false;
    u16 m_scrollOffset = 0;
    u32 m_maxWidth = 0;
    u32 m_textWidth = 0;
    u16 m_scrollAnimationCounter = 0;

private:
    static constexpr const char* ScrollGap = "        ";
    static constexpr u16 ScrollPauseFrames = 90;

    /** The room for the text, whether it fits, and the marquee and ellipsis texts if it does not. */
    void measure(gfx::Renderer* renderer) {
        const Color transparent = style::color::ColorTransparent;
        if (!m_value.empty()) {
            const u32 valueWidth = renderer->drawString(m_value.c_str(), false, 0, 0, 20, transparent).first;
            m_maxWidth = u32(getWidth()) - valueWidth - 70;
        } else {
            m_maxWidth = u32(getWidth()) - 40;
        }

        const u32 textWidth = renderer->drawString(m_text.c_str(), false, 0, 0, 23, transparent).first;
        m_trunctuated = textWidth > m_maxWidth;
        if (m_trunctuated) {
            m_scrollText = m_text + ScrollGap;
            m_textWidth = renderer->drawString(m_scrollText.c_str(), false, 0, 0, 23, transparent).first;
            m_scrollText += m_text;
            // Fitted one size smaller than it is drawn.
            m_ellipsisText = renderer->limitStringLength(m_text, false, 22, s32(m_maxWidth));
        } else {
            m_textWidth = textWidth;
        }
    }

    /** Pause, then one pixel per frame until the repeated copy stands where the text began. */
    void advanceMarquee() {
        if (m_scrollAnimationCounter == ScrollPauseFrames) {
            if (m_scrollOffset == m_textWidth) {
                m_scrollOffset = 0;
                m_scrollAnimationCounter = 0;
            } else {
                m_scrollOffset++;
            }
        } else {
            m_scrollAnimationCounter++;
        }
    }
};

}  // namespace orvo::elm
