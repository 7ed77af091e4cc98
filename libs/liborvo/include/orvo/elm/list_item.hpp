// ListItem: a focusable row of text and value, shortened or scrolling when the text is too long.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "orvo/elm/element.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/text.hpp"

namespace orvo::elm {

/**
 * A focusable row: a text on the left, a value on the right. A text too long
 * for the room the value leaves is shortened with an ellipsis, and scrolls
 * sideways while the row has the focus.
 *
 * The row shows its text on one line, each control character (C0, DEL, C1:
 * a line break, a tab, a NUL) as a space, and at most the characters that
 * start within MaxShownWidth pixels and MaxShownBytes bytes: a text longer
 * than that (a name may be of any length) scrolls through that much,
 * followed by an ellipsis, before it starts again. getText() gives the text
 * as it was given.
 */
class ListItem : public Element {
public:
    /* The most of a text a row shows, and so scrolls through: half a minute of the marquee. */
    static constexpr s32 MaxShownWidth = 2048;
    static constexpr size_t MaxShownBytes = 1024;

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
            drawMarquee(renderer, textY);
            renderer->disableScissoring();
            advanceMarquee();
        } else if (m_trunctuated) {
            renderer->drawString(m_ellipsisText.c_str(), false, getX() + 20, textY, 23, Renderer::a(color::ColorText));
        } else {
            renderer->drawString(shownText().c_str(), false, getX() + 20, textY, 23, Renderer::a(color::ColorText));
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
    const std::string& getScrollText() const { return m_scrollText; }
    /** The text as the row shows it (see the class). */
    const std::string& shownText() const { return m_shownIsText ? m_text : m_shownText; }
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
    static constexpr const char* Ellipsis = "\xE2\x80\xA6";  // U+2026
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

        measureShownText(renderer);
        const std::string& shown = shownText();
        m_trunctuated = m_shownWidth > m_maxWidth;
        if (m_trunctuated) {
            // The text, an ellipsis if there is more of it, the gap, the text again.
            std::string scrollText = shown;
            if (m_cut) scrollText += Ellipsis;
            scrollText += ScrollGap;
            m_textWidth = m_shownWidth + renderer->measureString(scrollText.c_str() + shown.size(), false, 23, 0,
                                                                 nullptr).first;
            scrollText += shown;
            if (scrollText != m_scrollText) {
                m_scrollText = std::move(scrollText);
                restartWindow();
            }
            m_glyphReach = renderer->glyphReach(23);
            // Fitted one size smaller than it is drawn.
            m_ellipsisText = renderer->limitStringLength(shown, false, 22, s32(m_maxWidth));
        } else {
            m_textWidth = m_shownWidth;
        }
    }

    /** The text as shown (see the class), and its width; a copy only when it is not the text itself. */
    void measureShownText(gfx::Renderer* renderer) {
        const size_t size = m_text.size();
        size_t end = std::min(size, MaxShownBytes);
        while (end < size && end > 0 && (u8(m_text[end]) & 0xC0) == 0x80) end--;  // whole characters
        m_cut = end < size;
        size_t i = 0;
        while (i < end && controlAt(m_text, i) == 0) i++;
        m_shownIsText = !m_cut && i == end;
        if (!m_shownIsText) {
            m_shownText.assign(m_text, 0, i);
            for (; i < end; i++) {
                const size_t control = controlAt(m_text, i);
                m_shownText += control != 0 ? ' ' : m_text[i];
                if (control == 2) i++;
            }
        }

        // The characters that start within the width; a malformed sequence ends the text as drawing does.
        size_t consumed = 0;
        m_shownWidth = renderer->measureString(shownText().c_str(), false, 23, MaxShownWidth, &consumed).first;
        if (consumed < shownText().size()) {
            u32 codepoint = 0;
            if (decode_utf8(&codepoint, reinterpret_cast<const u8*>(shownText().c_str() + consumed)) > 0) m_cut = true;
            if (m_shownIsText) {
                m_shownText.assign(m_text, 0, consumed);
            } else {
                m_shownText.resize(consumed);
            }
            m_shownIsText = false;
        }
    }

    /** The length of the control character at @p i of @p text: 1 for C0 and DEL, 2 for C1; else 0. */
    static size_t controlAt(const std::string& text, size_t i) {
        const u8 b = u8(text[i]);
        if (b < 0x20 || b == 0x7F) return 1;
        if (b == 0xC2 && i + 1 < text.size() && u8(text[i + 1]) >= 0x80 && u8(text[i + 1]) <= 0x9F) return 2;
        return 0;
    }

    /*
     * The marquee draws only what can show in its clip: from the first character whose pixels may
     * reach it (a glyph's pixels lie within the glyph reach of its pen), up to the last that starts
     * within reach of its right edge. As the offset grows the first is found by stepping on from
     * the one before; a smaller offset (a wrap, a new focus) starts from the beginning again.
     */

    void restartWindow() {
        m_windowStart = 0;
        m_windowPen = 0;
        m_windowOffset = 0;
    }

    void drawMarquee(gfx::Renderer* renderer, s32 textY) {
        const s32 left = getX(), right = getX() + s32(m_maxWidth) + 40;  // the clip's columns
        const s32 origin = getX() + 20 - s32(m_scrollOffset);
        if (m_scrollOffset < m_windowOffset) restartWindow();
        m_windowOffset = m_scrollOffset;
        while (m_windowStart < m_scrollText.size() && origin + m_windowPen + m_glyphReach <= left) {
            /* One character on: its advance, measured alone. */
            char character[5] = {};
            u32 codepoint = 0;
            const ssize_t length =
                decode_utf8(&codepoint, reinterpret_cast<const u8*>(m_scrollText.c_str() + m_windowStart));
            if (length <= 0) break;
            std::memcpy(character, m_scrollText.c_str() + m_windowStart, size_t(length));
            m_windowPen += s32(renderer->measureString(character, false, 23, 0, nullptr).first);
            m_windowStart += u32(length);
        }
        const s32 pen = origin + m_windowPen;
        if (m_windowStart >= m_scrollText.size() || pen - m_glyphReach > right) return;
        renderer->drawString(m_scrollText.c_str() + m_windowStart, false, pen, textY, 23, style::color::ColorText,
                             std::max(1, right + m_glyphReach - pen));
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

    std::string m_shownText;  ///< the text as shown, when that is not m_text itself
    bool m_shownIsText = true;
    bool m_cut = false;  ///< the row shows less than the whole text
    u32 m_shownWidth = 0;
    s32 m_glyphReach = 0;
    /* The marquee's first character that can show: its byte, its pen from the marquee's start, and the offset it was found for. */
    u32 m_windowStart = 0;
    s32 m_windowPen = 0;
    u16 m_windowOffset = 0;
};

}  // namespace orvo::elm
