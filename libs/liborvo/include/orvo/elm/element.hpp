// The element base: focus directions, input modes, touch events, the style, the highlight and its shake.
#pragma once

#include <switch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>

#include "orvo/clock.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/pixels.hpp"

namespace orvo {

// None has no axis: drawHighlight shifts the frame only for the other four, so a shake started
// with None leaves it in place.
enum class FocusDirection { None = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

enum class InputMode { Controller = 0, Touch = 1, TouchScroll = 2 };

namespace style {

// CategoryHeader takes this height, or half of it (35) when it is the first entry of its list.
inline constexpr u32 ListItemDefaultHeight = 70;
// Peak of the green and blue channels in the click animation. Colors here use 0 to F per channel,
// so keep it at 15 or below.
inline constexpr u8 ListItemHighlightSaturation = 6;
// Counted in drawn frames, not in time. It is both the start value of the countdown and the
// divisor that scales the fade, and it has to fit the u8 counter.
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
// drawClickAnimation replaces green and blue with the fading value, so only red and alpha of this
// color reach the screen.
inline constexpr Color ColorClickAnimation = {0x0, 0x2, 0x2, 0xF};

}  // namespace color

}  // namespace style

namespace elm {

enum class TouchEvent { Touch = 0, Hold = 1, Scroll = 2, Release = 3 };

/** How far the shake of a blocked focus move swings after @p t, for amplitude @p a. */
inline int shakeAnimation(std::chrono::nanoseconds t, float a) {
    const float w = 0.2F;
    const float tau = 0.05F;
    const int t_ = int(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    // The sine sits inside the exponent, so the result is never negative for a positive amplitude,
    // but it can exceed that amplitude. With a = 5, 0 ms gives 5, 8 ms gives 3, and 24 ms gives 17
    // because the sine is negative there. drawHighlight therefore clamps the offset.
    return int(std::roundf(a * std::exp(-(tau * float(t_)) * std::sin(w * float(t_)))));
}

/** The base of every visible and focusable thing on a screen. */
class Element {
public:
    Element() = default;
    virtual ~Element() = default;

    /** The element that should take the focus: itself, one of its children, or none. */
    virtual Element* requestFocus([[maybe_unused]] Element* oldFocus, [[maybe_unused]] FocusDirection direction) {
        // Returning null means the element cannot take the focus, so a focusable subclass has to
        // override this.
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

    // Overrides may rely on a rectangle set beforehand: CustomDrawer keeps it untouched and
    // CategoryHeader changes only the height. Call setBoundaries before invalidate, or they work
    // with the old values.
    virtual void layout(u16 parentX, u16 parentY, u16 parentWidth, u16 parentHeight) = 0;

    virtual void drawClickAnimation(gfx::Renderer* renderer) {
        Color animColor = style::color::ColorClickAnimation;
        // Fades linearly with the countdown: 22 of 22 gives 6, 11 gives 3, and 1 gives 0.27, which
        // truncates to 0. The division must stay in float, as integer division would give 0 for
        // every step but the first.
        const u8 saturation = u8(float(style::ListItemHighlightSaturation) *
                                 (float(m_clickAnimationProgress) / float(style::ListItemHighlightLength)));
        animColor.g = saturation;
        animColor.b = saturation;
        renderer->drawRect(m_x, m_y, m_width, m_height, gfx::Renderer::a(animColor));
    }

    virtual void drawFocusBackground(gfx::Renderer* renderer) {
        renderer->drawRect(m_x, m_y, m_width, m_height, gfx::Renderer::a(Color(0xF000)));
        // Drawn before the decrement, so the first frame shows full strength and a click lasts 22
        // frames. The countdown advances only here, and frame() calls this only for a focused
        // element.
        if (m_clickAnimationProgress > 0) {
            drawClickAnimation(renderer);
            m_clickAnimationProgress--;
        }
    }

    virtual void drawHighlight(gfx::Renderer* renderer) {
        // Shared by all elements, so the pulse carries on at the same phase when the focus moves.
        // At 0.1 per call, one cycle takes about 63 drawn highlights.
        static float counter = 0;
        const float progress = (std::sin(counter) + 1) * 0.5F;
        // Blends from {8, F, F} at progress 0 to {2, 8, C} at progress 1. The first call has
        // progress 0.5 and truncates to {5, B, D}.
        Color highlightColor = {u8(0x8 + progress * float(0x2 - 0x8)), u8(0xF + progress * float(0x8 - 0xF)),
                                u8(0xF + progress * float(0xC - 0xF)), 0xF};
        counter += 0.1F;

        s32 xOffset = 0, yOffset = 0;
        if (m_highlightShaking) {
            const auto elapsed = hlp::SystemClock::now() - m_highlightShakingStartTime;
            // The shake ends here, at the first highlight drawn 100 ms or more after its start,
            // and that frame already has zero offset. Without a drawn highlight the flag stays
            // set.
            if (elapsed >= std::chrono::milliseconds(100)) {
                m_highlightShaking = false;
            } else {
                // A fresh amplitude in 5..9 for every shaking frame, from a generator the
                // standard defines to the bit: the C library's rand() differs between the
                // console's library and the PC's, and so would the frames.
                static std::minstd_rand amplitudes;
                const s32 amplitude = s32(amplitudes() % 5) + 5;
                const s32 shake = shakeAnimation(elapsed, float(amplitude));
                switch (m_highlightShakingDirection) {
                    case FocusDirection::Up: yOffset = -shake; break;
                    case FocusDirection::Down: yOffset = shake; break;
                    case FocusDirection::Left: xOffset = -shake; break;
                    case FocusDirection::Right: xOffset = shake; break;
                    default: break;
                }
                // shakeAnimation can return more than the amplitude; without the clamp, the 17 it
                // gives for amplitude 5 at 24 ms would throw the frame far off the element.
                xOffset = std::clamp(xOffset, -amplitude, amplitude);
                yOffset = std::clamp(yOffset, -amplitude, amplitude);
            }
        }

        const s32 x = m_x + xOffset, y = m_y + yOffset;
        const Color c = gfx::Renderer::a(highlightColor);
        // The four bars lie outside the rectangle, and the top and bottom ones also cover the
        // corners. An element at x = 20 with width 100 gets a top bar from 16 to 124.
        renderer->drawRect(x - 4, y - 4, m_width + 8, 4, c);
        renderer->drawRect(x - 4, y + m_height, m_width + 8, 4, c);
        renderer->drawRect(x - 4, y, 4, m_height, c);
        renderer->drawRect(x + m_width, y, 4, m_height, c);
    }

    virtual void setClickListener(std::function<bool(u64 keys)> clickListener) {
        // Replaces the default listener, which returns false. Pass a callable: onClick invokes it
        // unchecked, and calling an empty std::function throws std::bad_function_call.
        m_clickListener = std::move(clickListener);
    }

    virtual void setFocused(bool focused) {
        m_focused = focused;
        // Cleared on gaining as well as losing the focus, so an interrupted click fade does not
        // resume later. Trigger the animation after this call, not before.
        m_clickAnimationProgress = 0;
    }

    /** Draws the element for this frame: focus background, content, highlight. */
    void frame(gfx::Renderer* renderer) {
        renderer->enableScissoring(0, 0, cfg::FramebufferWidth, cfg::FramebufferHeight);
        if (m_focused) drawFocusBackground(renderer);
        renderer->disableScissoring();

        // Runs between the two clip regions, so an element that sets and clears its own, as
        // CustomDrawer does, does not disturb them. The highlight comes last and stays on top of
        // the content.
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
        // A repeated call restarts the 100 ms from now, with the new direction.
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
        // Bounds are x and x + width, so x = 10 with width 100 accepts 10 to 110. A touch on an
        // edge shared by two adjoining elements hits both.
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
    // Not owned: the destructor leaves it alone, so the parent must outlive this element or be
    // reset through setParent. Null makes invalidate use the whole framebuffer.
    Element* m_parent = nullptr;

    std::function<bool(u64 keys)> m_clickListener = [](u64) { return false; };

private:
    friend class List;

    // Private, with List as friend, so that subclasses cannot set it by accident. CategoryHeader
    // casts its parent to List on the strength of this flag, and a true value on anything else
    // would make that cast undefined behavior.
    bool m_isList = false;

    // One mode for the whole program, not one per element.
    static inline InputMode s_inputMode = InputMode::Controller;
};

}  // namespace elm

}  // namespace orvo
