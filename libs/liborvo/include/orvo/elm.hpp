#pragma once

#include <switch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/gfx.hpp"
#include "orvo/hlp.hpp"

namespace orvo {

enum class FocusDirection { None = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

enum class InputMode { Controller = 0, Touch = 1, TouchScroll = 2 };

namespace style {

inline constexpr u32 ListItemDefaultHeight = 70;
inline constexpr u8 ListItemHighlightSaturation = 6;
inline constexpr u8 ListItemHighlightLength = 22;

namespace color {

inline constexpr Color ColorFrameBackground = {0x0, 0x0, 0x0, 0xD};
inline constexpr Color ColorTransparent = {0x0, 0x0, 0x0, 0x0};
inline constexpr Color ColorHighlight = {0x0, 0xF, 0xD, 0xF};
inline constexpr Color ColorFrame = {0x7, 0x7, 0x7, 0xF};
inline constexpr Color ColorHandle = {0x5, 0x5, 0x5, 0xF};
inline constexpr Color ColorText = {0xF, 0xF, 0xF, 0xF};
inline constexpr Color ColorDescription = {0xA, 0xA, 0xA, 0xF};
inline constexpr Color ColorHeaderBar = {0xC, 0xC, 0xC, 0xF};
inline constexpr Color ColorClickAnimation = {0x0, 0x2, 0x2, 0xF};

}  // namespace color

}  // namespace style

namespace hlp {

/** The platform clock, as a time point of nanoseconds; the host steps it in tests and headless runs. */
struct SystemClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<SystemClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept { return time_point(duration(armTicksToNs(armGetSystemTick()))); }
};

}  // namespace hlp

namespace elm {

enum class TouchEvent { Touch = 0, Hold = 1, Scroll = 2, Release = 3 };

/** How far the shake of a blocked focus move swings after @p t, for amplitude @p a. */
inline int shakeAnimation(std::chrono::nanoseconds t, float a) {
    const float w = 0.2F;
    const float tau = 0.05F;
    const int t_ = int(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    return int(std::roundf(a * std::exp(-(tau * float(t_)) * std::sin(w * float(t_)))));
}

/** The base of every visible and focusable thing on a screen. */
class Element {
public:
    Element() = default;
    virtual ~Element() = default;

    /** The element that should take the focus: itself, one of its children, or none. */
    virtual Element* requestFocus([[maybe_unused]] Element* oldFocus, [[maybe_unused]] FocusDirection direction) {
        return nullptr;
    }

    virtual bool onClick(u64 keys) { return m_clickListener(keys); }

    virtual bool handleInput([[maybe_unused]] u64 keysDown, [[maybe_unused]] u64 keysHeld,
                             [[maybe_unused]] const HidTouchState& touchPos,
                             [[maybe_unused]] HidAnalogStickState joyStickPosLeft,
                             [[maybe_unused]] HidAnalogStickState joyStickPosRight) {
        return false;
    }

    virtual bool onTouch([[maybe_unused]] TouchEvent event, [[maybe_unused]] s32 currX, [[maybe_unused]] s32 currY,
                         [[maybe_unused]] s32 prevX, [[maybe_unused]] s32 prevY, [[maybe_unused]] s32 initialX,
                         [[maybe_unused]] s32 initialY) {
        return false;
    }

    virtual void draw(gfx::Renderer* renderer) = 0;

    virtual void layout(u16 parentX, u16 parentY, u16 parentWidth, u16 parentHeight) = 0;

    virtual void drawClickAnimation(gfx::Renderer* renderer) {
        Color animColor = style::color::ColorClickAnimation;
        const u8 saturation = u8(float(style::ListItemHighlightSaturation) *
                                 (float(m_clickAnimationProgress) / float(style::ListItemHighlightLength)));
        animColor.g = saturation;
        animColor.b = saturation;
        renderer->drawRect(m_x, m_y, m_width, m_height, gfx::Renderer::a(animColor));
    }

    virtual void drawFocusBackground(gfx::Renderer* renderer) {
        renderer->drawRect(m_x, m_y, m_width, m_height, gfx::Renderer::a(Color(0xF000)));
        if (m_clickAnimationProgress > 0) {
            drawClickAnimation(renderer);
            m_clickAnimationProgress--;
        }
    }

    virtual void drawHighlight(gfx::Renderer* renderer) {
        static float counter = 0;
        const float progress = (std::sin(counter) + 1) * 0.5F;
        Color highlightColor = {u8(0x8 + progress * float(0x2 - 0x8)), u8(0xF + progress * float(0x8 - 0xF)),
                                u8(0xF + progress * float(0xC - 0xF)), 0xF};
        counter += 0.1F;

        s32 xOffset = 0, yOffset = 0;
        if (m_highlightShaking) {
            const auto elapsed = hlp::SystemClock::now() - m_highlightShakingStartTime;
            if (elapsed >= std::chrono::milliseconds(100)) {
                m_highlightShaking = false;
            } else {
                // A fresh amplitude in 5..9 for every shaking frame.
                const s32 amplitude = std::rand() % 5 + 5;
                const s32 shake = shakeAnimation(elapsed, float(amplitude));
                switch (m_highlightShakingDirection) {
                    case FocusDirection::Up: yOffset = -shake; break;
                    case FocusDirection::Down: yOffset = shake; break;
                    case FocusDirection::Left: xOffset = -shake; break;
                    case FocusDirection::Right: xOffset = shake; break;
                    default: break;
                }
                xOffset = std::clamp(xOffset, -amplitude, amplitude);
                yOffset = std::clamp(yOffset, -amplitude, amplitude);
            }
        }

        const s32 x = m_x + xOffset, y = m_y + yOffset;
        const Color c = gfx::Renderer::a(highlightColor);
        renderer->drawRect(x - 4, y - 4, m_width + 8, 4, c);
        renderer->drawRect(x - 4, y + m_height, m_width + 8, 4, c);
        renderer->drawRect(x - 4, y, 4, m_height, c);
        renderer->drawRect(x + m_width, y, 4, m_height, c);
    }

    virtual void setClickListener(std::function<bool(u64 keys)> clickListener) {
        m_clickListener = std::move(clickListener);
    }

    virtual void setFocused(bool focused) {
        m_focused = focused;
        m_clickAnimationProgress = 0;
    }

    /** Draws the element for this frame: focus background, content, highlight. */
    void frame(gfx::Renderer* renderer) {
        renderer->enableScissoring(0, 0, cfg::FramebufferWidth, cfg::FramebufferHeight);
        if (m_focused) drawFocusBackground(renderer);
        renderer->disableScissoring();

        draw(renderer);

        renderer->enableScissoring(0, 0, cfg::FramebufferWidth, cfg::FramebufferHeight);
        if (m_focused) drawHighlight(renderer);
        renderer->disableScissoring();
    }

    /** Lays the element out again against its parent's rectangle, or the whole framebuffer. */
    void invalidate() {
        const Element* parent = getParent();
        if (parent == nullptr) {
            layout(0, 0, cfg::FramebufferWidth, cfg::FramebufferHeight);
        } else {
            layout(u16(parent->getX()), u16(parent->getY()), u16(parent->getWidth()), u16(parent->getHeight()));
        }
    }

    /** Starts the sideways shake that tells a focus move in @p direction found no target. */
    void shakeHighlight(FocusDirection direction) {
        m_highlightShaking = true;
        m_highlightShakingDirection = direction;
        m_highlightShakingStartTime = hlp::SystemClock::now();
    }

    void triggerClickAnimation() { m_clickAnimationProgress = style::ListItemHighlightLength; }
    void resetClickAnimation() { m_clickAnimationProgress = 0; }

    s32 getX() const { return m_x; }
    s32 getY() const { return m_y; }
    s32 getWidth() const { return m_width; }
    s32 getHeight() const { return m_height; }

    s32 getLeftBound() const { return getX(); }
    s32 getRightBound() const { return getX() + getWidth(); }
    s32 getTopBound() const { return getY(); }
    s32 getBottomBound() const { return getY() + getHeight(); }

    /** All four edges are inclusive. */
    bool inBounds(s32 touchX, s32 touchY) const {
        return touchX >= getLeftBound() && touchX <= getRightBound() && touchY >= getTopBound() &&
               touchY <= getBottomBound();
    }

    void setBoundaries(s32 x, s32 y, s32 width, s32 height) {
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
    }

    void setParent(Element* parent) { m_parent = parent; }
    Element* getParent() const { return m_parent; }

    static InputMode getInputMode() { return s_inputMode; }
    static void setInputMode(InputMode mode) { s_inputMode = mode; }

    /** Whether this is a list or derives from one; the console builds without run-time type information. */
    bool isList() const { return m_isList; }

    /* State of the animations, for inspection. */
    bool isFocused() const { return m_focused; }
    u8 getClickAnimationProgress() const { return m_clickAnimationProgress; }
    bool isHighlightShaking() const { return m_highlightShaking; }

protected:
    bool m_focused = false;
    u8 m_clickAnimationProgress = 0;

    bool m_highlightShaking = false;
    hlp::SystemClock::time_point m_highlightShakingStartTime{};
    FocusDirection m_highlightShakingDirection = FocusDirection::None;

    s32 m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    Element* m_parent = nullptr;

    std::function<bool(u64 keys)> m_clickListener = [](u64) { return false; };

private:
    friend class List;

    bool m_isList = false;

    static inline InputMode s_inputMode = InputMode::Controller;
};

/**
 * A vertical stack of children in a fixed viewport, with a scroll bar when
 * they do not fit. Children are added and removed only at the start of the
 * next draw, so handlers may change the list while the tree is being walked.
 */
class List : public Element {
public:
    List() { m_isList = true; }

    /** Deletes the children, and the elements still waiting to become children. */
    ~List() override {
        for (Element* item : m_items) delete item;
        for (auto& [index, element] : m_itemsToAdd) delete element;
    }

    /**
     * Queues @p element for insertion before the child at @p index (appended
     * when @p index is negative or past the end); the list owns it from now.
     * A non-zero @p height is the element's height until its own layout
     * decides otherwise.
     */
    void addItem(Element* element, u16 height = 0, ssize_t index = -1) {
        if (element == nullptr) return;
        if (height != 0) element->setBoundaries(getX(), getY(), getWidth(), height);
        element->setParent(this);
        element->invalidate();
        m_itemsToAdd.emplace_back(index, element);
    }

    /** Deletes every child at the next draw. */
    void clear() { m_clearList = true; }

    virtual void removeItem(Element* element) {
        if (element != nullptr) m_itemsToRemove.push_back(element);
    }

    virtual void removeIndex(size_t index) {
        if (index < m_items.size()) removeItem(m_items[index]);
    }

    virtual Element* getItemAtIndex(u32 index) { return index < m_items.size() ? m_items[index] : nullptr; }

    /** Position of @p element among the children, or -1; queued elements are not children yet. */
    virtual s32 getIndexInList(Element* element) {
        const auto it = std::find(m_items.begin(), m_items.end(), element);
        return it == m_items.end() ? -1 : s32(it - m_items.begin());
    }

    virtual void setFocusedIndex(u32 index) {
        if (index < m_items.size()) {
            m_focusedIndex = u16(index);
            updateScrollOffset();
        }
    }

    /** Aims the focused child's top at a third of the viewport, while buttons drive the interface. */
    virtual void updateScrollOffset() {
        if (getInputMode() != InputMode::Controller) return;

        if (m_listHeight <= getHeight()) {
            m_offset = 0;
            m_nextOffset = 0;
            return;
        }

        float top = 0;
        const size_t focused = std::min<size_t>(m_focusedIndex, m_items.size());
        for (size_t i = 0; i < focused; i++) top += float(m_items[i]->getHeight());

        const float target = top - float(getHeight() / 3);
        const s32 maxOffset = m_listHeight - getHeight() + 50;
        if (target < 0) {
            m_nextOffset = 0;
        } else if (target > float(maxOffset)) {
            m_nextOffset = float(maxOffset);
        } else {
            m_nextOffset = target;
        }
    }

    Element* requestFocus(Element* oldFocus, FocusDirection direction) override {
        if (m_clearList || !m_itemsToAdd.empty()) return nullptr;

        const size_t count = m_items.size();
        const auto take = [this](size_t index, Element* newFocus) {
            m_focusedIndex = u16(index);
            updateScrollOffset();
            return newFocus;
        };

        switch (direction) {
            case FocusDirection::None: {
                // Without a previous focus, start at the first child that reaches into the viewport.
                size_t start = 0;
                if (oldFocus == nullptr && count > 0) {
                    s32 accumulated = 0;
                    while (float(accumulated) < m_offset && start < count - 1) {
                        start++;
                        accumulated += m_items[start]->getHeight();
                    }
                }
                for (size_t i = start; i < count; i++) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::None);
                    if (newFocus != nullptr) return take(i, newFocus);
                }
                return oldFocus;
            }
            case FocusDirection::Down:
                for (size_t i = size_t(m_focusedIndex) + 1; i < count; i++) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::Down);
                    if (newFocus != nullptr && newFocus != oldFocus) return take(i, newFocus);
                }
                return oldFocus;
            case FocusDirection::Up:
                for (size_t i = std::min<size_t>(m_focusedIndex, count); i-- > 0;) {
                    Element* newFocus = m_items[i]->requestFocus(oldFocus, FocusDirection::Up);
                    if (newFocus != nullptr && newFocus != oldFocus) return take(i, newFocus);
                }
                return oldFocus;
            default:
                return oldFocus;
        }
    }

    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32 prevX, s32 prevY, s32 initialX,
                 s32 initialY) override {
        if (!inBounds(currX, currY)) return false;

        // Every child hears the event, also after one has taken it.
        bool handled = false;
        for (Element* item : m_items) handled |= item->onTouch(event, currX, currY, prevX, prevY, initialX, initialY);
        if (handled) return true;

        if (event != TouchEvent::Release && getInputMode() == InputMode::TouchScroll) {
            if (prevX != 0 && prevY != 0) m_nextOffset += float(prevY - currY);
            const float maxOffset = float(m_listHeight - getHeight() + 50);
            if (m_nextOffset < 0) m_nextOffset = 0;
            if (m_nextOffset > maxOffset) m_nextOffset = maxOffset;
            return true;
        }
        return false;
    }

    /** Stacks the children from the list's top, moved up by the scroll offset; the arguments are unused. */
    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {
        s32 cursor = s32(float(getY()) - m_offset);

        // The heights from before this layout: a child that changes its own is counted next time.
        m_listHeight = 0;
        for (const Element* item : m_items) m_listHeight += item->getHeight();

        for (Element* item : m_items) {
            item->setBoundaries(getX(), cursor, getWidth(), item->getHeight());
            item->invalidate();
            cursor += item->getHeight();
        }
    }

    void draw(gfx::Renderer* renderer) override {
        applyPendingChanges();

        /* The children that reach into the viewport, clipped to it. */
        const s32 bottom = getBottomBound();
        renderer->enableScissoring(getX(), getY() - 5, getWidth(), getHeight() + 4);
        for (Element* item : m_items) {
            if (item->getBottomBound() > getY() && item->getTopBound() < bottom) item->frame(renderer);
        }
        renderer->disableScissoring();

        if (m_listHeight <= getHeight()) return;

        /* Scroll bar: its length is the visible share of the content, less the caps. */
        const s32 height = getHeight();
        const float barLength = float(height * height) / float(m_listHeight);
        const float barOffset =
            float((double(m_offset) / double(m_listHeight - height)) * double(float(height) - std::ceil(barLength)));
        const s32 top = s32(float(getY()) + barOffset);
        const s32 end = s32(float(getY()) + barOffset + barLength - 50);
        const Color handle = gfx::Renderer::a(style::color::ColorHandle);
        renderer->drawRect(getRightBound() + 10, top, 5, s32(barLength - 50), handle);
        renderer->drawCircle(getRightBound() + 12, top, 2, true, handle);
        renderer->drawCircle(getRightBound() + 12, end, 2, true, handle);

        /* Buttons glide towards the target, a drag follows it at once; re-lay out on whole pixels only. */
        const float previous = m_offset;
        switch (getInputMode()) {
            case InputMode::Controller: m_offset = std::fma(m_nextOffset - m_offset, 0.1F, m_offset); break;
            case InputMode::TouchScroll: m_offset = (m_nextOffset - m_offset) + m_offset; break;
            case InputMode::Touch: break;
        }
        if (wholePixels(previous) != wholePixels(m_offset)) invalidate();
    }

    /* Scrolling state, for inspection. */
    u16 getFocusedIndex() const { return m_focusedIndex; }
    float getOffset() const { return m_offset; }
    float getNextOffset() const { return m_nextOffset; }
    s32 getListHeight() const { return m_listHeight; }
    size_t getItemCount() const { return m_items.size(); }

protected:
    std::vector<Element*> m_items;
    u16 m_focusedIndex = 0;
    float m_offset = 0;
    float m_nextOffset = 0;
    s32 m_listHeight = 0;
    bool m_clearList = false;
    std::vector<Element*> m_itemsToRemove;
    std::vector<std::pair<ssize_t, Element*>> m_itemsToAdd;

private:
    /** The offset truncated towards zero, as the unsigned whole-pixel count the layout follows. */
    static u32 wholePixels(float offset) { return u32(s64(offset)); }

    /** Clear first, then the additions, then the removals, each in request order. */
    void applyPendingChanges() {
        if (m_clearList) {
            for (Element* item : m_items) delete item;
            m_items.clear();
            m_offset = 0;
            m_focusedIndex = 0;
            invalidate();
            m_clearList = false;
        }

        if (!m_itemsToAdd.empty()) {
            for (auto& [index, element] : m_itemsToAdd) {
                element->invalidate();
                if (index >= 0 && size_t(index) < m_items.size()) {
                    m_items.insert(m_items.begin() + index, element);
                } else {
                    m_items.push_back(element);
                }
                invalidate();
                updateScrollOffset();
            }
            m_itemsToAdd.clear();
        }

        if (!m_itemsToRemove.empty()) {
            for (Element* element : m_itemsToRemove) {
                const auto it = std::find(m_items.begin(), m_items.end(), element);
                if (it == m_items.end()) continue;  // not a child: not ours to delete

                const size_t position = size_t(it - m_items.begin());
                m_items.erase(it);
                // The first child's removal keeps the index at 0.
                if (position <= m_focusedIndex && m_focusedIndex > 0) m_focusedIndex--;
                invalidate();
                updateScrollOffset();
                delete element;
            }
            m_itemsToRemove.clear();
        }
    }
};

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

/** A section title that never takes the focus; the first one of a list is half as tall. */
class CategoryHeader : public Element {
public:
    explicit CategoryHeader(const std::string& title, bool hasSeparator = false)
        : m_text(title), m_hasSeparator(hasSeparator) {}
    ~CategoryHeader() override = default;

    Element* requestFocus([[maybe_unused]] Element* oldFocus, [[maybe_unused]] FocusDirection direction) override {
        return nullptr;
    }

    bool onClick([[maybe_unused]] u64 keys) override { return false; }

    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {
        Element* parent = getParent();
        const bool first =
            parent != nullptr && parent->isList() && static_cast<List*>(parent)->getIndexInList(this) == 0;
        const u32 height = first ? style::ListItemDefaultHeight / 2 : style::ListItemDefaultHeight;
        setBoundaries(getX(), getY(), getWidth(), s32(height));
    }

    /** Anchored to the bottom edge, so a short first header looks like a tall one without the space above. */
    void draw(gfx::Renderer* renderer) override {
        using gfx::Renderer;
        const s32 bottom = getBottomBound();
        renderer->drawRect(getX() - 2, bottom - 30, 5, 23, Renderer::a(style::color::ColorHeaderBar));
        renderer->drawString(m_text.c_str(), false, getX() + 13, bottom - 12, 15, Renderer::a(style::color::ColorText));
        if (m_hasSeparator) renderer->drawRect(getX(), bottom, getWidth(), 1, Renderer::a(style::color::ColorFrame));
    }

    const std::string& getText() const { return m_text; }

protected:
    std::string m_text;
    bool m_hasSeparator;
};

/**
 * The top element of a screen: the whole panel, with title, footer and
 * button legend at fixed places, and one content element between them.
 */
class OverlayFrame : public Element {
public:
    /** The Back and OK button glyphs with their labels. */
    static constexpr const char* Legend = "\xEE\x83\xA1  Back     \xEE\x83\xA0  OK";
    static_assert(std::char_traits<char>::length(Legend) == 21);

    OverlayFrame(const std::string& title, const std::string& subtitle) : m_title(title), m_subtitle(subtitle) {}
    ~OverlayFrame() override { delete m_contentElement; }

    /** Takes ownership of @p content, deleting the previous content, and lays out both. */
    void setContent(Element* content) {
        // Handing in the current content again must not delete it.
        if (content != m_contentElement) {
            delete m_contentElement;
            m_contentElement = content;
        }
        if (m_contentElement != nullptr) m_contentElement->setParent(this);
        invalidate();
    }

    Element* getContent() const { return m_contentElement; }

    Element* requestFocus(Element* oldFocus, FocusDirection direction) override {
        return m_contentElement != nullptr ? m_contentElement->requestFocus(oldFocus, direction) : nullptr;
    }

    /** Only touches on the content area are passed on. */
    bool onTouch(TouchEvent event, s32 currX, s32 currY, s32 prevX, s32 prevY, s32 initialX,
                 s32 initialY) override {
        if (m_contentElement == nullptr || !m_contentElement->inBounds(currX, currY)) return false;
        return m_contentElement->onTouch(event, currX, currY, prevX, prevY, initialX, initialY);
    }

    void layout(u16 parentX, u16 parentY, u16 parentWidth, u16 parentHeight) override {
        setBoundaries(parentX, parentY, parentWidth, parentHeight);
        if (m_contentElement != nullptr) {
            m_contentElement->setBoundaries(parentX + 35, parentY + 125, parentWidth - 85, parentHeight - 198);
            m_contentElement->invalidate();
        }
    }

    /** Everything but the content at fixed framebuffer positions; the background also erases the last frame. */
    void draw(gfx::Renderer* renderer) override {
        using gfx::Renderer;
        namespace color = style::color;
        const s32 width = cfg::FramebufferWidth, height = cfg::FramebufferHeight;

        renderer->fillScreen(Renderer::a(color::ColorFrameBackground));
        renderer->drawRect(width - 1, 0, 1, height, Renderer::a(Color(0xF222)));

        renderer->drawString(m_title.c_str(), false, 20, 50, 30, Renderer::a(color::ColorText));
        renderer->drawString(m_subtitle.c_str(), false, 20, 70, 15, Renderer::a(color::ColorDescription));

        renderer->drawRect(15, height - 73, width - 30, 1, Renderer::a(color::ColorText));
        renderer->drawString(Legend, false, 30, 693, 23, Renderer::a(color::ColorText));

        if (m_contentElement != nullptr) m_contentElement->frame(renderer);
    }

protected:
    Element* m_contentElement = nullptr;
    std::string m_title;
    std::string m_subtitle;
};

/** An element drawn by a callable of its user, clipped to the element's rectangle. */
class CustomDrawer : public Element {
public:
    using RenderFunc = std::function<void(gfx::Renderer* renderer, s32 x, s32 y, s32 w, s32 h)>;

    explicit CustomDrawer(RenderFunc renderFunc) : m_renderFunc(std::move(renderFunc)) {}
    ~CustomDrawer() override = default;

    /** The rectangle stays what the parent set. */
    void layout([[maybe_unused]] u16 parentX, [[maybe_unused]] u16 parentY, [[maybe_unused]] u16 parentWidth,
                [[maybe_unused]] u16 parentHeight) override {}

    void draw(gfx::Renderer* renderer) override {
        renderer->enableScissoring(getX(), getY(), getWidth(), getHeight());
        m_renderFunc(renderer, getX(), getY(), getWidth(), getHeight());
        renderer->disableScissoring();
    }

protected:
    RenderFunc m_renderFunc;
};

}  // namespace elm

}  // namespace orvo
